// SPDX-License-Identifier: BSD-2-Clause
// tns_data: filter regions, orders, directions and the packed coefficients.
#include "common/aac_constants.h"
#include "syntax/syntax.h"

namespace {

// Highest filter orders kept: SSR, long windows at sampling indices 0..4,
// other long windows, short windows.
constexpr int32_t kOrderLimitSsr = 12;
constexpr int32_t kOrderLimitHighRates = 12;
constexpr int32_t kOrderLimitLong = 20;
constexpr int32_t kOrderLimitShort = 7;
constexpr int32_t kLastHighRateIndex = 4;  // 44.1 kHz

// Coefficients one channel keeps (all its windows' filters together). The
// clamped orders always fit: at most 3 long-window filters (a 2-bit count),
// or one filter in each of 8 short windows with a 3-bit order.
constexpr int kMaxCoefs = int(sizeof(AACD_TnsRecord::coef));
static_assert(3 * kOrderLimitLong <= kMaxCoefs && 3 * kOrderLimitSsr <= kMaxCoefs, "long-window filters fit");
static_assert(aacd::kShortWindows * ((1 << 3) - 1) <= kMaxCoefs, "short-window filters fit");

// Reads `order` coefficients of `bits` bits (2..4), sign-extended, after the
// `*count` already packed.
void readCoefs(AACD_BitReader &br, int8_t *coef, int *count, int32_t order, int bits) {
    for (int32_t i = 0; i < order; ++i) {
        const uint32_t raw = aacd::bitsRead(br, bits);
        const int32_t v = static_cast<int32_t>(raw << (32 - bits)) >> (32 - bits);
        coef[(*count)++] = static_cast<int8_t>(v);
    }
}

// One filter: length and order fields of the given widths, the order held to
// `limit`, and when it is not 0 direction, coef_compress and coefficients of
// `res` bits less the compression.
void readFilter(AACD_BitReader &br, int lengthBits, int orderBits, int32_t limit, int32_t res, int32_t *length,
                int32_t *order, int32_t *direction, int8_t *coef, int *count) {
    *length = static_cast<int32_t>(aacd::bitsRead(br, lengthBits));
    int32_t n = static_cast<int32_t>(aacd::bitsRead(br, orderBits));
    if (n > limit) n = limit;
    *order = n;
    if (n == 0) return;
    *direction = static_cast<int32_t>(aacd::bitsRead(br, 1));
    const int compress = static_cast<int>(aacd::bitsRead(br, 1));
    readCoefs(br, coef, count, n, res - compress);
}

} // namespace

void armACAAC_DecodeTNSData(int32_t audioObjectType, int32_t samplingFrequencyIndex, int32_t windowSequence,
                            int8_t *pCoef, AACD_BitReader &br, int32_t numWindows, int32_t *pNumFilt,
                            int32_t *pCoefRes, int32_t *pLength, int32_t *pOrder, int32_t *pDirection) {
    const bool eightShort = windowSequence == kEightShort;
    int32_t limit;
    if (audioObjectType == aacd::kObjectTypeSsr) {
        limit = kOrderLimitSsr;
    } else if (eightShort) {
        limit = kOrderLimitShort;
    } else {
        const bool highRate = samplingFrequencyIndex >= 0 && samplingFrequencyIndex <= kLastHighRateIndex;
        limit = highRate ? kOrderLimitHighRates : kOrderLimitLong;
    }
    int count = 0;

    if (!eightShort) {
        const int32_t nFilt = static_cast<int32_t>(aacd::bitsRead(br, 2));
        pNumFilt[0] = nFilt;
        if (nFilt == 0) return;
        const int32_t res = 3 + static_cast<int32_t>(aacd::bitsRead(br, 1));
        pCoefRes[0] = res;
        for (int32_t f = 0; f < nFilt; ++f)
            readFilter(br, 6, 5, limit, res, &pLength[f], &pOrder[f], &pDirection[f], pCoef, &count);
        return;
    }

    const int32_t windows =
        numWindows < 0 ? 0 : (numWindows > aacd::kShortWindows ? aacd::kShortWindows : numWindows);
    for (int32_t w = 0; w < windows; ++w) {
        pNumFilt[w] = static_cast<int32_t>(aacd::bitsRead(br, 1));
        if (!pNumFilt[w]) continue;
        const int32_t res = 3 + static_cast<int32_t>(aacd::bitsRead(br, 1));
        pCoefRes[w] = res;
        readFilter(br, 4, 3, limit, res, &pLength[w], &pOrder[w], &pDirection[w], pCoef, &count);
    }
}
