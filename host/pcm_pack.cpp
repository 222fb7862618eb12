#include "host/pcm_pack.h"

#include <algorithm>
#include <cstring>

#if defined(__ARM_NEON)
#include <arm_neon.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#include <tmmintrin.h>
#endif

namespace host {

namespace {

constexpr int kMaxChannels = 8;
constexpr size_t kBlockFrames = 256;

int32_t clampTo(int32_t v, int bits) {
    const int32_t hi = bits == 24 ? 0x7FFFFF : 0x7FFF;
    return std::clamp(v, -hi - 1, hi);
}

// n samples saturated to 16 bits, little-endian, in their own order: eight
// per step with the saturating narrowing of the vector unit.
void narrow16(const int32_t *in, size_t n, uint8_t *out) {
    size_t i = 0;
#if defined(__ARM_NEON)
    for (; i + 8 <= n; i += 8) {
        const int16x8_t v = vcombine_s16(vqmovn_s32(vld1q_s32(in + i)), vqmovn_s32(vld1q_s32(in + i + 4)));
        vst1q_u8(out + 2 * i, vreinterpretq_u8_s16(v));
    }
#elif defined(__SSE2__)
    for (; i + 8 <= n; i += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i + 4));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 2 * i), _mm_packs_epi32(a, b));
    }
#endif
    for (; i < n; ++i) {
        const uint32_t v = static_cast<uint32_t>(clampTo(in[i], 16));
        out[2 * i] = static_cast<uint8_t>(v);
        out[2 * i + 1] = static_cast<uint8_t>(v >> 8);
    }
}

// Frames of 16-bit words from `in` to `out`, output word k of a frame taking
// word order[k].
void permute16(const uint8_t *in, size_t frames, size_t ch, const int *order, uint8_t *out) {
    for (size_t s = 0; s < frames; ++s, in += 2 * ch, out += 2 * ch)
        for (size_t k = 0; k < ch; ++k) std::memcpy(out + 2 * k, in + 2 * static_cast<size_t>(order[k]), 2);
}

#if defined(__SSE2__) && !defined(__ARM_NEON)
// Narrowing and permutation in one pass (SSSE3): `group` frames fill
// `vectors` whole vectors of eight words (group * ch = 8 * vectors); output
// vector j is the OR of byte shuffles of the narrowed input vectors its
// words come from, sources[j] of them starting at input vector first[j].
struct ShufflePlan {
    size_t group = 0, vectors = 0;
    size_t first[kMaxChannels] = {}, sources[kMaxChannels] = {};
    alignas(16) int8_t control[kMaxChannels][kMaxChannels][16];  // [output][input]
};

ShufflePlan planShuffle(size_t ch, const int *order) {
    ShufflePlan plan;
    plan.group = 8;
    while (plan.group % 2 == 0 && (plan.group / 2 * ch) % 8 == 0) plan.group /= 2;
    plan.vectors = plan.group * ch / 8;
    std::memset(plan.control, -1, sizeof plan.control);  // -1: a zero byte
    size_t last[kMaxChannels] = {};
    for (size_t j = 0; j < plan.vectors; ++j) plan.first[j] = plan.vectors;
    for (size_t w = 0; w < 8 * plan.vectors; ++w) {
        const size_t src = w / ch * ch + static_cast<size_t>(order[w % ch]);
        const size_t j = w / 8, i = src / 8;
        plan.control[j][i][2 * (w % 8)] = static_cast<int8_t>(2 * (src % 8));
        plan.control[j][i][2 * (w % 8) + 1] = static_cast<int8_t>(2 * (src % 8) + 1);
        plan.first[j] = std::min(plan.first[j], i);
        last[j] = std::max(last[j], i);
    }
    for (size_t j = 0; j < plan.vectors; ++j) plan.sources[j] = last[j] + 1 - plan.first[j];
    return plan;
}

// Eight samples saturated to 16 bits.
inline __m128i narrowed8(const int32_t *in) {
    return _mm_packs_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in)),
                           _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 4)));
}

