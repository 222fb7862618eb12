// SPDX-License-Identifier: BSD-2-Clause
#include "sbr/hf_adjustment.h"

#include "sbr/sbr_tables.h"

namespace aacd::sbr {

namespace {

// Turns the quantised envelope and noise floor values of a channel into energies and noise ratios,
// then scales the generated high band to them and mixes in noise and sinusoids. dequantiseFrame
// must fill the DequantisedFrame before adjustHighBand reads it. adjustHighBand works envelope by
// envelope: it measures the band's energy, derives squared gains, limits and boosts them, and lets
// the kernels write the rows. HfAdjState carries gain history, table positions and sinusoid flags
// across envelopes and frames, so a channel's frames have to be processed in order, after a first
// resetHfAdj.
constexpr int kNoiseFloorOffset = 6;
constexpr int kEnvelopeLog2_64 = 6;       // E_orig = 64 * 2^(E / a)
constexpr int kNoisePanOffset = 12;
constexpr int32_t kSqrt2Mantissa = 759250125;  // sqrt(2) * 2^29

constexpr Pf kOne = pfConst(1.0);
constexpr Pf kEps = pfConst(static_cast<double>(1 << kEnergyScaleLog2));           // EPS = 1, our scale
constexpr Pf kEps0 = pfConst(1e-12 * static_cast<double>(1 << kEnergyScaleLog2));  // EPS0, our scale
constexpr Pf kMaxGainSq = pfConst(1e10);                        // (1e5)^2
constexpr Pf kMaxBoostSq = pfConst(1.584893192 * 1.584893192);
// Squared like the gains they limit, and indexed by header.limiterGains. The last entry is so
// large that kMaxGainSq normally becomes the limit instead.
constexpr Pf kLimiterGainSq[4] = {pfConst(0.70795 * 0.70795), pfConst(1.0), pfConst(1.41254 * 1.41254),
                                  pfConst(1e20)};
// Gain smoothing weights, [0] for the current slot back to the oldest.
constexpr Pf kSmooth[kSmoothLength + 1] = {pfConst(0.33333333333333), pfConst(0.30150283239582),
                                           pfConst(0.21816949906249), pfConst(0.11516383427084),
                                           pfConst(0.03183050093751)};

// Rounds towards minus infinity: the subtraction makes v even, so the division is exact. For -3
// this gives -2, where plain -3 / 2 would give -1.
int floorHalf(int32_t v) { return (v - (v & 1)) / 2; }

// 2^(v / a), a = 1 or 2.
Pf pow2Step(int32_t v, int a) {
    if (a == 1) return pfPow2(v);
    if ((v & 1) == 0) return pfPow2(v / 2);
    // An odd v in half steps is a whole power of two times sqrt(2): v = -3 gives 2^-2 * sqrt(2) =
    // 2^-1.5. The exponent also takes out the mantissa's 2^29.
    return Pf{kSqrt2Mantissa, floorHalf(v) - (kPfBits - 1)};
}

// The noise and sinusoid indices after `rows` slots of `bands` bands.
void advanceIndices(HfAdjState &state, int bands, int rows) {
    // The mask wraps the index, which needs a table size that is a power of two. With 512 entries,
    // index 500 and 30 bands over one row give 530 & 511 = 18.
    state.noiseIndex = static_cast<uint16_t>((state.noiseIndex + bands * rows) & (kNoiseTableSize - 1));
    state.sineIndex = static_cast<uint8_t>((state.sineIndex + rows) & 3);
}

// Borders are absolute QMF bands. A k below borders[1] yields 0 and one past the end yields the
// last band, so the result stays a valid index for a count of at least 1.
int bandOf(const uint8_t *borders, int count, int k) {
    int i = 0;
    while (i + 1 < count && k >= borders[i + 1]) ++i;
    return i;
}

} // namespace

// advanceIndices wraps by kNoiseTableSize, so the real table must have exactly that length.
static_assert(kNoiseTableLength == kNoiseTableSize, "noise table length");

const int32_t (*noiseTableV())[2] { return kNoiseTable; }

void resetHfAdj(HfAdjState &state) {
    for (int j = 0; j < kSmoothLength; ++j) {
        for (int m = 0; m < kMaxBands; ++m) {
            state.gainHistory[j][m] = kPfZero;
            state.noiseHistory[j][m] = kPfZero;
        }
    }
    // With this at 0, the next envelope overwrites the zeroed history with its own gains, so
    // smoothing does not fade in from silence.
    state.historyValid = 0;
    state.prevTransientAtEnd = 0;
    state.sineIndex = 0;
    state.noiseIndex = 0;
    for (int m = 0; m < kMaxBands; ++m) state.sinePrev[m] = 0;
}

void dequantiseFrame(const SbrFrame &frame, int ch, const SbrFreqTables &tables, DequantisedFrame &out) {
    const SbrChannelFrame &c = frame.ch[ch];
    const SbrGrid &grid = c.grid;
    const int a = grid.ampRes ? 1 : 2;
    const int energyExp = kEnvelopeLog2_64 + kEnergyScaleLog2;
    if (!frame.coupling) {
        for (int l = 0; l < grid.numEnvelopes; ++l) {
            const int n = tables.numBands[grid.freqRes[l] ? 1 : 0];
            // The scale is applied through the exponent alone. In half steps (a = 2) a value of 3
            // gives 64 * 2^1.5, about 181, before the energy scale.
            for (int i = 0; i < n; ++i) out.envelope[l][i] = pfScale2(pow2Step(c.envelope[l][i], a), energyExp);
        }
        for (int l = 0; l < grid.numNoiseEnvelopes; ++l)
            for (int i = 0; i < tables.numNoise; ++i) out.noise[l][i] = pfPow2(kNoiseFloorOffset - c.noise[l][i]);
        return;
    }
    // Coupling: ch[0] holds the level, ch[1] the balance; both use ch[0]'s grid.
    const SbrChannelFrame &level = frame.ch[0];
    const SbrChannelFrame &balance = frame.ch[1];
    const SbrGrid &g0 = level.grid;
    const int a0 = g0.ampRes ? 1 : 2;
    // The centre of the balance: 12 whole steps or 24 half steps, the same factor of 2^12 either
    // way.
    const int panOffset = g0.ampRes ? 12 : 24;
    for (int l = 0; l < g0.numEnvelopes; ++l) {
        const int n = tables.numBands[g0.freqRes[l] ? 1 : 0];
        for (int i = 0; i < n; ++i) {
            // The extra factor 2 makes this the sum of both channels, the level being their mean.
            // Each channel takes total / (1 + ratio), with ratios that are reciprocal, so the two
            // shares add up to total. With ampRes set, a balance of 10 gives pan 2: channel 0 gets
            // total / 5 and channel 1 gets total / 1.25. A balance of 12 splits evenly.
            const Pf total = pfScale2(pow2Step(level.envelope[l][i], a0), energyExp + 1);
            const int32_t pan = panOffset - balance.envelope[l][i];
            const Pf ratio = pow2Step(ch == 0 ? pan : -pan, a0);
            out.envelope[l][i] = pfDiv(total, pfAdd(kOne, ratio));
        }
    }
    for (int l = 0; l < g0.numNoiseEnvelopes; ++l) {
        for (int i = 0; i < tables.numNoise; ++i) {
            // Same split as for the envelope, but noise values count whole powers of two whatever
            // ampRes says.
            const Pf total = pfPow2(kNoiseFloorOffset - level.noise[l][i] + 1);
            const int32_t pan = kNoisePanOffset - balance.noise[l][i];
            out.noise[l][i] = pfDiv(total, pfAdd(kOne, pfPow2(ch == 0 ? pan : -pan)));
        }
    }
}

void adjustHighBand(QmfRow *re, QmfRow *im, const SbrFreqTables &tables, const SbrHeader &header,
                    const SbrChannelFrame &ch, const DequantisedFrame &values, const int32_t (*noiseTable)[2],
                    HfAdjState &state, const SbrKernelTable &kernels) {
    const SbrGrid &grid = ch.grid;
    const int kx = tables.kx, numBandsM = tables.m;
    const int transient = grid.transientEnvelope;
    const bool smoothing = header.smoothingMode == 0;
    const Pf limiterGainSq = kLimiterGainSq[header.limiterGains & 3];

    // Declared outside the envelope loop because the last envelope's flags are saved to the state
    // after it.
    uint8_t sineMapped[kMaxBands] = {};  // S_IndexMapped of the current envelope
    uint8_t noiseBandOf[kMaxBands];       // the noise floor band of each band
    for (int m = 0; m < numBandsM; ++m) noiseBandOf[m] = static_cast<uint8_t>(bandOf(tables.noise, tables.numNoise, m + kx));
    for (int l = 0; l < grid.numEnvelopes; ++l) {
        const int res = grid.freqRes[l] ? 1 : 0;
        const uint8_t *f = tables.bands[res];
        const int n = tables.numBands[res];
        const int rowStart = 2 * grid.borders[l] + kHfAdjDelay;
        const int rowEnd = 2 * grid.borders[l + 1] + kHfAdjDelay;
        const int rows = rowEnd - rowStart;
        // Passing over an empty envelope here avoids dividing by a row count of 0 and leaves the
        // history and table indices untouched.
        if (rows <= 0) continue;
        // Picks the last noise envelope that starts at or before this envelope: with noise borders
        // 0, 8, 16, an envelope starting at 8 uses noise envelope 1.
        int noiseEnv = 0;
        while (noiseEnv + 1 < grid.numNoiseEnvelopes && grid.borders[l] >= grid.noiseBorders[noiseEnv + 1]) ++noiseEnv;
        // l_A and the previous frame's transient at our start: no smoothing, no noise, noise not compensated.
        const bool atTransient = l == transient || (l == 0 && state.prevTransientAtEnd);

        Pf origE[kMaxBands], noiseQ[kMaxBands], currE[kMaxBands];
        uint8_t sineInBand[kMaxBands];
        // Sinusoids: in the middle band of each high resolution band that flags one, from l_A on or
        // when the previous frame already had it.
        for (int m = 0; m < numBandsM; ++m) sineMapped[m] = 0;
        if (ch.addHarmonicFlag) {
            for (int j = 0; j < tables.numBands[1]; ++j) {
                if (!ch.addHarmonic[j]) continue;
                // The middle rounds down: borders 20 and 23 give band 21, then made relative to
                // kx.
                const int m = (tables.bands[1][j] + tables.bands[1][j + 1]) / 2 - kx;
                if (m < 0 || m >= numBandsM) continue;
                // sinePrev still describes the previous frame throughout this loop, so a
                // continuing sinusoid also sounds before the transient while a new one waits for
                // it.
                if (l >= transient || state.sinePrev[m]) sineMapped[m] = 1;
            }
        }
        for (int i = 0; i < n; ++i) {
            // One sinusoid marks its whole envelope band, since the band's energy is shared
            // between it and all the generated samples there.
            uint8_t any = 0;
            for (int k = f[i]; k < f[i + 1]; ++k) any |= sineMapped[k - kx];
            for (int k = f[i]; k < f[i + 1]; ++k) {
                origE[k - kx] = values.envelope[l][i];
                sineInBand[k - kx] = any;
            }
        }
        for (int m = 0; m < numBandsM; ++m) noiseQ[m] = values.noise[noiseEnv][noiseBandOf[m]];

        // Energy estimation: the mean of |X|^2 over the envelope's slots, per QMF band or per band.
        uint64_t energySum[kMaxBands];
        int32_t energyShift[kMaxBands];
        kernels.hfEnergies(re, im, kx, numBandsM, rowStart, rowEnd, energySum, energyShift);
        // The shift applies to samples, so their squares need twice as much put back: a shift of 3
        // means a factor of 2^6.
        for (int m = 0; m < numBandsM; ++m) currE[m] = pfFromInt64(static_cast<int64_t>(energySum[m]), 2 * energyShift[m]);
        if (header.interpolFreq) {
            const Pf count = pfFromInt(rows);
            for (int m = 0; m < numBandsM; ++m) currE[m] = pfDiv(currE[m], count);
        } else {
            for (int i = 0; i < n; ++i) {
                Pf sum = kPfZero;
                for (int k = f[i]; k < f[i + 1]; ++k) sum = pfAdd(sum, currE[k - kx]);
                // Divides by rows times band width, for instance 8 * 3 = 24, and gives every QMF
                // band in the envelope band that mean, so their relative levels survive the gain.
                const Pf mean = pfDiv(sum, pfFromInt(rows * (f[i + 1] - f[i])));
                for (int k = f[i]; k < f[i + 1]; ++k) currE[k - kx] = mean;
            }
        }

        // Gains, squared until the end: the limiter and boost compare and scale them monotonically.
        Pf gainSq[kMaxBands], noiseSq[kMaxBands], sineSq[kMaxBands];
        for (int m = 0; m < numBandsM; ++m) {
            const Pf onePlusQ = pfAdd(kOne, noiseQ[m]);
            // Splits the target energy between signal and noise: E = 100 and Q = 0.25 give 80 here
            // and 20 for noiseSq.
            const Pf ePerQ = pfDiv(origE[m], onePlusQ);
            noiseSq[m] = pfMul(ePerQ, noiseQ[m]);
            sineSq[m] = sineMapped[m] ? ePerQ : kPfZero;
            // The added kEps keeps the divisor above zero when the generated band is silent.
            const Pf epsE = pfAdd(kEps, currE[m]);
            if (!sineInBand[m]) {
                // No noise is added at a transient, so the generated signal then has to supply the
                // full target energy rather than E / (1 + Q).
                const Pf noiseTerm = atTransient ? kOne : onePlusQ;
                gainSq[m] = pfDiv(origE[m], pfMul(epsE, noiseTerm));
            } else {
                // The sinusoid takes the E / (1 + Q) share, so the generated signal is brought
                // down to the noise share.
                gainSq[m] = pfDiv(noiseSq[m], epsE);
            }
        }
        for (int lim = 0; lim < tables.numLimiter; ++lim) {
            const int m0 = tables.limiter[lim] - kx, m1 = tables.limiter[lim + 1] - kx;
            // The tiny start values keep both quotients defined when a limiter band holds no
            // energy.
            Pf sumOrig = kEps0, sumCurr = kEps0;
            for (int m = m0; m < m1; ++m) {
                sumOrig = pfAdd(sumOrig, origE[m]);
                sumCurr = pfAdd(sumCurr, currE[m]);
            }
            const Pf maxSq = pfMin(pfMul(limiterGainSq, pfDiv(sumOrig, sumCurr)), kMaxGainSq);
            Pf sumOut = kEps0;
            for (int m = m0; m < m1; ++m) {
                // Lowers the noise by the same factor as the gain, so it must run before gainSq is
                // clamped: gain 8, limit 2 and noise 20 give noise 5. pfMin stops the noise from
                // rising where the gain is under the limit, and a zero gain would be a zero
                // divisor.
                if (!pfIsZero(gainSq[m])) noiseSq[m] = pfMin(noiseSq[m], pfDiv(pfMul(noiseSq[m], maxSq), gainSq[m]));
                gainSq[m] = pfMin(gainSq[m], maxSq);
                sumOut = pfAdd(sumOut, pfAdd(pfMul(currE[m], gainSq[m]), sineSq[m]));
                if (!atTransient && pfIsZero(sineSq[m])) sumOut = pfAdd(sumOut, noiseSq[m]);
            }
            // Makes up for energy lost to the limiter, up to a factor of about 2.51: 100 wanted
            // and 80 reached gives 1.25, while 20 reached would ask for 5 and is capped. Applying
            // it to all three parts keeps their proportions.
            const Pf boostSq = pfMin(pfDiv(sumOrig, sumOut), kMaxBoostSq);
            for (int m = m0; m < m1; ++m) {
                gainSq[m] = pfMul(gainSq[m], boostSq);
                noiseSq[m] = pfMul(noiseSq[m], boostSq);
                sineSq[m] = pfMul(sineSq[m], boostSq);
            }
        }
        Pf gain[kMaxBands], noise[kMaxBands];
        int32_t sine[kMaxBands];
        for (int m = 0; m < numBandsM; ++m) {
            gain[m] = pfSqrt(gainSq[m]);
            noise[m] = pfSqrt(noiseSq[m]);
            sine[m] = pfToFixedSat(pfSqrt(sineSq[m]), 0);
        }
        if (!state.historyValid) {
            for (int j = 0; j < kSmoothLength; ++j) {
                for (int m = 0; m < numBandsM; ++m) {
                    state.gainHistory[j][m] = gain[m];
                    state.noiseHistory[j][m] = noise[m];
                }
            }
            state.historyValid = 1;
        }

        // The slots: smoothed gains on the generated band, then the noise floor or the sinusoid. The
        // smoothing weighs the last kSmoothLength slots' gains; from the kSmoothLength-th slot of an
        // envelope on they are all the envelope's own, and the weights sum to 1.
        const int smoothRows = smoothing && !atTransient ? (rows < kSmoothLength ? rows : kSmoothLength) : 0;
        // Noise only where no sinusoid is and away from a transient.
        Pf noiseOut[kMaxBands];
        bool noiseOn[kMaxBands];
        for (int m = 0; m < numBandsM; ++m) {
            // Tests the fixed-point amplitude, so a sinusoid that converts to 0 leaves the noise
            // on.
            noiseOn[m] = sine[m] == 0 && !atTransient;
            noiseOut[m] = noiseOn[m] ? noise[m] : kPfZero;
        }
        for (int slot = 0; slot < smoothRows; ++slot) {
            Pf gf[kMaxBands], qf[kMaxBands];
            for (int m = 0; m < numBandsM; ++m) {
                gf[m] = pfMul(gain[m], kSmooth[0]);
                qf[m] = pfMul(noise[m], kSmooth[0]);
                for (int j = 1; j <= kSmoothLength; ++j) {
                    const bool own = j <= slot;  // slot - j lies in this envelope
                    // History entry 3 is the newest: slot 0 with j = 1 reads entry 3, and with j =
                    // 4 entry 0. When own is true h can exceed the array, which is harmless
                    // because the history is then not read.
                    const int h = kSmoothLength - (j - slot);
                    gf[m] = pfAdd(gf[m], pfMul(own ? gain[m] : state.gainHistory[h][m], kSmooth[j]));
                    qf[m] = pfAdd(qf[m], pfMul(own ? noise[m] : state.noiseHistory[h][m], kSmooth[j]));
                }
                // Mutes the output only; the history below still records the unmuted noise level.
                if (!noiseOn[m]) qf[m] = kPfZero;
            }
            kernels.hfApplyGains(re, im, kx, numBandsM, rowStart + slot, rowStart + slot + 1, gf, qf, sine,
                                 state.noiseIndex, state.sineIndex, noiseTable);
            advanceIndices(state, numBandsM, 1);
        }
        // The remaining rows share constant gains and go in one call. The range is empty if
        // smoothing covered the whole envelope.
        kernels.hfApplyGains(re, im, kx, numBandsM, rowStart + smoothRows, rowEnd, gain, noiseOut, sine,
                             state.noiseIndex, state.sineIndex, noiseTable);
        advanceIndices(state, numBandsM, rows - smoothRows);
        // The history: the last kSmoothLength slots' gains.
        for (int m = 0; m < numBandsM; ++m) {
            // Shifts in place, so j must ascend: each entry is read before it is overwritten. With
            // 2 rows, entries 0 and 1 take old 2 and 3, and the last two take the current gain.
            for (int j = 0; j < kSmoothLength; ++j) {
                const int from = j + rows;  // entry j after `rows` more slots
                state.gainHistory[j][m] = from < kSmoothLength ? state.gainHistory[from][m] : gain[m];
                state.noiseHistory[j][m] = from < kSmoothLength ? state.noiseHistory[from][m] : noise[m];
            }
        }
    }
    // Bands beyond the current range are cleared, so they carry no old sinusoid if a later frame
    // has more bands.
    for (int m = 0; m < kMaxBands; ++m) state.sinePrev[m] = m < numBandsM ? sineMapped[m] : 0;
    state.prevTransientAtEnd = transient == grid.numEnvelopes;
}

} // namespace aacd::sbr
