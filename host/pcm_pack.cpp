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
// The same with one byte shuffle per frame (SSSE3): a 16-byte load and store
// from each frame's start, while both stay inside the block; each store's
// bytes past its frame are rewritten by the next frame's.
__attribute__((target("ssse3"))) void permute16Shuffle(const uint8_t *in, size_t frames, size_t ch,
                                                        const int *order, uint8_t *out) {
    alignas(16) int8_t control[16];
    std::memset(control, -1, sizeof control);  // -1: a zero byte
    for (size_t k = 0; k < ch; ++k) {
        control[2 * k] = static_cast<int8_t>(2 * order[k]);
        control[2 * k + 1] = static_cast<int8_t>(2 * order[k] + 1);
    }
    const __m128i c = _mm_load_si128(reinterpret_cast<const __m128i *>(control));
    const size_t frameBytes = 2 * ch, total = frames * frameBytes;
    size_t s = 0;
    for (; s * frameBytes + 16 <= total; ++s) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + s * frameBytes));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + s * frameBytes), _mm_shuffle_epi8(v, c));
    }
    permute16(in + s * frameBytes, frames - s, ch, order, out + s * frameBytes);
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
        // Narrow a block of frames in decoder order, then permute its words.
#if defined(__SSE2__) && !defined(__ARM_NEON)
        const bool shuffle = __builtin_cpu_supports("ssse3");
#endif
        uint8_t block[kBlockFrames * 2 * kMaxChannels];
        for (size_t s0 = 0; s0 < sampleFrames; s0 += kBlockFrames) {
            const size_t n = std::min(kBlockFrames, sampleFrames - s0);
            narrow16(samples + s0 * ch, n * ch, block);
            uint8_t *o = out + 2 * s0 * ch;
#if defined(__SSE2__) && !defined(__ARM_NEON)
            if (shuffle) {
                permute16Shuffle(block, n, ch, order, o);
                continue;
            }
#endif
            permute16(block, n, ch, order, o);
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
