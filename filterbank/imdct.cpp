// SPDX-License-Identifier: BSD-2-Clause
// Inverse MDCT of one channel and frame: pre-twiddle, complex FFT,
// post-twiddle, windowing, overlap-add and conversion to output samples.
// Four values per vector lane step; the scalar version in tests/support/imdct_reference.cpp
// defines the results, bit for bit. Compiled once per kernel path.
#include <cstdint>
#include <type_traits>

#include "common/omx/ac/api/omxAC_aac.h"
#include "common/omx/sp/api/armSP_FFT.h"
#include "common/omx/sp/api/arm_fixed.h"
#include "common/omx/sp/api/arm_vec4.h"
#if defined(AACD_KERNEL_AVX2)
#include "common/omx/sp/api/arm_vec8.h"
#endif
#include "filterbank/filterbank.h"

AACD_KERNEL_BEGIN

namespace {

using namespace vec4;

#if defined(AACD_VEC4_NEON)
// One run of eight words, in bytes: the step of the pointers that walk runs.
constexpr intptr_t kRunBytes = 8 * sizeof(int32_t);
#endif

// The twiddle tables and the short window half hold no -2^31, so their
// products never saturate (checked entry by entry in the tests).

// Z[k] = (c*a - s*b, c*b + s*a) with a = X[2k], b = X[L - 1 - 2k], each
// product rounded alone, sums wrapping. In place from both ends: four k from
// the start and the four mirrored k from the end per step, whose words are
// exactly the two runs of eight words read.
void preTwiddle(int32_t *X, const int32_t *tw, int L) {
#if defined(AACD_KERNEL_AVX2)
    // Eight k per step; both runs in cload's lane order, whose reverse pairs
    // each k with its mirror.
    using namespace vec8;
    for (int k = 0; k < L / 4; k += 8) {
        const int e = L - 16 - 2 * k;
        const cv8 lo = vec8::cload(X + 2 * k), hi = vec8::cload(X + e);
        const v8 aLo = lo.re, bHi = reverse(lo.im), aHi = hi.re, bLo = reverse(hi.im);
        const cv8 wLo = vec8::cload(tw + 2 * k), wHi = vec8::cload(tw + e);
        vec8::cstore(X + 2 * k, {mulQ31SubNoSat(wLo.re, aLo, wLo.im, bLo), mulQ31AddNoSat(wLo.re, bLo, wLo.im, aLo)});
        vec8::cstore(X + e, {mulQ31SubNoSat(wHi.re, aHi, wHi.im, bHi), mulQ31AddNoSat(wHi.re, bHi, wHi.im, aHi)});
    }
#elif defined(AACD_VEC4_NEON)
    // As below, each run a pointer of its own (the stores post-indexed by
    // store2Next and store2Step); the last step moves no load pointer, so
    // the twiddles' pointer that walks down never points below its table.
    int32_t *xUp = X, *xDown = X + L - 8;
    const int32_t *twUp = tw, *twDown = tw + L - 8;
    auto step = [&](auto lastStep) {
        constexpr int kRun = decltype(lastStep)::value ? 0 : 8; // words the loads step
        v4 aLo, bHi, aHi, bLo, c, s;
        load2(xUp, aLo, bHi);
        load2(xDown, aHi, bLo);
        bLo = reverse(bLo);
        bHi = reverse(bHi);
        load2(twUp, c, s);
        twUp += kRun;
        store2Next(xUp, mulQ31SubNoSat(c, aLo, s, bLo), mulQ31AddNoSat(c, bLo, s, aLo));
        load2(twDown, c, s);
        twDown -= kRun;
        store2Step(xDown, -kRunBytes, mulQ31SubNoSat(c, aHi, s, bHi), mulQ31AddNoSat(c, bHi, s, aHi));
    };
    for (int k = 0; k < L / 4 - 4; k += 4) step(std::false_type{});
    step(std::true_type{});
#else
    for (int k = 0; k < L / 4; k += 4) {
        const int e = L - 8 - 2 * k; // first word of the mirrored run
        v4 aLo, bHi, aHi, bLo;
        load2(X + 2 * k, aLo, bHi); // a of k..k+3; b of the mirrored k, descending
        load2(X + e, aHi, bLo);     // a of the mirrored k; b of k..k+3, descending
        bLo = reverse(bLo);
        bHi = reverse(bHi);
        v4 c, s;
        load2(tw + 2 * k, c, s);
        store2(X + 2 * k, mulQ31SubNoSat(c, aLo, s, bLo), mulQ31AddNoSat(c, bLo, s, aLo));
        load2(tw + e, c, s);
        store2(X + e, mulQ31SubNoSat(c, aHi, s, bHi), mulQ31AddNoSat(c, bHi, s, aHi));
    }
#endif
}

// U[n] = (c*Y.re - s*Y.im, c*Y.im + s*Y.re) for four consecutive n from
// word 2n, each product rounded alone.
inline cv4 postTwiddle(const int32_t *Y, const int32_t *tw, int n) {
    v4 yr, yi, c, s;
    load2(Y + 2 * n, yr, yi);
    load2(tw + 2 * n, c, s);
    return {mulQ31SubNoSat(c, yr, s, yi), mulQ31AddNoSat(c, yi, s, yr)};
}

// Eight consecutive positions p..p+7 of the rising-half source f and the
// falling-half source g, split as the load2 of a run would split them: even
// positions p + 2t and odd ones p + 2t + 1. The odd ones of g come reversed
// (gOddRev[u] belongs to position p + 7 - 2u): their users multiply them by a
// window half read backwards, so one reverse of the product replaces one of
// each operand.
struct Run8 {
    v4 fEven, fOdd, gEven, gOddRev;
};

// Post-twiddles and unfolds the FFT result Y (L/2 complex values) from the
// middle outward: U[j..j+3] and U[h-4-j..h-1-j] (h = L/2) give the eight
// positions from h + 2j upward (above) and the eight below h - 2j (below).
template <typename Emit> inline void unfold(const int32_t *Y, const int32_t *tw, int L, Emit &&emit) {
    const int h = L / 2;
    for (int j = 0; j < h / 2; j += 4) {
        const cv4 u0 = postTwiddle(Y, tw, j);         // U[j + t]
        const cv4 u1 = postTwiddle(Y, tw, h - 4 - j); // U[h - 4 - j + t]
        // Position h + 2(j + t): f = -U[j+t].im, g = U[j+t].re;
        // h + 2(j + t) + 1: f = U[h-1-j-t].re, g = -U[h-1-j-t].im.
        const v4 minusU1im = neg(u1.im);
        emit(h + 2 * j, Run8{neg(u0.im), reverse(u1.re), u0.re, minusU1im});
        // Position h - 8 - 2j + 2t: f = -U[h-4-j+t].re, g = -U[h-4-j+t].im;
        // the odd one after it: f = U[j+3-t].im, g = U[j+3-t].re.
        emit(h - 8 - 2 * j, Run8{neg(u1.re), reverse(u0.im), minusU1im, u0.re});
    }
}

#if defined(AACD_KERNEL_AVX2)
// unfold on eight lanes: U[j..j+7] and U[h-8-j..h-1-j] per step, in cload's
// lane order, give the sixteen positions from h + 2j upward and the sixteen
// below h - 2j; emit(p, f, g) takes eight consecutive positions from p.
template <typename Emit> inline void unfold8(const int32_t *Y, const int32_t *tw, int L, Emit &&emit) {
    using namespace vec8;
    const int h = L / 2;
    auto post = [&](int n) {
        const cv8 y = vec8::cload(Y + 2 * n), w = vec8::cload(tw + 2 * n);
        return cv8{mulQ31SubNoSat(w.re, y.re, w.im, y.im), mulQ31AddNoSat(w.re, y.im, w.im, y.re)};
    };
    for (int j = 0; j < h / 2; j += 8) {
        const cv8 u0 = post(j);         // U[j + t]
        const cv8 u1 = post(h - 8 - j); // U[h - 8 - j + t]
        const v8 u1re = reverse(u1.re), u1im = reverse(u1.im); // U[h - 1 - j - t]
        const v8 u0re = reverse(u0.re), u0im = reverse(u0.im); // U[j + 7 - t]
        v8 f0, f1, g0, g1;
        zip(neg(u0.im), u1re, f0, f1);
        zip(u0.re, neg(u1im), g0, g1);
        emit(h + 2 * j, f0, g0);
        emit(h + 2 * j + 8, f1, g1);
        zip(neg(u1.re), u0im, f0, f1);
        zip(neg(u1.im), u0re, g0, g1);
        emit(h - 16 - 2 * j, f0, g0);
        emit(h - 8 - 2 * j, f1, g1);
    }
}
#endif

struct OutputFormat {
    v4 hi, lo; // clamp limits
    int sh;    // shift from the internal scale to output steps
};

// One channel's output samples from position p on: consecutive words, or
// every stride-th word of interleaved output. The loops are built once for
// each, so the stride is not tested per store.
struct ContiguousOut {
    int32_t *out;
#if defined(AACD_VEC4_NEON)
    // A position to write runs of eight from, moving past each: upward from
    // p, or (Down) downward from the run that ends at p.
    template <bool Down> struct Cursor {
        int32_t *o;
        void put2(v4 even, v4 odd) {
            if constexpr (Down)
                store2Step(o, -kRunBytes, even, odd);
            else
                store2Next(o, even, odd);
        }
    };
    template <bool Down> Cursor<Down> cursor(int p) const { return {out + (Down ? p - 8 : p)}; }
#endif
    void put(int p, v4 v) const { store(out + p, v); }
    // Positions p + 2t from even, p + 2t + 1 from odd.
    void put2(int p, v4 even, v4 odd) const { store2(out + p, even, odd); }
#if defined(AACD_KERNEL_AVX2)
    void put(int p, vec8::v8 v) const { vec8::store(out + p, v); }
#endif
};
struct StridedOut {
    int32_t *out;
    int32_t stride;
#if defined(AACD_VEC4_NEON)
    template <bool Down> struct Cursor {
        int32_t *o;
        intptr_t step; // bytes from one position to the next, negative downward
        void put2(v4 even, v4 odd) { putLanes<Down>(o, step, even, odd); }
    };
    template <bool Down> Cursor<Down> cursor(int p) const {
        const intptr_t bytes = intptr_t(stride) * intptr_t(sizeof(int32_t));
        return Down ? Cursor<Down>{out + (p - 1) * stride, -bytes} : Cursor<Down>{out + p * stride, bytes};
    }
#endif
    void put(int p, v4 v) const {
        alignas(16) int32_t t[4];
        store(t, v);
        for (int k = 0; k < 4; ++k) out[(p + k) * stride] = t[k];
    }
    void put2(int p, v4 even, v4 odd) const {
#if defined(AACD_VEC4_NEON)
        int32_t *o = out + p * stride;
        putLanes<false>(o, intptr_t(stride) * intptr_t(sizeof(int32_t)), even, odd);
#else
        alignas(16) int32_t t[8];
        store2(t, even, odd);
        for (int k = 0; k < 8; ++k) out[(p + k) * stride] = t[k];
#endif
    }
#if defined(AACD_VEC4_NEON)
    // Positions 2t from even and 2t + 1 from odd, step bytes apart from o,
    // which ends past them; with Down the same from the last position, o at
    // position 7 and step negative.
    template <bool Down> static void putLanes(int32_t *&o, intptr_t step, v4 even, v4 odd) {
        // Post-indexed lane stores, one instruction each (compiled from
        // intrinsics, each lane keeps an address register of its own).
        auto lane = [&](v4 v, auto k) {
            constexpr int kLane = decltype(k)::value;
#if defined(__aarch64__)
            asm volatile("st1 {%2.s}[%3], [%0], %4" : "+r"(o), "=m"(*o) : "w"(v), "i"(kLane), "r"(step));
#else
            // %e and %f: the low and high halves of the register.
            if constexpr (kLane < 2)
                asm volatile("vst1.32 {%e2[%3]}, [%0], %4" : "+r"(o), "=m"(*o) : "w"(v), "i"(kLane), "r"(step));
            else
                asm volatile("vst1.32 {%f2[%3]}, [%0], %4" : "+r"(o), "=m"(*o) : "w"(v), "i"(kLane - 2), "r"(step));
#endif
        };
        using L0 = std::integral_constant<int, 0>;
        using L1 = std::integral_constant<int, 1>;
        using L2 = std::integral_constant<int, 2>;
        using L3 = std::integral_constant<int, 3>;
        if constexpr (Down) {
            lane(odd, L3{}), lane(even, L3{}), lane(odd, L2{}), lane(even, L2{});
            lane(odd, L1{}), lane(even, L1{}), lane(odd, L0{}), lane(even, L0{});
        } else {
            lane(even, L0{}), lane(odd, L0{}), lane(even, L1{}), lane(odd, L1{});
            lane(even, L2{}), lane(odd, L2{}), lane(even, L3{}), lane(odd, L3{});
        }
    }
#endif
#if defined(AACD_KERNEL_AVX2)
    void put(int p, vec8::v8 v) const {
        alignas(32) int32_t t[8];
        vec8::store(t, v);
        for (int k = 0; k < 8; ++k) out[(p + k) * stride] = t[k];
    }
#endif
};

inline v4 clampOut(v4 v, const OutputFormat &fmt) { return min(max(v, fmt.lo), fmt.hi); }

// Output samples from the internal scale: rounded shift and clamp. For
// 16-bit output (shift 14, limits of exactly 16 bits) NEON has both in one
// saturating rounding narrow.
#if defined(AACD_VEC4_NEON)
constexpr bool kNarrowOutput = true;
#else
constexpr bool kNarrowOutput = false;  // one long-block copy less (and it stays inlined)
#endif
template <bool Narrow16> inline v4 toOutput(v4 v, const OutputFormat &fmt) {
#if defined(AACD_VEC4_NEON)
    if constexpr (Narrow16)
        return vmovl_s16(vqrshrn_n_s32(v, 14));
#endif
    return clampOut(roundShiftRight(v, fmt.sh), fmt);
}

// Window products: only the start and stop windows read the ones of the
// table (-2^31), the one factor whose products can saturate; the long halves
// hold no -2^31 (checked in the tests).
template <bool Ones> inline v4 mulWindow(v4 f, v4 w) { return Ones ? mulQ31(f, w) : mulQ31NoSat(f, w); }
#if defined(AACD_KERNEL_AVX2)
template <bool Ones> inline vec8::v8 mulWindow(vec8::v8 f, vec8::v8 w) {
    return Ones ? vec8::mulQ31(f, w) : vec8::mulQ31NoSat(f, w);
}
#endif

template <bool Ones, bool Narrow16, typename Out>
void longBlock(int32_t *X, int32_t *work, const Out &out, int32_t *overlap, int32_t seq, const int32_t *Wp,
               const int32_t *Wc, const OutputFormat &fmt, const void *const *tables) {
    const int32_t *tw = static_cast<const int32_t *>(tables[kImdctPreTwiddleLong]);
    preTwiddle(X, tw, 1024);
    armSP_FFT_CToC_SC32_512(X, work, static_cast<const int32_t *>(tables[kImdctFFTLong]));
    const int32_t *Wr = seq == kLongStop ? Wp + kWinStopOffset : Wp;
    // Wf[1023 - p], read backwards.
    const int32_t *Wf = seq == kLongStart ? Wc + kWinStopOffset : Wc;
#if defined(AACD_KERNEL_AVX2)
    // The eight positions of a run at once.
    const vec8::v8 lo = vec8::twice(fmt.lo), hi = vec8::twice(fmt.hi);
    const vec8::RoundShift toOutput(fmt.sh); // sh is 6 or 14
    unfold8(X, tw, 1024, [&](int p, vec8::v8 f, vec8::v8 g) {
        const vec8::v8 y = mulWindow<Ones>(f, vec8::load(Wr + p));
        const vec8::v8 v = toOutput(vec8::halvingAddRound(y, vec8::load(overlap + p)));
        const vec8::v8 c = vec8::min(vec8::max(v, lo), hi);
        out.put(p, c);
        vec8::store(overlap + p, mulWindow<Ones>(g, vec8::reverse(vec8::load(Wf + 1016 - p))));
    });
#elif defined(AACD_VEC4_NEON)
    // unfold with longBlock's emit, each stream of loads and stores walking a
    // pointer of its own: loads that step past their run (post-indexed, as
    // the compiler forms and schedules them) and stores by store2Next and
    // store2Step. The last step leaves the loads' pointers where they are,
    // so none that walks down ever points below its array.
    constexpr int h = 512;
    const int32_t *yUp = X, *twUp = tw, *yDown = X + 2 * (h - 4), *twDown = tw + 2 * (h - 4);
    // Runs from h upward and from h - 8 downward.
    const int32_t *wrUp = Wr + h, *wrDown = Wr + h - 8, *wfUp = Wf + 1016 - h, *wfDown = Wf + 1024 - h;
    int32_t *ovUp = overlap + h, *ovDown = overlap + h - 8;
    auto oUp = out.template cursor<false>(h);
    auto oDown = out.template cursor<true>(h);
    // A copy in registers: the stores might alias the caller's, which would
    // then be reloaded on every step.
    const OutputFormat format = fmt;
    auto output = [&](v4 f, v4 w, v4 ov) {
        return toOutput<Narrow16>(halvingAddRound(mulWindow<Ones>(f, w), ov), format);
    };
    // The falling half's products: Wf[1023 - q] for the even q = p + 2t are the
    // odd words of the run from 1016 - p, reversed; for the odd
    // q = p + 7 - 2u its even words.
    auto falling = [](Run8 r, v4 wEven, v4 wOdd, v4 &even, v4 &odd) {
        even = mulWindow<Ones>(r.gEven, reverse(wOdd));
        odd = reverse(mulWindow<Ones>(r.gOddRev, wEven));
    };
    auto twiddled = [](const int32_t *y, const int32_t *w) {
        v4 yr, yi, c, s;
        load2(y, yr, yi);
        load2(w, c, s);
        return cv4{mulQ31SubNoSat(c, yr, s, yi), mulQ31AddNoSat(c, yi, s, yr)};
    };
    auto runs = [&](auto lastStep) {
        constexpr int kRun = decltype(lastStep)::value ? 0 : 8; // words the loads step
        const cv4 u0 = twiddled(yUp, twUp), u1 = twiddled(yDown, twDown); // as in unfold
        yUp += kRun, twUp += kRun, yDown -= kRun, twDown -= kRun;
        const v4 minusU1im = neg(u1.im);
        v4 wEven, wOdd, ovEven, ovOdd, even, odd;
        // The runs from h + 2j upward and below h - 2j, the rising halves of
        // both first: then u0.im and u1.re are spent (fewer registers live).
        const Run8 up = {neg(u0.im), reverse(u1.re), u0.re, minusU1im};
        const Run8 down = {neg(u1.re), reverse(u0.im), minusU1im, u0.re};
        load2(wrUp, wEven, wOdd);
        load2(ovUp, ovEven, ovOdd);
        wrUp += kRun;
        oUp.put2(output(up.fEven, wEven, ovEven), output(up.fOdd, wOdd, ovOdd));
        load2(wrDown, wEven, wOdd);
        load2(ovDown, ovEven, ovOdd);
        wrDown -= kRun;
        oDown.put2(output(down.fEven, wEven, ovEven), output(down.fOdd, wOdd, ovOdd));
        load2(wfUp, wEven, wOdd);
        wfUp -= kRun;
        falling(up, wEven, wOdd, even, odd);
        store2Next(ovUp, even, odd);
        load2(wfDown, wEven, wOdd);
        wfDown += kRun;
        falling(down, wEven, wOdd, even, odd);
        store2Step(ovDown, -kRunBytes, even, odd);
    };
    for (int j = 0; j < h / 2 - 4; j += 4) runs(std::false_type{});
    runs(std::true_type{});
#else
    auto output = [&](v4 f, v4 w, v4 ov) {
        return toOutput<Narrow16>(halvingAddRound(mulWindow<Ones>(f, w), ov), fmt);
    };
    unfold(X, tw, 1024, [&](int p, const Run8 &r) {
        v4 wEven, wOdd, ovEven, ovOdd;
        load2(Wr + p, wEven, wOdd);
        load2(overlap + p, ovEven, ovOdd);
        out.put2(p, output(r.fEven, wEven, ovEven), output(r.fOdd, wOdd, ovOdd));
        // Wf[1023 - q]: for q = p + 2t the odd words of the run from
        // 1016 - p, reversed; for the odd q = p + 7 - 2u its even words.
        load2(Wf + 1016 - p, wEven, wOdd);
        store2(overlap + p, mulWindow<Ones>(r.gEven, reverse(wOdd)), reverse(mulWindow<Ones>(r.gOddRev, wEven)));
    });
#endif
}

template <typename Out>
void eightShort(int32_t *X, int32_t *work, const Out &out, int32_t *overlap, const int32_t *Wp, const int32_t *Wc,
                const OutputFormat &fmt, const void *const *tables) {
    const int32_t *tw = static_cast<const int32_t *>(tables[kImdctPreTwiddleShort]);
    const int32_t *fftTw = static_cast<const int32_t *>(tables[kImdctFFTShort]);
    int32_t *R = work + 896; // running overlap between short windows
    for (int p = 0; p < 128; p += 4) store(R + p, dup(0));
    const int32_t *Vs = Wc + kWinShortOffset; // read backwards
    for (int w = 0; w < 8; ++w) {
        int32_t *Xw = X + 128 * w;
        preTwiddle(Xw, tw, 128);
        armSP_FFT_CToC_SC32_64(Xw, work, fftTw);
        const int32_t *Ws = (w == 0 ? Wp : Wc) + kWinShortOffset;
        // F[448 + 128w + p] goes to Xw[p]; the window's coefficients are spent.
#if defined(AACD_KERNEL_AVX2)
        unfold8(work, tw, 128, [&](int p, vec8::v8 f, vec8::v8 g) {
            using namespace vec8;
            vec8::store(Xw + p, satAdd(satShiftLeft3(mulQ31NoSat(f, vec8::load(Ws + p))), vec8::load(R + p)));
            vec8::store(R + p, satShiftLeft3(mulQ31NoSat(g, reverse(vec8::load(Vs + 120 - p)))));
        });
#else
        auto rising = [](v4 f, v4 w, v4 r) { return satAdd(satShiftLeft3(mulQ31NoSat(f, w)), r); };
        auto falling = [](v4 g, v4 w) { return satShiftLeft3(mulQ31NoSat(g, w)); };
        unfold(work, tw, 128, [&](int p, const Run8 &r) {
            v4 wEven, wOdd, rEven, rOdd;
            load2(Ws + p, wEven, wOdd);
            load2(R + p, rEven, rOdd);
            store2(Xw + p, rising(r.fEven, wEven, rEven), rising(r.fOdd, wOdd, rOdd));
            // Vs[127 - q], split as in longBlock.
            load2(Vs + 120 - p, wEven, wOdd);
            store2(R + p, falling(r.gEven, reverse(wOdd)), reverse(falling(r.gOddRev, wEven)));
        });
#endif
    }
    // X[i] holds F[448 + i] for i = 0..1023; R holds F[1472..1599].
    const int sh1 = fmt.sh + 1;
    for (int p = 0; p < 448; p += 4) {
        out.put(p, clampOut(roundShiftRight(load(overlap + p), sh1), fmt));
        store(overlap + p, load(X + 576 + p));
    }
    for (int p = 448; p < 576; p += 4) {
        const v4 v = halvingAddRound(load(overlap + p), load(X + p - 448));
        out.put(p, clampOut(roundShiftRight(v, fmt.sh), fmt));
        store(overlap + p, load(R + p - 448));
    }
    for (int p = 576; p < 1024; p += 4) {
        const v4 v = add(load(overlap + p), load(X + p - 448));
        out.put(p, clampOut(roundShiftRight(v, sh1), fmt));
        store(overlap + p, dup(0));
    }
}

} // namespace

