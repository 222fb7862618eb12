#include "host/output_assembler.h"

#include <algorithm>

namespace host {

namespace {

constexpr size_t kFrameSamples = 1024;

std::vector<int> indicesOfMask(uint32_t mask) {
    std::vector<int> v;
    for (int i = 0; i < 6; ++i)
        if (mask & (1u << i)) v.push_back(i);
    return v;
}

int popcount6(uint32_t mask) { return static_cast<int>(indicesOfMask(mask).size()); }

} // namespace

bool OutputAssembler::frame(const int32_t *samples, int numChannels, uint32_t presentMask) {
    if (numChannels <= 0) return silence();
    if (popcount6(presentMask) != numChannels) {
        // Entries and count disagree: trust the count, in index order.
        presentMask = (1u << std::min(numChannels, 6)) - 1;
    }
    if (!haveLayout_) {
        haveLayout_ = true;
        layoutMask_ = presentMask;
        result_.channelIndices = indicesOfMask(presentMask);
        result_.channels = numChannels;
        const uint32_t pending = pendingSilent_;
        pendingSilent_ = 0;
        for (uint32_t i = 0; i < pending; ++i)
            if (!silence()) return false;
    }
    if (presentMask == layoutMask_) return emit(samples);
    ++result_.layoutChangedFrames;
    const std::vector<int> from = indicesOfMask(presentMask);
    const size_t outCh = result_.channelIndices.size();
    remap_.assign(kFrameSamples * outCh, 0);
    for (size_t k = 0; k < outCh; ++k) {
        const auto it = std::find(from.begin(), from.end(), result_.channelIndices[k]);
        if (it == from.end()) continue;
        const size_t src = static_cast<size_t>(it - from.begin());
        for (size_t s = 0; s < kFrameSamples; ++s)
            remap_[s * outCh + k] = samples[s * from.size() + src];
    }
    return emit(remap_.data());
}

bool OutputAssembler::silence() {
    if (!haveLayout_) {
        ++pendingSilent_;
        return true;
    }
    remap_.assign(kFrameSamples * result_.channelIndices.size(), 0);
    return emit(remap_.data());
}

bool OutputAssembler::emit(const int32_t *samples) {
    if (sink_) return sink_(samples, kFrameSamples, result_);
    result_.pcm.insert(result_.pcm.end(), samples, samples + kFrameSamples * result_.channelIndices.size());
    return true;
}

} // namespace host
