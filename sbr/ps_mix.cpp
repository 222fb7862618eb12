// Stereo mixing: per parameter band, the rotation that gives left and right
// their level difference (IID) and coherence (ICC) from the mono signal s
// and its decorrelated version d.
#include "common/omx/sp/api/arm_fixed.h"
#include "sbr/ps_stages.h"
#include "sbr/ps_tables.h"

namespace aacd::sbr {

namespace {

constexpr int kIidOffsetDefault = 7;  // table row of IID index 0
constexpr int kIidOffsetFine = 15;

int32_t mixQ30(int32_t h1, int32_t s, int32_t h2, int32_t d) {
    return sat32((static_cast<int64_t>(h1) * s + static_cast<int64_t>(h2) * d + (1 << 29)) >> 30);
}

} // namespace

void envelopeMatrices(const PsFrameParams &frame, int envelope, int32_t (*h)[4]) {
    for (int b = 0; b < kPsParBands; ++b) {
        const int iid = frame.iid[envelope][b], icc = frame.icc[envelope][b];
        const int32_t *m = frame.fineIid ? kPsMixFine[iid + kIidOffsetFine][icc] : kPsMixDefault[iid + kIidOffsetDefault][icc];
        for (int j = 0; j < 4; ++j) h[b][j] = m[j];
    }
}

void mixSlot(const int32_t (*h)[4], const int32_t *sRe, const int32_t *sIm, const int32_t *dRe, const int32_t *dIm,
             int32_t *lRe, int32_t *lIm, int32_t *rRe, int32_t *rIm) {
    for (int k = 0; k < kPsBands; ++k) {
        const int32_t *m = h[kPsBandToPar[k]];
        lRe[k] = mixQ30(m[0], sRe[k], m[2], dRe[k]);
        lIm[k] = mixQ30(m[0], sIm[k], m[2], dIm[k]);
        rRe[k] = mixQ30(m[1], sRe[k], m[3], dRe[k]);
        rIm[k] = mixQ30(m[1], sIm[k], m[3], dIm[k]);
    }
}

} // namespace aacd::sbr
