// SPDX-License-Identifier: BSD-2-Clause
// The table of this path's SBR kernels (sbr/sbr_kernels.h).
#include "sbr/ps_stages.h"
#include "sbr/sbr_kernels.h"

AACD_KERNEL_BEGIN

void sbrQmfAnalysis(sbr::QmfAnalysisState &s, const int32_t *in, int slots, sbr::QmfRow *re, sbr::QmfRow *im);
void sbrQmfSynthesis(sbr::QmfSynthesisState &s, const sbr::QmfRow *re, const sbr::QmfRow *im, int slots,
                     int32_t *out, int stride, int pcmBits);
void hfCovariance(const int32_t *xr, const int32_t *xi, int rows, int64_t *sums);
void hfPredict(sbr::QmfRow *re, sbr::QmfRow *im, int src, int dst, int bands, const int32_t (*coefs)[4],
               int firstRow, int endRow);

extern const sbr::SbrKernelTable kSbrKernels = {sbrQmfAnalysis, sbrQmfSynthesis, psAllpass, psMix,
                                           hfCovariance, hfPredict, psScale, psHybrid};

AACD_KERNEL_END
