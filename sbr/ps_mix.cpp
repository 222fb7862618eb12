// SPDX-License-Identifier: BSD-2-Clause
// Stereo mixing: per parameter band, the rotation that gives left and right
// their level difference (IID) and coherence (ICC) from the mono signal s
// and its decorrelated version d.
#include "common/omx/sp/api/arm_fixed.h"
#include "sbr/ps_stages.h"
#include "sbr/ps_tables.h"
#include "sbr/sbr_kernels.h"

namespace aacd::sbr {

namespace {

constexpr int kIidOffsetDefault = 7;  // table row of IID index 0
constexpr int kIidOffsetFine = 15;

} // namespace

void envelopeMatrices(const PsFrameParams &frame, int envelope, int32_t (*h)[4]) {
    for (int b = 0; b < kPsParBands; ++b) {
        const int iid = frame.iid[envelope][b], icc = frame.icc[envelope][b];
        const int32_t *m = frame.fineIid ? kPsMixFine[iid + kIidOffsetFine][icc] : kPsMixDefault[iid + kIidOffsetDefault][icc];
        for (int j = 0; j < 4; ++j) h[b][j] = m[j];
    }
}

void laneMatrices(const int32_t (*from)[4], const int32_t (*to)[4], PsLaneMatrices &lanes) {
    for (int k = 0; k < kPsMixLanes; ++k)
        for (int j = 0; j < 4; ++j) {
            const int b = k < kPsBands ? kPsBandToPar[k] : 0;
            lanes.start[j][k] = k < kPsBands ? from[b][j] : 0;
            lanes.step[j][k] = k < kPsBands ? static_cast<int32_t>(static_cast<int64_t>(to[b][j]) - from[b][j]) : 0;
        }
}

void mixSlot(const PsLaneMatrices &m, int32_t frac, const int32_t *sRe, const int32_t *sIm, const int32_t *dRe,
             const int32_t *dIm, int bands, int32_t *lRe, int32_t *lIm, int32_t *rRe, int32_t *rIm,
             const SbrKernelTable &kernels) {
    const int lanes = (bands + 7) & ~7;  // whole vectors of every path
    kernels.psMix(m.start, m.step, frac, sRe, sIm, dRe, dIm, lanes, lRe, lIm, rRe, rIm);
}

} // namespace aacd::sbr
