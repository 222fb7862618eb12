// SPDX-License-Identifier: BSD-2-Clause
// Test model: the SBR frequency band tables computed the way the formulas
// are written, in double precision with libm (logarithms, powers, NINT), for
// comparison with the library's integer construction. It also records how
// close any rounded or compared value came to its threshold (margin), to show
// that the integers do not hang on the precision of the arithmetic.
#ifndef AACD_TEST_SBR_FREQ_MODEL_H
#define AACD_TEST_SBR_FREQ_MODEL_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace freqmodel {

// Builds the band borders and patches of one header in doubles. Model::build works in stages that
// read the earlier results: k0 and k2, band widths, the master borders summed from them, the high,
// low and noise borders picked from the master, the patches, and last the limiter borders, which
// need the low table and the patches. A failed check returns at once with valid still false. The
// margin lives in Model, so it accumulates over the builds made with one object.
struct Header {
    int startFreq, stopFreq, freqScale, alterScale, xoverBand, noiseBands, limiterBands;
};

// After a refusal the fields keep whatever was filled before the failed check. Border lists hold
// one entry more than they have bands; patchNum and patchStart run in parallel.
struct Tables {
    bool valid = false;
    int k0 = 0, k2 = 0, kx = 0, m = 0;
    std::vector<int> master, high, low, noise, limiter;
    std::vector<int> patchNum, patchStart;
};

struct Model {
    double margin = 1.0;  // smallest distance of a value from its rounding or comparison threshold

    // Halves round up: 2.5 gives 3. A whole x lies 0.5 from its threshold, the largest distance
    // recorded here.
    int nint(double x) {
        const double f = x - std::floor(x);
        margin = std::min(margin, std::fabs(f - 0.5));
        return static_cast<int>(std::floor(x + 0.5));
    }
    bool less(double a, double b) {
        margin = std::min(margin, std::fabs(a - b));
        return a < b;
    }

    static int rateIndex(int fs) {
        const int rates[] = {16000, 22050, 24000, 32000, 44100, 48000, 64000, 88200, 96000};
        for (int i = 0; i < 9; ++i)
            if (rates[i] == fs) return i;
        return -1;
    }

    // Rounds geometric borders and returns their spacings, narrowest first. From 8 to 16 with n =
    // 4 the borders are 8 10 11 13 16, so the widths 2 1 2 3 become 1 2 2 3. They still sum to
    // stop - start; a width of 0 is refused later by build.
    std::vector<int> calcBands(int start, int stop, int n) {
        std::vector<int> d(n);
        int prev = start;
        for (int k = 0; k < n; ++k) {
            const int next = nint(start * std::pow(static_cast<double>(stop) / start, (k + 1.0) / n));
            d[k] = next - prev;
            prev = next;
        }
        std::sort(d.begin(), d.end());
        return d;
    }

