// SPDX-License-Identifier: BSD-2-Clause
// Decoder samples to little-endian PCM bytes, converted and permuted with
// vector code: byte shuffles where the CPU has SSSE3, table lookups on NEON.
#ifndef AACD_HOST_PCM_PACK_H
#define AACD_HOST_PCM_PACK_H

#include <cstddef>
#include <cstdint>

namespace host {

// Clamps `sampleFrames` interleaved frames of `channels` (1..8) samples to
// `bits` (16 or 24) and writes them to `out`, which holds
// sampleFrames * channels * bits / 8 bytes; output channel k takes input
// channel order[k].
void packPcmSamples(const int32_t *samples, size_t sampleFrames, int channels, const int *order, int bits,
                    uint8_t *out);

} // namespace host

#endif
