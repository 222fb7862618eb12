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
// Conversion and permutation in one pass (SSSE3): `group` frames fill
// `vectors` whole vectors of converted samples (eight 16-bit words or four
// 32-bit words before packing to 24 bits); output vector j is the OR of byte
// shuffles of the input vectors its words come from, sources[j] of them
// starting at input vector first[j].
struct ShufflePlan {
    size_t channels = 0, group = 0, vectors = 0;
    size_t first[kMaxChannels] = {}, sources[kMaxChannels] = {};
    alignas(16) int8_t control[kMaxChannels][kMaxChannels][16];  // [output][input]
};

ShufflePlan planShuffle(size_t ch, const int *order, size_t wordBytes) {
    const size_t perVector = 16 / wordBytes;
    ShufflePlan plan;
    plan.channels = ch;
    plan.group = perVector;
    while (plan.group % 2 == 0 && (plan.group / 2 * ch) % perVector == 0) plan.group /= 2;
    plan.vectors = plan.group * ch / perVector;
    std::memset(plan.control, -1, sizeof plan.control);  // -1: a zero byte
    size_t last[kMaxChannels] = {};
    for (size_t j = 0; j < plan.vectors; ++j) plan.first[j] = plan.vectors;
    for (size_t w = 0; w < perVector * plan.vectors; ++w) {
        const size_t src = w / ch * ch + static_cast<size_t>(order[w % ch]);
        const size_t j = w / perVector, i = src / perVector;
        for (size_t b = 0; b < wordBytes; ++b) {
            const size_t to = wordBytes * (w % perVector) + b, from = wordBytes * (src % perVector) + b;
            plan.control[j][i][to] = static_cast<int8_t>(from);
        }
        plan.first[j] = std::min(plan.first[j], i);
        last[j] = std::max(last[j], i);
    }
    for (size_t j = 0; j < plan.vectors; ++j) plan.sources[j] = last[j] + 1 - plan.first[j];
    return plan;
}

// One input vector: eight samples saturated to 16 bits, or four samples.
template <int Bits>
inline __m128i inputVector(const int32_t *in) {
    if constexpr (Bits == 16)
        return _mm_packs_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in)),
                               _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 4)));
    else
        return _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
}

// One output vector to its bytes: 16 as they are, or four samples clamped to
// 24 bits in their low 12 bytes (the 16-byte store's last four bytes are
// rewritten by the next store or lie in the group after).
template <int Bits>
__attribute__((target("ssse3"))) inline void storeVector(__m128i o, uint8_t *out) {
    if constexpr (Bits == 24) {
        const __m128i hi = _mm_set1_epi32(0x7FFFFF), lo = _mm_set1_epi32(-0x800000);
        const __m128i above = _mm_cmpgt_epi32(o, hi), below = _mm_cmpgt_epi32(lo, o);
        o = _mm_or_si128(_mm_andnot_si128(_mm_or_si128(above, below), o),
                         _mm_or_si128(_mm_and_si128(above, hi), _mm_and_si128(below, lo)));
        o = _mm_shuffle_epi8(o, _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), o);
}

// Groups of frames that fit `frames` whole, and for 24 bits leave the four
// bytes after them that the group's last store writes.
template <int Bits>
size_t wholeGroups(size_t frames, const ShufflePlan &plan) {
    if constexpr (Bits == 16) {
        return frames / plan.group;
    } else {
        const size_t total = frames * plan.channels * 3;  // bytes of output
        return total >= 4 ? (total - 4) / (plan.vectors * 12) : 0;
    }
}

