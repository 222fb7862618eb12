// SPDX-License-Identifier: BSD-2-Clause
// The TNS filter one tap at a time, for the tests of the library's filter.
#include <cstdint>

#include "common/omx/sp/api/arm_fixed.h"
#include "spectral/spectral_tools.h"
#include "support/scalar_references.h"

namespace aacd {

void tnsFilterRef(int32_t *pSpec, const int32_t *pLpc, int32_t len, int32_t order, int32_t direction) {
    if (direction == 0) {
        for (int32_t n = 0; n < len; ++n) {
            uint64_t acc = 0;
            for (int32_t i = 1; i <= order && n - i >= 0; ++i)
                acc = wrapMac64(acc, pLpc[i - 1], pSpec[n - i]);
            pSpec[n] = wrapSub32(pSpec[n], wrapShiftLow32(acc, kTnsLpcQ));
        }
    } else {
        for (int32_t n = len - 1; n >= 0; --n) {
            uint64_t acc = 0;
            for (int32_t i = 1; i <= order && n + i < len; ++i)
                acc = wrapMac64(acc, pLpc[i - 1], pSpec[n + i]);
            pSpec[n] = wrapSub32(pSpec[n], wrapShiftLow32(acc, kTnsLpcQ));
        }
    }
}

} // namespace aacd
