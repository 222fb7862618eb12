// SPDX-License-Identifier: BSD-2-Clause
#include "host/pcm_pack.h"

#include <algorithm>
#include <cstring>

// The SSSE3 shuffles only where the CPU is asked at run time: x86-64, not
// wasm, whose SSE2 headers stop at SSE2 and have no CPU to ask.
#if defined(__SSE2__) && defined(__x86_64__)
#define AACD_PCM_SSSE3 1
#endif

#if defined(__ARM_NEON)
#include <arm_neon.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(AACD_PCM_SSSE3)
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

#if defined(AACD_PCM_SSSE3)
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

#if defined(__ARM_NEON)
// Conversion and permutation in one pass with table lookups: `group` frames
// fill `units` whole table registers of converted samples (16 bytes on
// AArch64, 8 on 32-bit ARM; 16-bit words, or 32-bit words clamped to 24 bits
// before packing). Output register j picks its bytes from the four input
// registers from first[j] on (index[0][j]), and where its frames reach
// further, from the four after them (index[1][j], `twoLookups`). 24-bit
// output registers hold three bytes of each word in their first three
// quarters; the store's last quarter is rewritten by the next store or lies
// in the bytes after the group.
#if defined(__aarch64__)
using TableReg = uint8x16_t;
constexpr size_t kUnitBytes = 16;
#else
using TableReg = uint8x8_t;
constexpr size_t kUnitBytes = 8;
#endif
constexpr size_t kTableRegs = 4;  // registers one lookup reads

struct TablePlan {
    size_t channels = 0, group = 0, units = 0;
    bool twoLookups = false;
    size_t first[kMaxChannels] = {};
    alignas(16) uint8_t index[2][kMaxChannels][kUnitBytes];
};

// False where an output register draws on more than eight input registers
// (not for any channel count up to kMaxChannels).
bool planTables(size_t ch, const int *order, int bits, TablePlan &plan) {
    const size_t wordBytes = bits == 16 ? 2 : 4, outBytes = bits == 16 ? 2 : 3;
    const size_t perUnit = kUnitBytes / wordBytes;
    plan.channels = ch;
    plan.group = perUnit;
    while (plan.group % 2 == 0 && (plan.group / 2 * ch) % perUnit == 0) plan.group /= 2;
    plan.units = plan.group * ch / perUnit;
    std::memset(plan.index, 0xFF, sizeof plan.index);  // out of range: a zero byte
    for (size_t j = 0; j < plan.units; ++j) {
        // The frames output register j covers, and the input registers they lie in.
        const size_t w0 = j * perUnit, w1 = w0 + perUnit - 1;
        const size_t firstWord = w0 / ch * ch, lastWord = w1 / ch * ch + ch - 1;
        // With at most four input registers every lookup reads all of them.
        plan.first[j] = plan.units <= kTableRegs ? 0 : firstWord / perUnit;
        if (lastWord / perUnit >= plan.first[j] + 2 * kTableRegs) return false;
        for (size_t w = w0; w <= w1; ++w) {
            const size_t src = w / ch * ch + static_cast<size_t>(order[w % ch]);
            const size_t reg = src / perUnit - plan.first[j], lookup = reg / kTableRegs;
            plan.twoLookups = plan.twoLookups || lookup > 0;
            for (size_t b = 0; b < outBytes; ++b)
                plan.index[lookup][j][outBytes * (w - w0) + b] =
                    static_cast<uint8_t>(kUnitBytes * (reg % kTableRegs) + wordBytes * (src % perUnit) + b);
        }
    }
    return true;
}

// One input register of converted samples.
template <int Bits>
inline TableReg tableInput(const int32_t *in) {
#if defined(__aarch64__)
    if constexpr (Bits == 16)
        return vreinterpretq_u8_s16(vcombine_s16(vqmovn_s32(vld1q_s32(in)), vqmovn_s32(vld1q_s32(in + 4))));
    else
        return vreinterpretq_u8_s32(vminq_s32(vmaxq_s32(vld1q_s32(in), vdupq_n_s32(-0x800000)), vdupq_n_s32(0x7FFFFF)));
#else
    if constexpr (Bits == 16)
        return vreinterpret_u8_s16(vqmovn_s32(vld1q_s32(in)));
    else
        return vreinterpret_u8_s32(vmin_s32(vmax_s32(vld1_s32(in), vdup_n_s32(-0x800000)), vdup_n_s32(0x7FFFFF)));
#endif
}

#if defined(__aarch64__)
inline TableReg loadIndex(const uint8_t *p) { return vld1q_u8(p); }
inline void storeReg(uint8_t *out, TableReg v) { vst1q_u8(out, v); }
inline TableReg lookup4(const TableReg *t, TableReg idx) { return vqtbl4q_u8(uint8x16x4_t{{t[0], t[1], t[2], t[3]}}, idx); }
inline TableReg lookupMore4(TableReg r, const TableReg *t, TableReg idx) {
    return vqtbx4q_u8(r, uint8x16x4_t{{t[0], t[1], t[2], t[3]}}, idx);
}
// All N (at most four) input registers as one table.
template <size_t N> inline TableReg lookupAll(const TableReg *t, TableReg idx) {
    if constexpr (N == 1) return vqtbl1q_u8(t[0], idx);
    else if constexpr (N == 2) return vqtbl2q_u8(uint8x16x2_t{{t[0], t[1]}}, idx);
    else if constexpr (N == 3) return vqtbl3q_u8(uint8x16x3_t{{t[0], t[1], t[2]}}, idx);
    else return lookup4(t, idx);
}
#else
inline TableReg loadIndex(const uint8_t *p) { return vld1_u8(p); }
inline void storeReg(uint8_t *out, TableReg v) { vst1_u8(out, v); }
inline TableReg lookup4(const TableReg *t, TableReg idx) { return vtbl4_u8(uint8x8x4_t{{t[0], t[1], t[2], t[3]}}, idx); }
inline TableReg lookupMore4(TableReg r, const TableReg *t, TableReg idx) {
    return vtbx4_u8(r, uint8x8x4_t{{t[0], t[1], t[2], t[3]}}, idx);
}
template <size_t N> inline TableReg lookupAll(const TableReg *t, TableReg idx) {
    if constexpr (N == 1) return vtbl1_u8(t[0], idx);
    else if constexpr (N == 2) return vtbl2_u8(uint8x8x2_t{{t[0], t[1]}}, idx);
    else if constexpr (N == 3) return vtbl3_u8(uint8x8x3_t{{t[0], t[1], t[2]}}, idx);
    else return lookup4(t, idx);
}
#endif

