// SPDX-License-Identifier: BSD-2-Clause
// PCM packing against its definition, sample by sample: every channel count
// and permutation used for WAV output and others, frame counts that end
// inside a vector step or a group of frames, values at and beyond both
// sample widths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "host/pcm_pack.h"
#include "host/output/wav.h"

TEST(PcmPack, ClampsPermutesAndPacksLittleEndian) {
    std::mt19937 rng(5);
    const int32_t edges[] = {INT32_MIN, INT32_MAX, -32769, -32768, 32767, 32768, -8388609, -8388608, 8388607, 8388608};
    // The WAV orders of the decoder's layouts, and other permutations of 2 to
    // 8 channels (the packer takes any).
    std::vector<std::vector<int>> orders;
    for (const std::vector<int> &present :
         {std::vector<int>{0}, {1, 2}, {0, 1, 2}, {0, 1, 2, 3, 4}, {0, 1, 2, 3, 4, 5}})
        orders.push_back(host::wavOrderFromDecoder(present));
    for (const std::vector<int> &order :
         {std::vector<int>{1, 0}, {2, 0, 1}, {3, 1, 0, 2}, {4, 3, 2, 1, 0}, {5, 0, 4, 1, 3, 2}, {6, 2, 0, 5, 1, 4, 3},
          {7, 6, 5, 4, 3, 2, 1, 0}, {0, 1, 2, 3, 4, 5, 6, 7}})
        orders.push_back(order);
    for (const std::vector<int> &order : orders) {
        const int ch = static_cast<int>(order.size());
        for (size_t frames : {size_t(1), size_t(3), size_t(4), size_t(8), size_t(9), size_t(37), size_t(1024),
                              size_t(1027)}) {
            std::vector<int32_t> in(frames * static_cast<size_t>(ch));
            for (size_t i = 0; i < in.size(); ++i)
                in[i] = i % 3 == 0 ? edges[rng() % 10] : static_cast<int32_t>(rng()) >> (rng() % 16);
            for (int bits : {16, 24}) {
                const int32_t hi = (1 << (bits - 1)) - 1;
                const size_t bytes = static_cast<size_t>(bits / 8);
                std::vector<uint8_t> out(in.size() * bytes, 0xA5);
                host::packPcmSamples(in.data(), frames, ch, order.data(), bits, out.data());
                for (size_t s = 0; s < frames; ++s)
                    for (int k = 0; k < ch; ++k) {
                        const int32_t want = std::clamp(in[s * size_t(ch) + size_t(order[size_t(k)])], -hi - 1, hi);
                        const uint8_t *p = &out[(s * size_t(ch) + size_t(k)) * bytes];
                        uint32_t got = 0;
                        for (size_t b = 0; b < bytes; ++b) got |= uint32_t(p[b]) << (8 * b);
                        const uint32_t mask = bits == 16 ? 0xFFFFu : 0xFFFFFFu;
                        ASSERT_EQ(got, static_cast<uint32_t>(want) & mask)
                            << ch << " channels, " << frames << " frames, " << bits << " bits, frame " << s
                            << " channel " << k;
                    }
            }
        }
    }
}
