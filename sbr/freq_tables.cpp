// SPDX-License-Identifier: BSD-2-Clause
// The frequency band tables of an SBR header.
//
// The standard states the logarithmic master table, the band counts, the
// noise floor count and the limiter band merging with floating-point logs and
// powers. Every such value is an integer decided by where a logarithm lies
// against a threshold: NINT(a * (b/a)^(k/n)) = m exactly when
// log2(m - 1/2) <= log2(a) + k/n * log2(b/a) < log2(m + 1/2), and so on. The
// comparisons are made here on log2 of small integers in Q48 (kLog2Q48); the
// values nearest to a threshold over all headers at all rates lie far
// further from it than the Q48 error (tests/sbr/test_freq_tables.cpp compares
// every header with a double-precision model of the formulas).
#include "sbr/freq_tables.h"

#include "sbr/sbr_tables.h"

namespace aacd::sbr {

namespace {

constexpr int64_t kOne = int64_t{1} << kLog2Q48Bits;  // 1.0 in Q48
constexpr int kMaxStopBands = 14;                     // bs_stop_freq 0..13 follow the progression
constexpr int kTwoRegionRatioX10000 = 22449;           // k2 / k0 above 2.2449: two regions
constexpr int kWarpX10 = 13;                            // the upper region's warp, 1.3
constexpr int kBandsPerOctave[3] = {12, 10, 8};         // bs_freq_scale 1..3
constexpr int32_t kPatchGoalHz = 2048000;              // the patches aim at band NINT(2.048e6 / fs)

int64_t log2Q48(int n) { return kLog2Q48[n]; }

// NINT(2^e) for 0 <= e <= 6 (Q48): the m with log2(m - 1/2) <= e < log2(m + 1/2).
int nintPow2(int64_t e) {
    int m = 1;
    while (m < 64 && kLog2Q48[2 * m + 1] - kOne <= e) ++m;
    return m;
}

// NINT(start * (stop / start)^(k / n)) for k = 0..n (1 <= start <= stop <= 64).
void powerSeries(int start, int stop, int n, int *out) {
    const int64_t base = log2Q48(start), span = log2Q48(stop) - base;
    for (int k = 0; k <= n; ++k) out[k] = nintPow2(base + span * k / n);
}

void sortAscending(int *v, int n) {
    for (int i = 1; i < n; ++i)
        for (int j = i; j > 0 && v[j] < v[j - 1]; --j) {
            const int t = v[j];
            v[j] = v[j - 1];
            v[j - 1] = t;
        }
}

// The band widths of a region from start to stop in n log-spaced bands, ascending.
void calcBands(int start, int stop, int n, int *widths) {
    int edges[kMaxBands + 1];
    powerSeries(start, stop, n, edges);
    for (int k = 0; k < n; ++k) widths[k] = edges[k + 1] - edges[k];
    sortAscending(widths, n);
}

int rateIndex(int32_t rate) {
    for (int r = 0; r < kNumSbrRates; ++r)
        if (kSbrRates[r] == rate) return r;
    return -1;
}

// Widest SBR range (k2 - k0) the header may span at a rate.
int maxSbrBands(int32_t rate) { return rate <= 32000 ? 48 : rate == 44100 ? 35 : 32; }

int stopBand(int r, int stopFreq, int k0) {
    if (stopFreq == 14) return 2 * k0 < 64 ? 2 * k0 : 64;
    if (stopFreq == 15) return 3 * k0 < 64 ? 3 * k0 : 64;
    int edges[kMaxStopBands];
    powerSeries(kStopMin[r], 64, kMaxStopBands - 1, edges);
    int widths[kMaxStopBands - 1];
    for (int k = 0; k < kMaxStopBands - 1; ++k) widths[k] = edges[k + 1] - edges[k];
    sortAscending(widths, kMaxStopBands - 1);
    int k2 = kStopMin[r];
    for (int k = 0; k < stopFreq; ++k) k2 += widths[k];
    return k2 < 64 ? k2 : 64;
}

// The master table; false when it has no band or a band of width 0.
bool buildMaster(const SbrHeader &h, int k0, int k2, SbrFreqTables &t) {
    int widths[kMaxBands] = {};
    int n = 0;
    if (h.freqScale == 0) {
        const int dk = h.alterScale ? 2 : 1;
        n = h.alterScale ? ((k2 - k0 + 2) >> 2) << 1 : ((k2 - k0) >> 1) << 1;
        if (n <= 0) return false;
        for (int k = 0; k < n; ++k) widths[k] = dk;
        // Spread the difference to k2 over the bands: the first ones shrink, the last ones grow.
        // (|k2 - (k0 + n * dk)| <= 2 <= n.)
        int diff = k2 - (k0 + n * dk);
        for (int k = 0; diff < 0; ++k, ++diff) --widths[k];
        for (int k = n - 1; diff > 0; --k, --diff) ++widths[k];
    } else {
        const int bands = kBandsPerOctave[h.freqScale - 1];
        const bool twoRegions = k2 * 10000 > kTwoRegionRatioX10000 * k0;
        const int k1 = twoRegions ? 2 * k0 : k2;
        // 2 * NINT(bands * log2(k1 / k0) / 2)
        const int n0 = static_cast<int>(((bands * (log2Q48(k1) - log2Q48(k0)) + kOne) >> (kLog2Q48Bits + 1)) << 1);
        if (n0 <= 0 || n0 > kMaxBands) return false;
        calcBands(k0, k1, n0, widths);
        n = n0;
        if (twoRegions) {
            // 2 * NINT(bands * log2(k2 / k1) / (2 * 1.3))
            const int64_t y = bands * (log2Q48(k2) - log2Q48(k1));
            const int n1 = static_cast<int>(((y * 10 + kWarpX10 * kOne) / (2 * kWarpX10 * kOne)) << 1);
            if (n1 <= 0 || n0 + n1 > kMaxBands) return false;
            int *upper = widths + n0;
            calcBands(k1, k2, n1, upper);
            // The upper region's narrowest band is widened to the lower region's widest.
            if (upper[0] < widths[n0 - 1]) {
                const int toWidest = widths[n0 - 1] - upper[0];
                const int half = (upper[n1 - 1] - upper[0]) / 2;
                const int change = toWidest < half ? toWidest : half;
                upper[0] += change;
                upper[n1 - 1] -= change;
                sortAscending(upper, n1);
            }
            n += n1;
        }
    }
    t.numMaster = static_cast<uint8_t>(n);
    int edge = k0;
    t.master[0] = static_cast<uint8_t>(edge);
    for (int k = 0; k < n; ++k) {
        if (widths[k] <= 0) return false;
        edge += widths[k];
        t.master[k + 1] = static_cast<uint8_t>(edge);
    }
    return edge == k2;
}

bool buildPatches(int k0, int32_t rate, SbrFreqTables &t) {
    const int kx = t.kx, k2 = t.k2;
    const int goal = (2 * kPatchGoalHz + rate) / (2 * rate);
    int k = t.numMaster;
    if (goal < k2) {
        k = 0;
        while (t.master[k] < goal) ++k;
    }
    int msb = k0, usb = kx, count = 0, sb = 0;
    // Every round either adds a patch or restarts the source at kx; two
    // restarts in a row make no progress, so the rounds are bounded.
    for (int round = 0;; ++round) {
        if (round > 2 * kMaxPatches + 2) return false;
        int j = k + 1, odd = 0;
        do {
            if (--j < 0) return false;
            sb = t.master[j];
            odd = (sb - 2 + k0) & 1;
        } while (sb > k0 - 1 + msb - odd);
        const int width = sb > usb ? sb - usb : 0;
        if (width > 0) {
            if (count == kMaxPatches) return false;
            const int start = k0 - odd - width;
            if (start < 0) return false;
            t.patchNumSubbands[count] = static_cast<uint8_t>(width);
            t.patchStartSubband[count] = static_cast<uint8_t>(start);
            usb = sb;
            msb = sb;
            ++count;
        } else {
            msb = kx;
        }
        if (t.master[k] - sb < 3) k = t.numMaster;
        if (sb == k2) break;
    }
    if (count > 1 && t.patchNumSubbands[count - 1] < 3) --count;
    t.numPatches = static_cast<uint8_t>(count);
    return count > 0;
}

bool isPatchBorder(const int *borders, int n, int v) {
    for (int i = 0; i <= n; ++i)
        if (borders[i] == v) return true;
    return false;
}

bool buildLimiter(const SbrHeader &h, SbrFreqTables &t) {
    const int nLow = t.numBands[0];
    if (h.limiterBands == 0) {
        t.numLimiter = 1;
        t.limiter[0] = t.bands[0][0];
        t.limiter[1] = t.bands[0][nLow];
        return true;
    }
    int borders[kMaxPatches + 1];
    borders[0] = t.kx;
    for (int p = 0; p < t.numPatches; ++p) borders[p + 1] = borders[p] + t.patchNumSubbands[p];
    int lim[kMaxBands + kMaxPatches + 1];
    int n = 0;
    for (int k = 0; k <= nLow; ++k) lim[n++] = t.bands[0][k];
    for (int p = 1; p < t.numPatches; ++p) lim[n++] = borders[p];
    sortAscending(lim, n);
    // Borders closer than log2(a / b) * bandsPerOctave < 0.49 merge, compared
    // as log2(a / b) [Q48] * bandsPerOctave * 10 * 10 < 49 [Q48].
    const int64_t perOctaveX10 = kLimiterBandsPerOctaveX10[h.limiterBands - 1];
    int bandsLeft = n - 1;
    auto remove = [&](int at) {
        for (int i = at; i < bandsLeft; ++i) lim[i] = lim[i + 1];
        --bandsLeft;
    };
    for (int k = 1; k <= bandsLeft;) {
        const int64_t octavesQ48 = log2Q48(lim[k]) - log2Q48(lim[k - 1]);
        if (octavesQ48 * perOctaveX10 * 10 >= kLimiterMergeThreshold * kOne) {
            ++k;
        } else if (lim[k] == lim[k - 1] || !isPatchBorder(borders, t.numPatches, lim[k])) {
            remove(k);
        } else if (!isPatchBorder(borders, t.numPatches, lim[k - 1])) {
            remove(k - 1);
        } else {
            ++k;
        }
    }
    if (bandsLeft < 1 || bandsLeft > kMaxLimiterBands) return false;
    t.numLimiter = static_cast<uint8_t>(bandsLeft);
    for (int k = 0; k <= bandsLeft; ++k) t.limiter[k] = static_cast<uint8_t>(lim[k]);
    return true;
}

} // namespace

bool buildFreqTables(const SbrHeader &header, int32_t outputRate, SbrFreqTables &out) {
    const int r = rateIndex(outputRate);
    if (r < 0 || header.startFreq > 15 || header.stopFreq > 15 || header.freqScale > 3 || header.alterScale > 1 ||
        header.noiseBands > 3 || header.limiterBands > 3 || header.xoverBand > 7)
        return false;
    SbrFreqTables &t = out;
    const int k0 = kStartMin[r] + kStartOffsets[r][header.startFreq];
    const int k2 = stopBand(r, header.stopFreq, k0);
    if (k0 < 1 || k2 <= k0 || k2 - k0 > maxSbrBands(outputRate)) return false;
    t.k0 = static_cast<uint8_t>(k0);
    t.k2 = static_cast<uint8_t>(k2);
    if (!buildMaster(header, k0, k2, t)) return false;

    // High resolution: the master bands from the crossover on; low: every other one.
    if (header.xoverBand >= t.numMaster) return false;
    const int nHigh = t.numMaster - header.xoverBand;
    const int nLow = (nHigh + 1) >> 1;
    t.numBands[1] = static_cast<uint8_t>(nHigh);
    t.numBands[0] = static_cast<uint8_t>(nLow);
    for (int k = 0; k <= nHigh; ++k) t.bands[1][k] = t.master[k + header.xoverBand];
    t.bands[0][0] = t.bands[1][0];
    for (int k = 1; k <= nLow; ++k) t.bands[0][k] = t.bands[1][2 * k - (nHigh & 1)];
    t.kx = t.bands[1][0];
    t.m = static_cast<uint8_t>(k2 - t.kx);
    // The low band comes from the 32-band analysis.
    if (t.kx > kAnalysisBands) return false;

    // Noise floor bands: max(1, NINT(bs_noise_bands * log2(k2 / kx))), spread over the low bands.
    int nq = static_cast<int>((header.noiseBands * (log2Q48(k2) - log2Q48(t.kx)) + kOne / 2) >> kLog2Q48Bits);
    if (nq < 1) nq = 1;
    if (nq > kMaxNoiseBands) return false;
    t.numNoise = static_cast<uint8_t>(nq);
    int i = 0;
    t.noise[0] = t.bands[0][0];
    for (int k = 1; k <= nq; ++k) {
        const int next = i + (nLow - i) / (nq + 1 - k);
        if (next <= i) return false;  // a noise band without a QMF band
        i = next;
        t.noise[k] = t.bands[0][i];
    }

    return buildPatches(k0, outputRate, t) && buildLimiter(header, t);
}

} // namespace aacd::sbr
