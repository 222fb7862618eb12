// SPDX-License-Identifier: BSD-2-Clause
// The heavy loops of parametric stereo on vectors, one band per lane (four
// lanes, eight on AVX2): the all-pass chain of the decorrelator and the
// stereo mixing. Each
// lane computes exactly the arm_fixed.h primitives the comments name, so
// every path gives the plain path's bits. Built once per kernel path
// (sbr/sbr_kernel_sources.h); the SBR kernel table holds each copy.
#include "common/omx/sp/api/arm_vec4.h"
#if defined(AACD_KERNEL_AVX2)
#include "common/omx/sp/api/arm_vec8.h"
#endif
#include "sbr/ps_stages.h"
#include "sbr/ps_tables.h"

AACD_KERNEL_BEGIN

namespace psk {
// Lanes per step: eight on AVX2, four elsewhere (kPsAllpassLanes and the
// mixing's lane counts are multiples of eight).
#if defined(AACD_KERNEL_AVX2)
namespace lanes = vec8;
using vec = vec8::v8;
constexpr int kStep = 8;
#else
namespace lanes = vec4;
using vec = vec4::v4;
constexpr int kStep = 4;
#endif

// Q30 matrix entries are Q31 halves: each product rounded alone, the sum doubled with saturation.
inline vec mixLanes(vec h1, vec s, vec h2, vec d) {
    using namespace lanes;
    const vec half = satAdd(mulQ31(h1, s), mulQ31(h2, d));
    return satAdd(half, half);
}
} // namespace psk

void psAllpass(const int32_t *inRe, const int32_t *inIm, int32_t *const *linkRe, int32_t *const *linkIm,
               int32_t *outRe, int32_t *outIm) {
    using namespace psk::lanes;
    using namespace sbr;
    using v = psk::vec;
    for (int k = 0; k < kPsAllpassLanes; k += psk::kStep) {
        v xr, xi;
        cmulQ31(load(inRe + k), load(inIm + k), load(kPsPhiFract[0] + k), load(kPsPhiFract[1] + k), xr, xi);
        for (int m = 0; m < kPsAllpassLinks; ++m) {
            // y = Q w(n - d) - a x, w(n) = x + a y. The products a x never reach -2^31 (a < 0.66),
            // so negating them is exact and the sum is armSatSub.
            v dr, di;
            cmulQ31(load(linkRe[m] + k), load(linkIm[m] + k), load(kPsLinkFract[m][0] + k),
                    load(kPsLinkFract[m][1] + k), dr, di);
            const v a = load(kPsLinkGain[m] + k);
            const v yr = satAdd(dr, neg(mulQ31(a, xr))), yi = satAdd(di, neg(mulQ31(a, xi)));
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
    using namespace psk::lanes;
    using v = psk::vec;
    using psk::mixLanes;
    for (int k = 0; k < lanes; k += psk::kStep) {
        const v h11 = load(h[0] + k), h12 = load(h[1] + k), h21 = load(h[2] + k), h22 = load(h[3] + k);
        const v sr = load(sRe + k), si = load(sIm + k), dr = load(dRe + k), di = load(dIm + k);
        store(lRe + k, mixLanes(h11, sr, h21, dr));
        store(lIm + k, mixLanes(h11, si, h21, di));
        store(rRe + k, mixLanes(h12, sr, h22, dr));
        store(rIm + k, mixLanes(h12, si, h22, di));
    }
}

AACD_KERNEL_END
