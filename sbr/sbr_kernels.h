// SPDX-License-Identifier: BSD-2-Clause
// The heavy loops of the SBR decoder as a table of functions, one table per
// kernel path (the paths of decoder/cpu_paths.h). Each path's copy is built
// from the same sources (sbr/sbr_kernel_sources.h), as the LC kernels are
// (kernels/kernel_table.h, whose checklist for a new path covers this table
// too), and test_checkasm holds every path to the plain one bit for bit.
// Stages add their entries at the end.
#ifndef AACD_SBR_KERNELS_H
#define AACD_SBR_KERNELS_H

#include <cstdint>

#include "common/omx/sp/api/kernel_path.h"
#include "sbr/ps_decoder.h"
#include "sbr/qmf.h"
#include "sbr/sbr_fixed.h"

namespace aacd::sbr {

// The covariance sums of a low band, in this order: X(r) X*(r) (real),
// X(r) X*(r - 1) (real, imaginary), X(r + 1) X*(r - 1) (real, imaginary).
constexpr int kCovSums = 5;

// Rows of a channel's QMF buffer: the t_HFGen look-back rows, then the frame (sbr/hf_generation.h).
constexpr int kBufferRows = kHfGenDelay + kQmfSlots;

constexpr int kNoiseTableSize = 512;  // entries of the noise table V of HF adjustment

struct SbrKernelTable {
    // qmfAnalysis and qmfSynthesis of qmf.h.
    void (*qmfAnalysis)(QmfAnalysisState &state, const int32_t *in, int slots, QmfRow *re, QmfRow *im);
    void (*qmfSynthesis)(QmfSynthesisState &state, const QmfRow *re, const QmfRow *im, int slots, int32_t *out,
                         int stride, int pcmBits);
    // Parametric stereo, one slot each: the all-pass chain and the mixing (sbr/ps_stages.h).
    void (*psAllpass)(const int32_t *inRe, const int32_t *inIm, int32_t *const *linkRe, int32_t *const *linkIm,
                      int32_t *outRe, int32_t *outIm);
    void (*psMix)(const int32_t (*start)[kPsMixLanes], const int32_t (*step)[kPsMixLanes], int32_t frac,
                  const int32_t *sRe, const int32_t *sIm, const int32_t *dRe, const int32_t *dIm, int lanes,
                  int32_t *lRe, int32_t *lIm, int32_t *rRe, int32_t *rIm);
    // HF generation: for each band k0 + x of k0..k0+bands-1 over rows 0..rows-1 (rows <= kBufferRows),
    // shifts[x] = the bits of the band's largest |re| or |im| beyond 27 (0 if none), and sums[x] = the
    // kCovSums sums over rows 1..rows-2 of its samples each rounded by that shift (half up) to at most 2^27
    // in magnitude (sbr/hf_kernels.cpp).
    void (*hfCovariance)(const QmfRow *re, const QmfRow *im, int k0, int bands, int rows, int64_t (*sums)[kCovSums],
                         int32_t *shifts);
    // HF generation: bands dst..dst+bands-1 of rows firstRow..endRow-1 predicted from bands
    // src..src+bands-1 (below dst), coefs[x] = {c0 re, c0 im, c1 re, c1 im} of band x in Q28, each
    // below 2^30 in magnitude; zero coefficients copy the band.
    void (*hfPredict)(QmfRow *re, QmfRow *im, int src, int dst, int bands, const int32_t (*coefs)[4], int firstRow,
                      int endRow);
    // Parametric stereo, one slot: the decorrelated signal times its transient gains (sbr/ps_stages.h).
    void (*psScale)(const int32_t *gains, const int32_t *xRe, const int32_t *xIm, int lanes, int32_t *outRe,
                    int32_t *outIm);
    // Parametric stereo, one frame: the hybrid analysis filters (sbr/ps_stages.h).
    void (*psHybrid)(const int32_t (*xr)[kPsHybridSpan], const int32_t (*xi)[kPsHybridSpan],
                     int32_t (*outRe)[kQmfSlots], int32_t (*outIm)[kQmfSlots]);
    // HF adjustment's energy estimation: per band m of k0..k0+bands-1 over rows firstRow..endRow-1 (at
    // most 40), shifts[m] = the bits of the band's largest |re| or |im| beyond 25 (0 if none) and
    // sums[m] = the sum of (re >> shift)^2 + (im >> shift)^2 (sbr/hf_adjust_kernels.cpp).
    void (*hfEnergies)(const QmfRow *re, const QmfRow *im, int k0, int bands, int firstRow, int endRow, uint64_t *sums,
                       int32_t *shifts);
    // HF adjustment's gains: in row firstRow + j, band k = k0 + m becomes, re and im alike,
    //   sat32(X gain[m] + V noise[m] + sinusoid), each product rounded to an integer as pfScaled does
    //   (pfMulIntSat where pfScaled does not apply), V = noiseTable[(noiseIndex + 1 + m + j bands) & 511]
    //   (Q31), the sinusoid sine[m] in the phase (sineIndex + j) & 3: +s to re, +-s to im by the parity
    //   of k, -s to re, -+s to im.
    // The gains, noise levels and sinusoids of the decoder are square roots, >= 0.
    void (*hfApplyGains)(QmfRow *re, QmfRow *im, int k0, int bands, int firstRow, int endRow, const Pf *gain,
                         const Pf *noise, const int32_t *sine, int noiseIndex, int sineIndex,
                         const int32_t (*noiseTable)[2]);
    // Parametric stereo, one slot: the energies of the mono signal's bands (sbr/ps_stages.h).
    void (*psEnergies)(const int32_t *re, const int32_t *im, int lanes, uint64_t *energies);
    // Parametric stereo, one slot: the transient detector's averages (sbr/ps_stages.h).
    void (*psDetect)(uint64_t *peak, uint64_t *powerSmooth, uint64_t *peakDiffSmooth, const uint64_t *power,
                     uint64_t *excess);
};

// The kernels of a path (a CpuPath), or null where this build has no such
// path; cpuRunsPath tells whether this CPU runs it.
const SbrKernelTable *sbrKernelTable(int32_t path);

} // namespace aacd::sbr

AACD_KERNEL_BEGIN
// This path's kernels.
extern const sbr::SbrKernelTable kSbrKernels;
AACD_KERNEL_END

#endif
