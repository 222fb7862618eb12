// SPDX-License-Identifier: BSD-2-Clause
// A vector inverse MDCT against the scalar one, bit for bit: output words
// (and the guard words after them) and the new overlap. The spectrum array is
// work space and is not compared.
#ifndef AACD_TEST_IMDCT_PAIR_H
#define AACD_TEST_IMDCT_PAIR_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "common/omx/ac/api/omxAC_aac.h"
#include "filterbank/filterbank.h"
#include "support/scalar_references.h"

struct AlignedDelete {
    void operator()(int32_t *p) const { ::operator delete[](p, std::align_val_t(32)); }
};
using Aligned = std::unique_ptr<int32_t[], AlignedDelete>;
inline Aligned alignedWords(size_t n) { return Aligned(new (std::align_val_t(32)) int32_t[n]); }

// One channel run through a vector inverse MDCT and the scalar one side by
// side.
struct ImdctPair {
    using Fn = int (*)(int32_t *, int32_t *, int32_t *, int32_t, int32_t, int32_t, int32_t, int32_t,
                       const void *const *);
    Fn fast;
    int stride;
    std::vector<int32_t> ovFast = std::vector<int32_t>(1024), ovRef = std::vector<int32_t>(1024);
    std::vector<int32_t> outFast, outRef;
    Aligned specFast = alignedWords(1024), specRef = alignedWords(1024);

    ImdctPair(Fn f, int s) : fast(f), stride(s), outFast(1023 * s + 1 + 8, 0x3c3c3c3c), outRef(1023 * s + 1 + 8, 0x3c3c3c3c) {}

    // Runs one frame through both; fails at the first differing word.
    void run(const std::vector<int32_t> &x, int seq, int shape, int prevShape, int bits) {
        std::copy(x.begin(), x.end(), specFast.get());
        std::copy(x.begin(), x.end(), specRef.get());
        ASSERT_EQ(fast(specFast.get(), outFast.data(), ovFast.data(), seq, shape, prevShape, stride, bits,
                       armACAAC_IMDCT_Tables),
                  0);
        aacd::armACAAC_MDCTInv_scalar(specRef.get(), outRef.data(), ovRef.data(), seq, shape, prevShape, stride, bits,
                                      armACAAC_IMDCT_Tables);
        for (size_t i = 0; i < outRef.size(); ++i) ASSERT_EQ(outFast[i], outRef[i]) << "output word " << i;
        for (int p = 0; p < 1024; ++p) ASSERT_EQ(ovFast[p], ovRef[p]) << "overlap " << p;
    }
};

#endif
