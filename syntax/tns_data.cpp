// tns_data: filter regions, orders, directions and the packed coefficients.
#include "common/aac_constants.h"
#include "syntax/syntax.h"

namespace {

constexpr int kMaxCoefs = 60;

// Reads `order` coefficients of `bits` bits (2..4), sign-extended, after the
// `*count` already packed; coefficients that would not fit the 60 bytes are
// read and dropped (unreachable with the clamped orders).
void readCoefs(AACD_BitReader &br, int8_t *coef, int *count, int32_t order, int bits) {
    for (int32_t i = 0; i < order; ++i) {
        const uint32_t raw = aacd::bitsRead(br, bits);
        const int32_t v = static_cast<int32_t>(raw << (32 - bits)) >> (32 - bits);
        if (*count < kMaxCoefs) coef[(*count)++] = static_cast<int8_t>(v);
    }
}

} // namespace

void armACAAC_DecodeTNSData(int32_t audioObjectType, int32_t samplingFrequencyIndex, int32_t windowSequence,
                            int8_t *pCoef, AACD_BitReader &br, int32_t numWindows, int32_t *pNumFilt,
                            int32_t *pCoefRes, int32_t *pLength, int32_t *pOrder, int32_t *pDirection) {
    const bool eightShort = windowSequence == kEightShort;
    int32_t limit;
    if (audioObjectType == aacd::kObjectTypeSsr) {
        limit = 12;
    } else if (eightShort) {
        limit = 7;
    } else {
        limit = (samplingFrequencyIndex >= 0 && samplingFrequencyIndex <= 4) ? 12 : 20;
    }
    int count = 0;

    if (!eightShort) {
        const int32_t nFilt = static_cast<int32_t>(aacd::bitsRead(br, 2));
        pNumFilt[0] = nFilt;
        if (nFilt == 0) return;
        const int32_t res = 3 + static_cast<int32_t>(aacd::bitsRead(br, 1));
        pCoefRes[0] = res;
        for (int32_t f = 0; f < nFilt; ++f) {
            pLength[f] = static_cast<int32_t>(aacd::bitsRead(br, 6));
            int32_t order = static_cast<int32_t>(aacd::bitsRead(br, 5));
            if (order > limit) order = limit;
            pOrder[f] = order;
            if (order == 0) continue;
            pDirection[f] = static_cast<int32_t>(aacd::bitsRead(br, 1));
            const int compress = static_cast<int>(aacd::bitsRead(br, 1));
            readCoefs(br, pCoef, &count, order, res - compress);
        }
        return;
    }

    const int32_t windows = numWindows < 0 ? 0 : (numWindows > aacd::kShortWindows ? aacd::kShortWindows : numWindows);
    for (int32_t w = 0; w < windows; ++w) {
        pNumFilt[w] = static_cast<int32_t>(aacd::bitsRead(br, 1));
        if (!pNumFilt[w]) continue;
        const int32_t res = 3 + static_cast<int32_t>(aacd::bitsRead(br, 1));
        pCoefRes[w] = res;
        pLength[w] = static_cast<int32_t>(aacd::bitsRead(br, 4));
        int32_t order = static_cast<int32_t>(aacd::bitsRead(br, 3));
        if (order > limit) order = limit;
        pOrder[w] = order;
        if (order == 0) continue;
        pDirection[w] = static_cast<int32_t>(aacd::bitsRead(br, 1));
        const int compress = static_cast<int>(aacd::bitsRead(br, 1));
        readCoefs(br, pCoef, &count, order, res - compress);
    }
}
