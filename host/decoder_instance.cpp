// SPDX-License-Identifier: BSD-2-Clause
#include "host/decoder_instance.h"

namespace host {

// Gives one decoder its memory and runs its frame calls. open() asks the library for a memory
// table, backs each non-empty row with a zeroed chunk owned here, and only then initialises;
// decode() and presentMask() work on the same setup record, so they need a successful open()
// first.
bool DecoderInstance::open(int pcmBits, std::string &error, bool sbrMode) {
    setup_ = AACD_Setup{};
    link_.reset();
    int status = api_.query(api_.context, &setup_);
    if (status != 0) {
        error = "decoder memory query failed with status " + std::to_string(status);
        return false;
    }
    // The clamp keeps the row index within 0 to 8 entries: a count of 12 gives 8 chunks, a
    // negative one none.
    const int rows = setup_.numMemRows < 0 ? 0 : (setup_.numMemRows > 8 ? 8 : setup_.numMemRows);
    chunks_.assign(static_cast<size_t>(rows), {});
    for (int r = 0; r < rows; ++r) {
        AACD_MemRequest &row = setup_.memTable[r];
        if (row.size <= 0) continue;
        chunks_[static_cast<size_t>(r)].assign(static_cast<size_t>(row.size), 0);
        row.base = chunks_[static_cast<size_t>(r)].data();
    }
    setup_.pcmBits = static_cast<uint8_t>(pcmBits);
    status = api_.init(api_.context, &setup_);
    if (status != 0) {
        error = "decoder initialisation failed with status " + std::to_string(status);
        return false;
    }
    setup_.header = &header_;
    setup_.checkFrameLength = 1;
    if (sbrMode) {
        link_ = std::make_unique<SbrLinkBuffers>();
        link_->attach(setup_);
    }
    return true;
}

int DecoderInstance::decode(const uint8_t *input, bool lost, int32_t *output) {
    setup_.header = &header_;
    setup_.checkFrameLength = 1;
    // Written on every call, so one lost frame does not mark the next.
    setup_.frameLost = lost ? 1 : 0;
    return api_.decode(api_.context, &setup_, &report_, output, input, nullptr);
}

// A null entry counts as absent; entries 1 and 2 present give 0b110 = 6.
uint32_t DecoderInstance::presentMask() const {
    uint32_t mask = 0;
    for (int i = 0; i < 6; ++i) {
        const int32_t *present = setup_.channelEntries[i][0];
        if (present != nullptr && *present != 0) mask |= 1u << i;
    }
    return mask;
}

} // namespace host
