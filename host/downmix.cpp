// SPDX-License-Identifier: BSD-2-Clause
#include "host/downmix.h"

#include <algorithm>

namespace host {

namespace {

// Mixes interleaved multichannel PCM down to stereo in fixed point. stereoMixFor() picks the gains
// once per layout, and downmixToStereo() applies them frame by frame, summing Q30 products in 64
// bits and rounding only at the end, so no precision is lost between channels.
constexpr int kQ = 30;
constexpr int64_t kHalf = int64_t{1} << (kQ - 1);
constexpr int32_t kUnity = int32_t{1} << kQ;
constexpr int32_t kMinus3dB = 759250125;  // 1/sqrt(2)

enum ChannelIndex { kC = 0, kL = 1, kR = 2, kLs = 3, kRs = 4, kLfe = 5, kChannelIndices = 6 };

// Matrix mixdown gains by matrix_mixdown_idx (A = 1/sqrt(2), 1/2,
// 1/(2 sqrt(2)), 0) and pseudo_surround_enable, normalised so that full-scale
// inputs cannot overflow:
//   g = 1 / (1 + 1/sqrt(2) + A)   (2A with pseudo surround)
//   front = g, centre = g / sqrt(2), surround = g * A.
constexpr StereoMix kMatrixMix[4][2] = {
    {{444758426, 314491699, 314491699, false}, {344002443, 243246460, 243246460, true}},
    {{486492921, 344002443, 243246460, false}, {396638149, 280465525, 198319075, true}},
    {{521066908, 368449944, 184224972, false}, {444758426, 314491699, 157245850, true}},
    {{628983398, 444758426, 0, false}, {628983398, 444758426, 0, true}},
};

// The LFE is dropped before the comparison, which also depends on the indices being in ascending
// order.
bool isThreeTwo(const std::vector<int> &indices) {
    std::vector<int> main;
    for (int i : indices)
        if (i != kLfe) main.push_back(i);
    return main == std::vector<int>{kC, kL, kR, kLs, kRs};
}

// For 16 bits, hi is 32767 and the range -32768 to 32767.
int32_t saturate(int64_t v, int bits) {
    const int64_t hi = (int64_t{1} << (bits - 1)) - 1;
    return static_cast<int32_t>(std::clamp(v, -hi - 1, hi));
}

int64_t mulQ30(int32_t gain, int32_t sample) { return static_cast<int64_t>(gain) * sample; }

// Adding half before the shift rounds to nearest with ties upwards: a sum worth 1.5 gives 2, one
// worth -1.5 gives -1.
int32_t roundQ30(int64_t sum, int bits) { return saturate((sum + kHalf) >> kQ, bits); }

} // namespace

StereoMix stereoMixFor(const std::vector<int> &channelIndices, const AACD_Mixdown &matrixMixdown) {
    if (matrixMixdown.present && isThreeTwo(channelIndices)) {
        // The mask keeps the row within the four of kMatrixMix whatever the field holds.
        const size_t idx = static_cast<size_t>(matrixMixdown.elementNumber) & 3;
        return kMatrixMix[idx][matrixMixdown.pseudoSurround ? 1 : 0];
    }
    // These gains are not normalised: L, C and Ls at full scale add up to about 2.41, so loud
    // passages rely on the saturation in roundQ30().
    return StereoMix{kUnity, kMinus3dB, kMinus3dB, false};
}

bool downmixApplies(const std::vector<int> &channelIndices) { return channelIndices.size() > 2; }

void downmixToStereo(const int32_t *in, size_t sampleFrames, const std::vector<int> &channelIndices,
                     const StereoMix &mix, int bits, int32_t *out) {
    // Position of each channel index in an input frame, or -1.
    int at[kChannelIndices];
    // Absent channels stay at -1 and read as 0 below, so one formula serves every layout.
    std::fill(at, at + kChannelIndices, -1);
    for (size_t k = 0; k < channelIndices.size(); ++k)
        if (channelIndices[k] >= 0 && channelIndices[k] < kChannelIndices) at[channelIndices[k]] = static_cast<int>(k);
    const size_t ch = channelIndices.size();
    // Ls without Rs is a single back channel. It is tested before pseudoSurround, so it reaches
    // both sides in phase.
    const bool singleBack = at[kLs] >= 0 && at[kRs] < 0;
    for (size_t s = 0; s < sampleFrames; ++s, in += ch) {
        auto get = [&](int index) { return at[index] >= 0 ? in[at[index]] : 0; };
        const int64_t centre = mulQ30(mix.centre, get(kC));
        int64_t left = mulQ30(mix.front, get(kL)) + centre;
        int64_t right = mulQ30(mix.front, get(kR)) + centre;
        if (singleBack) {
            const int64_t back = mulQ30(mix.surround, get(kLs));
            left += back;
            right += back;
        } else if (mix.pseudoSurround) {
            const int64_t back = mulQ30(mix.surround, get(kLs)) + mulQ30(mix.surround, get(kRs));
            left -= back;
            right += back;
        } else {
            left += mulQ30(mix.surround, get(kLs));
            right += mulQ30(mix.surround, get(kRs));
        }
        out[2 * s] = roundQ30(left, bits);
        out[2 * s + 1] = roundQ30(right, bits);
    }
}

} // namespace host
