// SPDX-License-Identifier: BSD-2-Clause
// Temporal noise shaping: all-pole filters over ranges of the spectrum, with
// LPC coefficients stepped up from the transmitted reflection coefficients.
#include "common/aac_constants.h"
#include "common/omx/sp/api/arm_fixed.h"
#include "spectral/spectral_tools.h"
#include "syntax/band_tables.h"

// Runs the noise shaping filters in place over the spectrum, window by window. The entry point
// validates the side information, turns band regions into line ranges from the top of the spectrum
// downward, and for each region has armACAAC_TnsDecodeCoef build the LPC coefficients that
// armACAAC_TnsFilterDecode then applies. The region lists and the packed coefficient bytes are
// read through two running positions, entry and coefPos, which must stay in step with the windows.
// These tables cap the bands that a filter may change.
const uint8_t tnsMaxBandsLong[12] = {31, 31, 34, 40, 42, 51, 46, 46, 42, 42, 42, 39};
const uint8_t tnsMaxBandsShort[12] = {9, 9, 10, 14, 14, 14, 14, 14, 14, 14, 14, 14};

int armACAAC_TnsDecodeCoef(const int8_t *pCoef, int32_t *pLpc, int32_t coefRes, int32_t order) {
    using namespace aacd;
    // All twelve entries are cleared because the filter may read more taps than the order, and
    // those must be zero.
    for (int i = 0; i < kTnsMaxOrder; ++i)
        pLpc[i] = 0;
    if (order > kTnsMaxOrder)
        order = kTnsMaxOrder;
    const int32_t *table = tnsCoefTable + (coefRes - kTnsMinCoefRes) * kTnsCoefRow;
    int32_t prev[kTnsMaxOrder];
    for (int32_t i = 1; i <= order; ++i) {
        // Masking maps a signed coefficient to its place in the row: -1 becomes 15.
        const int32_t k = table[pCoef[i - 1] & (kTnsCoefRow - 1)];
        // The update combines a_j with a_(i-j), so it needs the values from before this step. For
        // i = 3, a1 gains k * a2 and a2 gains k * a1, both taken from prev.
        for (int32_t j = 0; j < i - 1; ++j)
            prev[j] = pLpc[j];
        pLpc[i - 1] = k >> (kTnsReflectionQ - kTnsLpcQ);
        // a_j += k * a_(i-j) in Q26: the Q31 product's upper half, doubled.
        for (int32_t j = 1; j <= i - 1; ++j) {
            const int32_t step = mulHighS32(k, prev[i - j - 1]);
            pLpc[j - 1] = wrapAdd32(pLpc[j - 1], wrapAdd32(step, step));
        }
    }
    return 0;
}

namespace {

// y[n] = x[n] - low32(floor(sum a_i * y[n - i*step] / 2^26)) with N taps
// (taps above the order are zero). The first N outputs see only the outputs
// inside the range; the 64-bit sum wraps if it cannot be represented.
template <int N>
void tnsFilterTaps(int32_t *x, const int32_t *a, int32_t len, int step) {
    int32_t taps[N];
    for (int i = 0; i < N; ++i)
        taps[i] = a[i];
    const int32_t head = len < N ? len : N;
    // The filter is recursive: y[-i * step] already holds outputs, so k must ascend. Here only k
    // earlier outputs exist, and output 0 passes through unchanged.
    for (int32_t k = 0; k < head; ++k) {
        int32_t *y = x + k * step;
        uint64_t acc = 0;
        for (int32_t i = 1; i <= k; ++i)
            acc = aacd::wrapMac64(acc, taps[i - 1], y[-i * step]);
        *y = aacd::wrapSub32(*y, aacd::wrapShiftLow32(acc, aacd::kTnsLpcQ));
    }
    for (int32_t k = head; k < len; ++k) {
        int32_t *y = x + k * step;
        uint64_t acc = 0;
        for (int i = 1; i <= N; ++i)
            acc = aacd::wrapMac64(acc, taps[i - 1], y[-i * step]);
        *y = aacd::wrapSub32(*y, aacd::wrapShiftLow32(acc, aacd::kTnsLpcQ));
    }
}

// Downward filtering starts at the last line and steps by -1, so the earlier outputs are those at
// higher frequencies.
template <int N>
void tnsFilterDir(int32_t *pSpec, const int32_t *pLpc, int32_t len, int32_t direction) {
    if (direction == 0)
        tnsFilterTaps<N>(pSpec, pLpc, len, 1);
    else
        tnsFilterTaps<N>(pSpec + len - 1, pLpc, len, -1);
}

} // namespace