// Whole groups of frames; returns the frames packed (the rest: fewer than a
// group). N = plan.vectors; the controls stay in registers, and every pair
// of vectors is shuffled (pairs outside sources give zeros).
template <size_t N>
__attribute__((target("ssse3"))) size_t narrowPermuteFixed(const int32_t *in, size_t frames, const ShufflePlan &plan,
                                                            uint8_t *out) {
    __m128i c[N][N];
    for (size_t j = 0; j < N; ++j)
        for (size_t i = 0; i < N; ++i) c[j][i] = _mm_load_si128(reinterpret_cast<const __m128i *>(plan.control[j][i]));
    const size_t groups = frames / plan.group;
    for (size_t g = 0; g < groups; ++g, in += 8 * N, out += 16 * N) {
        __m128i x[N];
        for (size_t i = 0; i < N; ++i)
            x[i] = narrowed8(in + 8 * i);
        for (size_t j = 0; j < N; ++j) {
            __m128i o = _mm_shuffle_epi8(x[0], c[j][0]);
            for (size_t i = 1; i < N; ++i) o = _mm_or_si128(o, _mm_shuffle_epi8(x[i], c[j][i]));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 16 * j), o);
        }
    }
    return groups * plan.group;
}

// The same for any N, shuffling only the input vectors each output draws on.
__attribute__((target("ssse3"))) size_t narrowPermuteAny(const int32_t *in, size_t frames, const ShufflePlan &plan,
                                                          uint8_t *out) {
    const size_t groups = frames / plan.group, n = plan.vectors;
    __m128i x[kMaxChannels];
    for (size_t g = 0; g < groups; ++g, in += 8 * n, out += 16 * n) {
        for (size_t i = 0; i < n; ++i)
            x[i] = narrowed8(in + 8 * i);
        for (size_t j = 0; j < n; ++j) {
            __m128i o = _mm_setzero_si128();
            for (size_t i = plan.first[j]; i < plan.first[j] + plan.sources[j]; ++i)
                o = _mm_or_si128(o, _mm_shuffle_epi8(x[i], _mm_load_si128(reinterpret_cast<const __m128i *>(
                                                              plan.control[j][i]))));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 16 * j), o);
        }
    }
    return groups * plan.group;
}

size_t narrowPermute16(const int32_t *in, size_t frames, const ShufflePlan &plan, uint8_t *out) {
    switch (plan.vectors) {
    case 1: return narrowPermuteFixed<1>(in, frames, plan, out);  // 2, 4 or 8 channels
    case 3: return narrowPermuteFixed<3>(in, frames, plan, out);  // 3 or 6 channels
    default: return narrowPermuteAny(in, frames, plan, out);
    }
}
#endif

} // namespace

void packPcmSamples(const int32_t *samples, size_t sampleFrames, int channels, const int *order, int bits,
                    uint8_t *out) {
    const size_t ch = static_cast<size_t>(std::clamp(channels, 0, kMaxChannels));
    bool identity = true;
    for (size_t k = 0; k < ch; ++k) identity = identity && order[k] == static_cast<int>(k);
    if (bits == 16 && identity) {
        narrow16(samples, sampleFrames * ch, out);
        return;
    }
    if (bits == 16) {
        size_t done = 0;
#if defined(__SSE2__) && !defined(__ARM_NEON)
        if (__builtin_cpu_supports("ssse3"))
            done = narrowPermute16(samples, sampleFrames, planShuffle(ch, order), out);
#endif
        // Narrow a block of frames in decoder order, then permute its words.
        uint8_t block[kBlockFrames * 2 * kMaxChannels];
        for (size_t s0 = done; s0 < sampleFrames; s0 += kBlockFrames) {
            const size_t n = std::min(kBlockFrames, sampleFrames - s0);
            narrow16(samples + s0 * ch, n * ch, block);
            permute16(block, n, ch, order, out + 2 * s0 * ch);
        }
        return;
    }
    for (size_t s = 0; s < sampleFrames; ++s, samples += ch) {
        for (size_t k = 0; k < ch; ++k, out += 3) {
            const uint32_t v = static_cast<uint32_t>(clampTo(samples[order[k]], 24));
            out[0] = static_cast<uint8_t>(v);
            out[1] = static_cast<uint8_t>(v >> 8);
            out[2] = static_cast<uint8_t>(v >> 16);
        }
    }
}

} // namespace host
