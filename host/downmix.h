// SPDX-License-Identifier: BSD-2-Clause
// Stereo downmix of multichannel output, in integer arithmetic: Q30
// coefficients, 64-bit sums, rounded and saturated to the sample width.
#ifndef AACD_HOST_DOWNMIX_H
#define AACD_HOST_DOWNMIX_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "aacd.h"

namespace host {

// Gains of one stereo mix, Q30 (1.0 = 1 << 30):
//   L' = front * L + centre * C + surround * Ls    (S, a single back channel, to both sides)
//   R' = front * R + centre * C + surround * Rs
// With pseudoSurround the back channels go in antiphase:
//   L' = front * L + centre * C - surround * (Ls + Rs)
//   R' = front * R + centre * C + surround * (Ls + Rs)
// The LFE channel is left out.
struct StereoMix {
    int32_t front = 0;
    int32_t centre = 0;
    int32_t surround = 0;
    bool pseudoSurround = false;
};

// The mix of a layout (decoder channel indices 0 C, 1 L, 2 R, 3 Ls or S,
// 4 Rs, 5 LFE). A 3/2 layout (C L R Ls Rs, with or without LFE) whose
// program configuration signals a matrix mixdown gets that mixdown
// (matrix_mixdown_idx and pseudo_surround_enable); every other layout the
// default: centre and back channels at -3 dB added to the front pair.
StereoMix stereoMixFor(const std::vector<int> &channelIndices, const AACD_Mixdown &matrixMixdown);

// True if the layout has more than two channels (mono and stereo pass through).
bool downmixApplies(const std::vector<int> &channelIndices);

// Mixes `sampleFrames` interleaved frames of `channelIndices` (ascending)
// into `out` (2 * sampleFrames words, L R), saturated to `bits` (16 or 24).
void downmixToStereo(const int32_t *in, size_t sampleFrames, const std::vector<int> &channelIndices,
                     const StereoMix &mix, int bits, int32_t *out);

} // namespace host

#endif