    // offsets and startMin as the standard's tables give them (passed in: the
    // test takes them from the JSON data).
    Tables build(const Header &h, int fs, int startMin, const int8_t *offsets, int stopMin) {
        Tables t;
        t.k0 = startMin + offsets[h.startFreq];
        // Below 14, k2 is stopMin plus the stopFreq narrowest of 13 geometric steps that lead up
        // to 64; 0 leaves it at stopMin.
        if (h.stopFreq < 14) {
            std::vector<int> vct(14), dk(13);
            for (int k = 0; k <= 13; ++k) vct[k] = nint(stopMin * std::pow(64.0 / stopMin, k / 13.0));
            for (int k = 0; k < 13; ++k) dk[k] = vct[k + 1] - vct[k];
            std::sort(dk.begin(), dk.end());
            t.k2 = stopMin;
            for (int k = 0; k < h.stopFreq; ++k) t.k2 += dk[k];
        } else {
            t.k2 = (h.stopFreq == 14 ? 2 : 3) * t.k0;
        }
        t.k2 = std::min(t.k2, 64);
        const int maxBands = fs <= 32000 ? 48 : fs == 44100 ? 35 : 32;
        if (t.k2 <= t.k0 || t.k2 - t.k0 > maxBands) return t;
        std::vector<int> widths;
        if (h.freqScale == 0) {
            const int dk = h.alterScale ? 2 : 1;
            // (k2 - k0) / 4 is exact: NINT's half-way case is a true tie, rounded up.
            const int n = h.alterScale ? 2 * static_cast<int>(std::floor((t.k2 - t.k0) / 4.0 + 0.5)) : 2 * ((t.k2 - t.k0) / 2);
            if (n <= 0) return t;
            widths.assign(n, dk);
            // Makes the widths sum to exactly k2 - k0. A range of 10 with alterScale gives 6
            // widths of 2, diff = -2, so the first two shrink to 1; a positive diff widens from
            // the last band down.
            int diff = t.k2 - (t.k0 + n * dk);
            const int incr = diff < 0 ? 1 : -1;
            for (int k = diff < 0 ? 0 : n - 1; diff != 0; k += incr, diff += incr) widths[k] -= incr;
        } else {
            const int bands = 12 - 2 * (h.freqScale - 1);
            const bool two = !less(static_cast<double>(t.k2) / t.k0, 2.2449) &&
                             static_cast<double>(t.k2) / t.k0 != 2.2449;
            // With two regions the lower one is exactly an octave, so n0 equals bands.
            const int k1 = two ? 2 * t.k0 : t.k2;
            const int n0 = 2 * nint(bands * std::log(static_cast<double>(k1) / t.k0) / (2 * std::log(2.0)));
            if (n0 <= 0) return t;
            widths = calcBands(t.k0, k1, n0);
            if (two) {
                const int n1 =
                    2 * nint(bands * std::log(static_cast<double>(t.k2) / k1) / (2 * std::log(2.0) * 1.3));
                if (n1 <= 0) return t;
                std::vector<int> up = calcBands(k1, t.k2, n1);
                // Moves width from the widest upper band to the narrowest, which keeps the sum and
                // so the end at k2. Half the spread is the limit, so the two cannot swap roles.
                if (up[0] < widths[n0 - 1]) {
                    const int change = std::min(widths[n0 - 1] - up[0], (up[n1 - 1] - up[0]) / 2);
                    up[0] += change;
                    up[n1 - 1] -= change;
                    std::sort(up.begin(), up.end());
                }
                widths.insert(widths.end(), up.begin(), up.end());
            }
        }
        t.master.push_back(t.k0);
        for (int w : widths) {
            if (w <= 0) return t;
            t.master.push_back(t.master.back() + w);
        }
        const int nMaster = static_cast<int>(widths.size());
        if (h.xoverBand >= nMaster) return t;
        t.high.assign(t.master.begin() + h.xoverBand, t.master.end());
        const int nHigh = nMaster - h.xoverBand;
        const int nLow = nHigh / 2 + (nHigh - 2 * (nHigh / 2));
        t.low.push_back(t.high[0]);
        // An odd nHigh leaves the first low band one high band wide: with 5 high bands, low takes
        // high[0], high[1], high[3] and high[5].
        for (int k = 1; k <= nLow; ++k) t.low.push_back(t.high[2 * k - nHigh % 2]);
        t.kx = t.high[0];
        t.m = t.k2 - t.kx;
        if (t.kx > 32) return t;
        int nq = std::max(1, nint(h.noiseBands * std::log(static_cast<double>(t.k2) / t.kx) / std::log(2.0)));
        if (h.noiseBands == 0) nq = 1;
        if (nq > 5) return t;
        int i = 0;
        t.noise.push_back(t.low[0]);
        for (int k = 1; k <= nq; ++k) {
            // Shares the remaining low bands among the remaining noise bands: nLow = 8 and nq = 3
            // give indices 2, 5, 8. With more noise bands than low bands a step is 0 and the
            // header is refused.
            const int next = i + (nLow - i) / (nq + 1 - k);
            if (next <= i) return t;
            i = next;
            t.noise.push_back(t.low[i]);
        }
        // Patches.
        const int goal = nint(2.048e6 / fs);
        int k = nMaster;
        if (goal < t.kx + t.m) {
            k = 0;
            for (int j = 0; t.master[j] < goal; ++j) k = j + 1;
        }
        int msb = t.k0, usb = t.kx, sb = 0, rounds = 0;
        // Each round looks down from master[k] for the highest border within reach of msb. With k0
        // = 12, kx = 14 and even borders above, the first limit is 23, so sb = 22, num = 8 and the
        // source starts at 4. The odd term keeps the shift from source to target even.
        do {
            if (++rounds > 20) return t;
            int j = k + 1, odd = 0;
            do {
                if (--j < 0) return t;
                sb = t.master[j];
                odd = (sb - 2 + t.k0) % 2;
            } while (sb > t.k0 - 1 + msb - odd);
            const int num = std::max(sb - usb, 0);
            if (num > 0) {
                if (t.patchNum.size() == 6 || t.k0 - odd - num < 0) return t;
                t.patchNum.push_back(num);
                t.patchStart.push_back(t.k0 - odd - num);
                usb = sb;
                msb = sb;
            } else {
                // Nothing was gained, so the next round searches with kx as its reach; the round
                // counter ends a search that never gets to k2.
                msb = t.kx;
            }
            // Once sb is within 2 of the goal border or past it, later rounds may go up to the end
            // of the master table.
            if (t.master[k] - sb < 3) k = nMaster;
        } while (sb != t.kx + t.m);
        if (t.patchNum.size() > 1 && t.patchNum.back() < 3) {
            t.patchNum.pop_back();
            t.patchStart.pop_back();
        }
        if (t.patchNum.empty()) return t;
        // Limiter bands.
        if (h.limiterBands == 0) {
            t.limiter = {t.low[0], t.low[nLow]};
        } else {
            const double perOctave[] = {1.2, 2.0, 3.0};
            std::vector<int> borders = {t.kx};
            for (int p : t.patchNum) borders.push_back(borders.back() + p);
            std::vector<int> lim(t.low);
            lim.insert(lim.end(), borders.begin() + 1, borders.end() - 1);
            std::sort(lim.begin(), lim.end());
            auto isBorder = [&](int v) { return std::find(borders.begin(), borders.end(), v) != borders.end(); };
            // After an erase j stays, so the new neighbours are compared next. Of two borders too
            // close together, one that is no patch border goes: 24 before a patch border 26 is
            // dropped, not 26. Two distinct patch borders both stay, and lim[0] is kx, itself a
            // border, so it is never erased.
            for (size_t j = 1; j < lim.size();) {
                const double octaves = std::log(static_cast<double>(lim[j]) / lim[j - 1]) / std::log(2.0);
                if (lim[j] == lim[j - 1]) {
                    lim.erase(lim.begin() + j);
                } else if (!less(octaves * perOctave[h.limiterBands - 1], 0.49)) {
                    ++j;
                } else if (!isBorder(lim[j])) {
                    lim.erase(lim.begin() + j);
                } else if (!isBorder(lim[j - 1])) {
                    lim.erase(lim.begin() + j - 1);
                } else {
                    ++j;
                }
            }
            // No limiter band left (a last patch dropped, so that k2 is no patch
            // border, and every border merged away): no usable table.
            if (lim.size() < 2 || lim.size() - 1 > 32) return t;
            t.limiter = lim;
        }
        t.valid = true;
        return t;
    }
};

} // namespace freqmodel

#endif