// Whole groups of frames, as long as the last store stays inside the output
// of `frames` frames; returns the frames packed. N = plan.vectors; the
// controls stay in registers, and every pair of vectors is shuffled (pairs
// outside sources give zeros).
template <int Bits, size_t N>
__attribute__((target("ssse3"))) size_t packPermuteFixed(const int32_t *in, size_t frames, const ShufflePlan &plan,
                                                          uint8_t *out) {
    constexpr size_t samples = Bits == 16 ? 8 : 4, bytes = Bits == 16 ? 16 : 12;
    __m128i c[N][N];
    for (size_t j = 0; j < N; ++j)
        for (size_t i = 0; i < N; ++i) c[j][i] = _mm_load_si128(reinterpret_cast<const __m128i *>(plan.control[j][i]));
    const size_t groups = wholeGroups<Bits>(frames, plan);
    for (size_t g = 0; g < groups; ++g, in += samples * N, out += bytes * N) {
        __m128i x[N];
        for (size_t i = 0; i < N; ++i) x[i] = inputVector<Bits>(in + samples * i);
        for (size_t j = 0; j < N; ++j) {
            __m128i o = _mm_shuffle_epi8(x[0], c[j][0]);
            for (size_t i = 1; i < N; ++i) o = _mm_or_si128(o, _mm_shuffle_epi8(x[i], c[j][i]));
            storeVector<Bits>(o, out + bytes * j);
        }
    }
    return groups * plan.group;
}

// The same for any N, shuffling only the input vectors each output draws on.
template <int Bits>
__attribute__((target("ssse3"))) size_t packPermuteAny(const int32_t *in, size_t frames, const ShufflePlan &plan,
                                                        uint8_t *out) {
    constexpr size_t samples = Bits == 16 ? 8 : 4, bytes = Bits == 16 ? 16 : 12;
    const size_t n = plan.vectors;
    const size_t groups = wholeGroups<Bits>(frames, plan);
    __m128i x[kMaxChannels];
    for (size_t g = 0; g < groups; ++g, in += samples * n, out += bytes * n) {
        for (size_t i = 0; i < n; ++i) x[i] = inputVector<Bits>(in + samples * i);
        for (size_t j = 0; j < n; ++j) {
            __m128i o = _mm_setzero_si128();
            for (size_t i = plan.first[j]; i < plan.first[j] + plan.sources[j]; ++i)
                o = _mm_or_si128(o, _mm_shuffle_epi8(x[i], _mm_load_si128(reinterpret_cast<const __m128i *>(
                                                              plan.control[j][i]))));
            storeVector<Bits>(o, out + bytes * j);
        }
    }
    return groups * plan.group;
}

template <int Bits>
size_t packPermute(const int32_t *in, size_t frames, const ShufflePlan &plan, uint8_t *out) {
    switch (plan.vectors) {
    case 1: return packPermuteFixed<Bits, 1>(in, frames, plan, out);  // 16 bits: 2, 4 or 8 channels
    case 3: return packPermuteFixed<Bits, 3>(in, frames, plan, out);  // 3 or 6 channels
    default: return packPermuteAny<Bits>(in, frames, plan, out);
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
    size_t done = 0;
#if defined(__SSE2__) && !defined(__ARM_NEON)
    if (ch > 0 && __builtin_cpu_supports("ssse3"))
        done = bits == 16 ? packPermute<16>(samples, sampleFrames, planShuffle(ch, order, 2), out)
                          : packPermute<24>(samples, sampleFrames, planShuffle(ch, order, 4), out);
#endif
    if (bits == 16) {
        // Narrow a block of frames in decoder order, then permute its words.
        uint8_t block[kBlockFrames * 2 * kMaxChannels];
        for (size_t s0 = done; s0 < sampleFrames; s0 += kBlockFrames) {
            const size_t n = std::min(kBlockFrames, sampleFrames - s0);
            narrow16(samples + s0 * ch, n * ch, block);
            permute16(block, n, ch, order, out + 2 * s0 * ch);
        }
        return;
    }
    samples += done * ch;
    out += 3 * done * ch;
    for (size_t s = done; s < sampleFrames; ++s, samples += ch) {
        for (size_t k = 0; k < ch; ++k, out += 3) {
            const uint32_t v = static_cast<uint32_t>(clampTo(samples[order[k]], 24));
            out[0] = static_cast<uint8_t>(v);
            out[1] = static_cast<uint8_t>(v >> 8);
            out[2] = static_cast<uint8_t>(v >> 16);
        }
    }
}

} // namespace host