// 32-bit ARM's vector loads and stores take no offset, only a
// post-increment: the empty asm keeps GCC from folding a pointer that walks
// back into offsets from one base, an add per access. (AArch64 has the
// offsets, and the walk costs it more.)
template <typename T> inline void keepWalking(T *&p) {
#if defined(__aarch64__)
    (void)p;
#else
    asm("" : "+r"(p));
#endif
}

// Groups of frames that fit `frames` whole, and for 24 bits leave the bytes
// after them that the group's last store writes.
template <int Bits>
size_t wholeTableGroups(size_t frames, const TablePlan &plan) {
    if constexpr (Bits == 16) {
        return frames / plan.group;
    } else {
        const size_t total = frames * plan.channels * 3, written = kUnitBytes / 4 * 3;
        const size_t spare = kUnitBytes - written;
        return total >= spare ? (total - spare) / (plan.units * written) : 0;
    }
}

// Whole groups with N (at most four) input registers, all of them the table
// of every lookup; the indices stay in registers. Returns the frames packed.
template <int Bits, size_t N>
size_t tablePackFew(const int32_t *in, size_t frames, const TablePlan &plan, uint8_t *out) {
    constexpr size_t samples = Bits == 16 ? kUnitBytes / 2 : kUnitBytes / 4;
    constexpr size_t bytes = Bits == 16 ? kUnitBytes : kUnitBytes / 4 * 3;
    TableReg idx[N];
    for (size_t j = 0; j < N; ++j) idx[j] = loadIndex(plan.index[0][j]);
    const size_t groups = wholeTableGroups<Bits>(frames, plan);
    // in and out move past each register they read or write.
    auto group = [&]() {
        TableReg x[N];
        for (size_t i = 0; i < N; ++i) {
            x[i] = tableInput<Bits>(in);
            in += samples;
            keepWalking(in);
        }
        for (size_t j = 0; j < N; ++j) {
            storeReg(out, lookupAll<N>(x, idx[j]));
            out += bytes;
            keepWalking(out);
        }
    };
    // Two groups per step (the loop's own instructions spread over more
    // samples), then the last one.
    size_t g = 0;
    for (; g + 2 <= groups; g += 2) {
        group();
        group();
    }
    if (g < groups) group();
    return groups * plan.group;
}

// Any number of input registers: they go through a buffer padded with zero
// registers, from which each output's four (or eight) are read.
template <int Bits>
size_t tablePackAny(const int32_t *in, size_t frames, const TablePlan &plan, uint8_t *out) {
    constexpr size_t samples = Bits == 16 ? kUnitBytes / 2 : kUnitBytes / 4;
    constexpr size_t bytes = Bits == 16 ? kUnitBytes : kUnitBytes / 4 * 3;
    const size_t n = plan.units;
    TableReg x[kMaxChannels + 2 * kTableRegs];
    for (TableReg &r : x) r = loadIndex(plan.index[0][0]);  // any value: read, never picked
    const size_t groups = wholeTableGroups<Bits>(frames, plan);
    for (size_t g = 0; g < groups; ++g, in += samples * n, out += bytes * n) {
        for (size_t i = 0; i < n; ++i) x[i] = tableInput<Bits>(in + samples * i);
        for (size_t j = 0; j < n; ++j) {
            const TableReg *t = x + plan.first[j];
            TableReg r = lookup4(t, loadIndex(plan.index[0][j]));
            if (plan.twoLookups) r = lookupMore4(r, t + kTableRegs, loadIndex(plan.index[1][j]));
            storeReg(out + bytes * j, r);
        }
    }
    return groups * plan.group;
}

template <int Bits>
size_t tablePack(const int32_t *in, size_t frames, size_t ch, const int *order, uint8_t *out) {
    TablePlan plan;
    if (ch == 0 || !planTables(ch, order, Bits, plan)) return 0;
    switch (plan.units) {
    case 1: return tablePackFew<Bits, 1>(in, frames, plan, out);
    case 2: return tablePackFew<Bits, 2>(in, frames, plan, out);
    case 3: return tablePackFew<Bits, 3>(in, frames, plan, out);  // 3 or 6 channels
    case 4: return tablePackFew<Bits, 4>(in, frames, plan, out);
    default: return tablePackAny<Bits>(in, frames, plan, out);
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
#if defined(AACD_PCM_SSSE3)
    if (ch > 0 && __builtin_cpu_supports("ssse3"))
        done = bits == 16 ? packPermute<16>(samples, sampleFrames, planShuffle(ch, order, 2), out)
                          : packPermute<24>(samples, sampleFrames, planShuffle(ch, order, 4), out);
#elif defined(__ARM_NEON)
    done = bits == 16 ? tablePack<16>(samples, sampleFrames, ch, order, out)
                      : tablePack<24>(samples, sampleFrames, ch, order, out);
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
