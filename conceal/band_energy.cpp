// SPDX-License-Identifier: BSD-2-Clause
// Band levels (integer log2 of band energies) and the band-wise rescaling
// that moves a spectrum's energy towards the levels of another frame.
#include "conceal/concealment.h"

#include "common/aacd_mem.h"
#include "common/omx/sp/api/arm_fixed.h"
#include "decoder/instance.h"

using namespace aacd;
using namespace aacd::conceal;

const int32_t concealPow2Table[4] = {1073741824, 1276901422, 1518500247, 1805811312};

namespace {

struct BandTable {
    int32_t count;
    const uint16_t *ends;
};

// Band count and band ends of the stream's rate; no bands for an index
// without a table.
BandTable bandTable(const AACD_Instance *inst, bool shortWindows) {
    const int32_t sf = inst->mcInfo.samplingFrequencyIndex;
    if (!inst->sampRateTable || !isSamplingIndex(sf)) return {0, nullptr};
    const AACD_SampRateInfo &row = inst->sampRateTable[sf];
    BandTable t = shortWindows ? BandTable{row.numSwbShort, row.swbEndShort} : BandTable{row.numSwbLong, row.swbEndLong};
    if (!t.ends || t.count < 0) return {0, nullptr};
    if (t.count > kMaxBands) t.count = kMaxBands;
    return t;
}

// |v| as an unsigned value (2^31 for INT32_MIN).
inline uint32_t magnitude(int32_t v) { return v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v); }

} // namespace

namespace aacd {
namespace conceal {

uint64_t halfSquareSumRef(const int32_t *x, int32_t n) {
    uint64_t e = 0;
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t a = magnitude(x[i] >> 1);
        e += (static_cast<uint64_t>(a) * a + (UINT64_C(1) << 30)) >> 31;
    }
    return e;
}

// With a = |x >> 1| <= 2^30 split as a = ah * 2^15 + al:
//   a^2 + 2^30 = 2^31 * ((ah*al) >> 15) + 2^31 * ((ah^2 + 1) >> 1) + s,
//   s = 2^30 * ((ah^2 + 1) & 1) + 2^16 * ((ah*al) & 0x7FFF) + al^2 < 2^32,
// so each term is (ah*al >> 15) + ((ah^2 + 1) >> 1) + (s >> 31), all in
// 32-bit lanes (GCC does not vectorise 64-bit lane shifts for ARMv7 NEON).
uint64_t halfSquareSum(const int32_t *x, int32_t n) {
    uint64_t e = 0;
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t a = magnitude(x[i] >> 1);
        const uint32_t ah = a >> 15, al = a & 0x7FFFu;
        const uint32_t m = ah * al;
        const uint32_t q = ah * ah + 1u;
        const uint32_t s = ((q & 1u) << 30) + ((m & 0x7FFFu) << 16) + al * al;
        e += (m >> 15) + (q >> 1) + (s >> 31);
    }
    return e;
}

} // namespace conceal
} // namespace aacd

namespace {

// The band energy kernel of this target: ARMv7 NEON vectorises the 32-bit
// lane form only; SSE2 vectorises the 64-bit form (unsigned 32x32->64
// multiplies), which is the faster of the two there. Both give identical sums.
inline uint64_t bandSquareSum(const int32_t *x, int32_t n) {
#if defined(__aarch64__)
    // AArch64 vectorises the 64-bit form (umlal, usra): 14 instructions per
    // four values in the loop, against 22 for the 32-bit lane form.
    return aacd::conceal::halfSquareSumRef(x, n);
#elif defined(__ARM_NEON)
    return aacd::conceal::halfSquareSum(x, n);
#else
    return aacd::conceal::halfSquareSumRef(x, n);
#endif
}

// Sum over the long lines k of ((((y >> 1) * y) >> 1) + 2^30) >> 31 with
// y = w[k >> 3]. (y >> 1) and y never differ in sign, so the product is
// |y >> 1| * |y| and non-negative.
uint64_t repeatedLineSum(const int32_t *w, int32_t start, int32_t end) {
    uint64_t e = 0;
    for (int32_t k = start; k < end; ++k) {
        const int32_t y = w[k >> 3];
        const uint64_t p = static_cast<uint64_t>(magnitude(y >> 1)) * magnitude(y);
        e += ((p >> 1) + (UINT64_C(1) << 30)) >> 31;
    }
    return e;
}

// Rescales n values by 2^(d/4): x -> low32(((x * pow2[d & 3] + 2^30) >> 31) << (1 + (d >> 2))).
// The rounded product always fits 32 bits (the table entries are below 2^31);
// a shift of 32 or more leaves nothing in the low 32 bits, so such a band
// becomes 0.
void scaleBand(int32_t *x, int32_t n, int64_t d) {
    if (d < -4) {
        for (int32_t i = 0; i < n; ++i) x[i] = 0;
        return;
    }
    const int32_t factor = concealPow2Table[d & 3];
    const int64_t shift = 1 + (d >> 2);
    if (shift >= 32) {
        for (int32_t i = 0; i < n; ++i) x[i] = 0;
        return;
    }
    const int s = static_cast<int>(shift);
    for (int32_t i = 0; i < n; ++i) x[i] = aacd::wrapShl32(aacd::armQ31MulRound(x[i], factor), s);
}

} // namespace