// The order is rounded up to 4, 8 or 12 taps, and pLpc must hold that many entries. Order 5 reads
// 8, of which the last 3 have to be zero to leave the result unaffected.
int armACAAC_TnsFilterDecode(int32_t *pSpec, const int32_t *pLpc, int32_t len, int32_t order, int32_t direction) {
    if (order <= 4)
        tnsFilterDir<4>(pSpec, pLpc, len, direction);
    else if (order <= 8)
        tnsFilterDir<8>(pSpec, pLpc, len, direction);
    else
        tnsFilterDir<aacd::kTnsMaxOrder>(pSpec, pLpc, len, direction);
    return 0;
}

extern "C" int omxACAAC_DecodeTNS_S32_I(int32_t *pSrcDstSpectralCoefs, const int32_t *pTnsNumFilt,
                                        const int32_t *pTnsRegionLen, const int32_t *pTnsFiltOrder,
                                        const int32_t *pTnsFiltCoefRes, const int8_t *pTnsFiltCoef,
                                        const int32_t *pTnsDirection, int32_t maxSfb, int32_t /*profile*/,
                                        int32_t samplingRateIndex, int32_t frameLength) {
    if (!aacd::isSamplingIndex(samplingRateIndex))
        return OMX_Sts_InvalidCombination;
    if (frameLength != aacd::kFrameLines && frameLength != aacd::kShortWindowLines)
        return OMX_Sts_InvalidCombination;
    const bool isShort = frameLength == aacd::kShortWindowLines;
    const int32_t numSwb = isShort ? numSwbShort[samplingRateIndex] : numSwbLong[samplingRateIndex];
    if (maxSfb < 0 || maxSfb > numSwb)
        return OMX_Sts_BandOutOfRange;
    const int32_t maxBands = isShort ? tnsMaxBandsShort[samplingRateIndex] : tnsMaxBandsLong[samplingRateIndex];
    const int32_t limit = maxBands < maxSfb ? maxBands : maxSfb;
    const uint16_t *offset = isShort ? swbOffsetShort[samplingRateIndex] : swbOffsetLong[samplingRateIndex];
    const int32_t windows = isShort ? aacd::kShortWindows : 1;
    const int32_t maxFilters = isShort ? aacd::kTnsMaxFiltersShort : aacd::kTnsMaxFiltersLong;

    int32_t entry = 0;
    int32_t coefPos = 0;
    int32_t lpc[aacd::kTnsMaxOrder];
    for (int32_t w = 0; w < windows; ++w) {
        int32_t *base = pSrcDstSpectralCoefs + aacd::kShortWindowLines * w;
        const int32_t nf = pTnsNumFilt[w];
        // A window without filters is accepted whatever its coefficient resolution.
        if (nf != 0 && (nf < 0 || nf > maxFilters || (pTnsFiltCoefRes[w] != aacd::kTnsMinCoefRes && pTnsFiltCoefRes[w] != aacd::kTnsMaxCoefRes)))
            return OMX_Sts_InvalidCombination;
        // Regions are stacked downward from the full band count, not from maxSfb; the limit is
        // applied only when they become lines.
        int32_t top = numSwb;
        // A window without filters still occupies one entry in the region lists, so one pass runs
        // to step over it.
        const int32_t passes = nf > 1 ? nf : 1;
        for (int32_t f = 0; f < passes; ++f) {
            const int32_t length = pTnsRegionLen[entry];
            const int32_t direction = pTnsDirection[entry];
            const int32_t order = pTnsFiltOrder[entry];
            ++entry;
            if (nf == 0)
                break;
            if (length < 0 || (direction != 0 && direction != 1) || top - length < 0)
                return OMX_Sts_InvalidCombination;
            const int32_t bottom = top - length;
            // An order of 0 consumes no coefficients but still moves the top down for the next
            // filter.
            if (order == 0) {
                top = bottom;
                continue;
            }
            // The byte limit covers the whole channel, since coefPos runs on across windows. An
            // error return here leaves regions already filtered as they are.
            if (order < 0 || order > aacd::kTnsMaxOrder || coefPos + order > aacd::kTnsMaxCoefBytes)
                return OMX_Sts_InvalidCombination;
            // With limit = 40, a region from band 29 to 49 is filtered over bands 29 to 39. One
            // wholly above the limit gives start == end and is skipped, yet its coefficients are
            // still consumed.
            const int32_t start = offset[bottom < limit ? bottom : limit];
            const int32_t end = offset[top < limit ? top : limit];
            armACAAC_TnsDecodeCoef(pTnsFiltCoef + coefPos, lpc, pTnsFiltCoefRes[w], order);
            coefPos += order;
            if (end > start)
                armACAAC_TnsFilterDecode(base + start, lpc, end - start, order, direction);
            top = bottom;
        }
    }
    return OMX_Sts_NoErr;
}