// This path's entry of the kernel table (kernels/kernel_table.cpp).
int mdctInv(int32_t *pSrcSpectralCoefs, int32_t *pDstPcmAudioOut, int32_t *pSrcDstOverlapAddBuf,
            int32_t windowSequence, int32_t windowShape, int32_t prevWindowShape, int32_t pcmOutStride,
            int32_t pcmBits, const void *const *pTables) {
    alignas(32) int32_t work[1024]; // the FFT's second buffer, 4096 bytes
    const ImdctFrame f = imdctFrame(windowShape, prevWindowShape, pcmBits, pTables);
    const OutputFormat fmt = {vec4::load(f.limits), vec4::load(f.limits + 4), f.sh};
    auto synthesise = [&](const auto &out) {
        if (windowSequence == kEightShort) {
            eightShort(pSrcSpectralCoefs, work, out, pSrcDstOverlapAddBuf, f.Wp, f.Wc, fmt, pTables);
        } else if (windowSequence == kOnlyLong) {
            if constexpr (kNarrowOutput) {
                if (pcmBits == 16) {
                    longBlock<false, true>(pSrcSpectralCoefs, work, out, pSrcDstOverlapAddBuf, windowSequence, f.Wp,
                                           f.Wc, fmt, pTables);
                    return;
                }
            }
            longBlock<false, false>(pSrcSpectralCoefs, work, out, pSrcDstOverlapAddBuf, windowSequence, f.Wp, f.Wc,
                                    fmt, pTables);
        } else {
            longBlock<true, false>(pSrcSpectralCoefs, work, out, pSrcDstOverlapAddBuf, windowSequence, f.Wp, f.Wc,
                                   fmt, pTables);
        }
    };
    if (pcmOutStride == 1) {
        synthesise(ContiguousOut{pDstPcmAudioOut});
    } else {
        synthesise(StridedOut{pDstPcmAudioOut, pcmOutStride});
    }
    return 0;
}

AACD_KERNEL_END
