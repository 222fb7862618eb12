// The heavy loops of parametric stereo on four-lane vectors, four bands per
// step: the all-pass chain of the decorrelator and the stereo mixing. Each
// lane computes exactly the arm_fixed.h primitives the comments name, so
// every path gives the plain path's bits. Built once per kernel path
// (sbr/sbr_kernel_sources.h); the SBR kernel table holds each copy.
#include "common/omx/sp/api/arm_vec4.h"
#include "sbr/ps_stages.h"
#include "sbr/ps_tables.h"

AACD_KERNEL_BEGIN

void psAllpass(const int32_t *inRe, const int32_t *inIm, int32_t *const *linkRe, int32_t *const *linkIm,
               int32_t *outRe, int32_t *outIm) {
    using namespace vec4;
    using namespace sbr;
    for (int k = 0; k < kPsAllpassLanes; k += 4) {
        v4 xr, xi;
        cmulQ31(load(inRe + k), load(inIm + k), load(kPsPhiFract[0] + k), load(kPsPhiFract[1] + k), xr, xi);
        for (int m = 0; m < kPsAllpassLinks; ++m) {
            // y = Q w(n - d) - a x, w(n) = x + a y. The products a x never reach -2^31 (a < 0.66),
            // so negating them is exact and the sum is armSatSub.
            v4 dr, di;
            cmulQ31(load(linkRe[m] + k), load(linkIm[m] + k), load(kPsLinkFract[m][0] + k),
                    load(kPsLinkFract[m][1] + k), dr, di);
            const v4 a = load(kPsLinkGain[m] + k);
            const v4 yr = satAdd(dr, neg(mulQ31(a, xr))), yi = satAdd(di, neg(mulQ31(a, xi)));
            store(linkRe[m] + k, satAdd(xr, mulQ31(a, yr)));
            store(linkIm[m] + k, satAdd(xi, mulQ31(a, yi)));
            xr = yr;
            xi = yi;
        }
        store(outRe + k, xr);
        store(outIm + k, xi);
    }
}

void psMix(const int32_t (*h)[sbr::kPsMixLanes], const int32_t *sRe, const int32_t *sIm, const int32_t *dRe,
           const int32_t *dIm, int lanes, int32_t *lRe, int32_t *lIm, int32_t *rRe, int32_t *rIm) {
    using namespace vec4;
    using namespace sbr;
    // Q30 matrix entries are Q31 halves: each product rounded alone, the sum doubled with saturation.
    auto mix = [](v4 h1, v4 s, v4 h2, v4 d) {
        const v4 half = satAdd(mulQ31(h1, s), mulQ31(h2, d));
        return satAdd(half, half);
    };
    for (int k = 0; k < lanes; k += 4) {
        const v4 h11 = load(h[0] + k), h12 = load(h[1] + k), h21 = load(h[2] + k), h22 = load(h[3] + k);
        const v4 sr = load(sRe + k), si = load(sIm + k), dr = load(dRe + k), di = load(dIm + k);
        store(lRe + k, mix(h11, sr, h21, dr));
        store(lIm + k, mix(h11, si, h21, di));
        store(rRe + k, mix(h12, sr, h22, dr));
        store(rIm + k, mix(h12, si, h22, di));
    }
}

AACD_KERNEL_END
