// SPDX-License-Identifier: BSD-2-Clause
// The table of this path's SBR kernels (sbr/sbr_kernels.h).
#include "sbr/ps_stages.h"
#include "sbr/sbr_kernels.h"

// Gathers one path's kernels into a constant table of function pointers, so a caller can run any
// stage through the table alone. The QMF and HF kernels are declared here by hand, and a signature
// that differs from the definition declares another overload, which fails at link time.
AACD_KERNEL_BEGIN

void sbrQmfAnalysis(sbr::QmfAnalysisState &s, const int32_t *in, int slots, sbr::QmfRow *re, sbr::QmfRow *im);
void sbrQmfSynthesis(sbr::QmfSynthesisState &s, const sbr::QmfRow *re, const sbr::QmfRow *im, int slots,
                     int32_t *out, int stride, int pcmBits);
void hfCovariance(const sbr::QmfRow *re, const sbr::QmfRow *im, int k0, int bands, int rows,
                  int64_t (*sums)[sbr::kCovSums], int32_t *shifts);
void hfPredict(sbr::QmfRow *re, sbr::QmfRow *im, int src, int dst, int bands, const int32_t (*coefs)[4],
               int firstRow, int endRow);
void hfEnergies(const sbr::QmfRow *re, const sbr::QmfRow *im, int k0, int bands, int firstRow, int endRow,
                uint64_t *sums, int32_t *shifts);
void hfApplyGains(sbr::QmfRow *re, sbr::QmfRow *im, int k0, int bands, int firstRow, int endRow, const sbr::Pf *gain,
                  const sbr::Pf *noise, const int32_t *sine, int noiseIndex, int sineIndex,
                  const int32_t (*noiseTable)[2]);

// Filled by position, so the order must follow SbrKernelTable's fields; a last entry left out
// would compile and be null. Without extern a const has internal linkage.
extern const sbr::SbrKernelTable kSbrKernels = {sbrQmfAnalysis, sbrQmfSynthesis, psAllpass, psMix,
                                           hfCovariance, hfPredict, psScale, psHybrid, hfEnergies, hfApplyGains,
                                           psEnergies, psDetect};

AACD_KERNEL_END
