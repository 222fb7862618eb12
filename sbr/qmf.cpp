// SPDX-License-Identifier: BSD-2-Clause
// Entry points of the QMF banks and the lookup of the SBR kernel tables.
#include "sbr/qmf.h"

#include "decoder/cpu_paths.h"
#include "sbr/sbr_kernels.h"

namespace aacd {
// Each path's copy of the SBR kernels (sbr/sbr_kernels_*.cpp).
namespace plain {
extern const sbr::SbrKernelTable kSbrKernels;
}
#if defined(__x86_64__)
namespace sse41 {
extern const sbr::SbrKernelTable kSbrKernels;
}
namespace avx2 {
extern const sbr::SbrKernelTable kSbrKernels;
}
#endif
} // namespace aacd

namespace aacd::sbr {

void resetAnalysis(QmfAnalysisState &state) { state = QmfAnalysisState{}; }
void resetSynthesis(QmfSynthesisState &state) { state = QmfSynthesisState{}; }

void qmfAnalysis(QmfAnalysisState &state, const int32_t *in, int slots, QmfRow *re, QmfRow *im,
                 const SbrKernelTable &kernels) {
    kernels.qmfAnalysis(state, in, slots, re, im);
}

void qmfSynthesis(QmfSynthesisState &state, const QmfRow *re, const QmfRow *im, int slots, int32_t *out,
                  int stride, int pcmBits, const SbrKernelTable &kernels) {
    kernels.qmfSynthesis(state, re, im, slots, out, stride, pcmBits);
}

const SbrKernelTable *sbrKernelTable(int32_t path) {
    switch (path) {
#if !defined(AACD_NO_PLAIN_PATH)
    case kPathPlain: return &plain::kSbrKernels;
#endif
#if defined(__x86_64__)
    case kPathSse2: return &native::kSbrKernels;
    case kPathSse41: return &sse41::kSbrKernels;
    case kPathAvx2: return &avx2::kSbrKernels;
#elif defined(__ARM_NEON)
    case kPathNeon: return &native::kSbrKernels;
#elif defined(__wasm_simd128__) && defined(__SSE2__)
    // wasm SIMD128: the SSE2 kernels through emscripten's SSE2 headers.
    case kPathSse2: return &native::kSbrKernels;
#endif
    default: return nullptr;
    }
}

} // namespace aacd::sbr