extern "C" {

int32_t LSI_exp(int64_t x) {
    // Leading sign bits of the 64-bit value, less the 33 that a value
    // normalised to [2^30, 2^31) (or [-2^31, -2^30)) carries.
    const uint64_t v = x < 0 ? ~static_cast<uint64_t>(x) : static_cast<uint64_t>(x);
    const uint32_t hi = static_cast<uint32_t>(v >> 32);
    const int lz = hi ? aacd::clz32(hi) : 32 + aacd::clz32(static_cast<uint32_t>(v));
    return lz - 33;
}

int CConcealment_CalcBandEnergy(const int32_t *source, int32_t windowSequence, int32_t mode, int32_t *levels,
                                AACD_Instance *inst) {
    const bool repeated = mode == 1;
    const bool shortBands = !repeated && windowSequence == kEightShort;
    const BandTable t = bandTable(inst, shortBands);
    // Lines a band may reach: one short window, or the 1024 long lines (a
    // repeated-line band reads the window at line >> 3).
    const int32_t limit = shortBands ? kShortWindowLines : kFrameLines;
    int32_t start = 0;
    for (int32_t b = 0; b < t.count; ++b) {
        int32_t end = t.ends[b];
        if (end > limit) end = limit;
        int64_t energy = 1;
        if (end > start)
            energy += static_cast<int64_t>(repeated ? repeatedLineSum(source, start, end)
                                                    : bandSquareSum(source + start, end - start));
        levels[b] = -LSI_exp(energy);
        start = end;
    }
    return t.count;
}

void CConcealment_InterpolateBuffer(int32_t *spectrum, const int32_t *levels, const int32_t *targetLevels,
                                    int32_t numBands, const uint16_t *bandEnds) {
    int32_t start = 0;
    for (int32_t b = 0; b < numBands; ++b) {
        const int32_t end = bandEnds[b];
        if (end > start) scaleBand(spectrum + start, end - start, static_cast<int64_t>(targetLevels[b]) - levels[b]);
        start = end;
    }
}

} // extern "C"

namespace aacd {
namespace conceal {

// One lost frame between two good ones. spectrum (P) holds the frame before
// the loss with *windowSequence; lastSpectrum (N) the frame after it with the
// record's windowSequence. The replacement is written over P.
void interpolateFrame(CConcealment *rec, int32_t *spectrum, uint8_t *windowSequence, uint8_t *windowShape,
                      AACD_Instance *inst, int32_t *levelsA, int32_t *levelsB) {
    const int32_t *next = rec->lastSpectrum;
    const bool prevShort = *windowSequence == kEightShort;
    const bool nextShort = rec->windowSequence == kEightShort;
    const BandTable longBands = bandTable(inst, false);
    if (prevShort && nextShort) {
        const BandTable shortBands = bandTable(inst, true);
        for (int32_t w = 0; w < kShortWindows; ++w) {
            int32_t *win = spectrum + w * kShortWindowLines;
            CConcealment_CalcBandEnergy(win, kEightShort, 0, levelsA, inst);
            CConcealment_CalcBandEnergy(next + w * kShortWindowLines, kEightShort, 0, levelsB, inst);
            CConcealment_InterpolateBuffer(win, levelsA, levelsB, shortBands.count, shortBands.ends);
        }
        *windowSequence = kEightShort;
        *windowShape = 1;
    } else if (prevShort) {
        // The last window of P sets the target; N is the spectrum rescaled.
        CConcealment_CalcBandEnergy(spectrum + (kShortWindows - 1) * kShortWindowLines, kEightShort, 1, levelsB, inst);
        CConcealment_CalcBandEnergy(next, rec->windowSequence, 0, levelsA, inst);
        aacd::memCopy(spectrum, next, sizeof(int32_t) * kFrameLines);
        CConcealment_InterpolateBuffer(spectrum, levelsA, levelsB, longBands.count, longBands.ends);
        *windowSequence = kLongStop;
        *windowShape = 0;
    } else if (nextShort) {
        CConcealment_CalcBandEnergy(spectrum, *windowSequence, 0, levelsA, inst);
        CConcealment_CalcBandEnergy(next, kEightShort, 1, levelsB, inst);
        CConcealment_InterpolateBuffer(spectrum, levelsA, levelsB, longBands.count, longBands.ends);
        *windowSequence = kLongStart;
        *windowShape = 1;
    } else {
        CConcealment_CalcBandEnergy(spectrum, *windowSequence, 0, levelsA, inst);
        CConcealment_CalcBandEnergy(next, rec->windowSequence, 0, levelsB, inst);
        CConcealment_InterpolateBuffer(spectrum, levelsA, levelsB, longBands.count, longBands.ends);
        *windowSequence = kOnlyLong;
        *windowShape = 0;
    }
}

} // namespace conceal
} // namespace aacd
