// SPDX-License-Identifier: BSD-2-Clause
// Elements without audio: data_stream_element, fill_element with its
// extension_payload, and the capture of SBR payloads in SBR mode.
#include "bitstream/bit_reader.h"
#include "common/aac_constants.h"
#include "config/channel_map.h"
#include "decoder/instance.h"

using aacd::bitsRead;

namespace {

constexpr uint32_t kExtSbrData = 13;
constexpr uint32_t kExtSbrDataCrc = 14;

// Count field of a fill element: 4 bits, escaped by 8 more at 15 (0..269).
int32_t readFillCount(AACD_BitReader &br) {
    int32_t cnt = static_cast<int32_t>(bitsRead(br, 4));
    if (cnt == 15) cnt = static_cast<int32_t>(bitsRead(br, 8)) + 14;
    return cnt;
}

// The 4 bits after extension_type and the cnt - 1 bytes that follow.
void skipPayloadBody(AACD_BitReader &br, int32_t cnt) {
    bitsRead(br, 4);
    if (cnt > 1) aacd::bitsSkip(br, 8u * static_cast<uint32_t>(cnt - 1));
}

} // namespace

extern "C" int AACD_getdata(int32_t *tagOut, int32_t *countOut, void *, AACD_Instance *inst) {
    AACD_BitReader &br = inst->bits;
    const int32_t tag = static_cast<int32_t>(bitsRead(br, 4));
    const uint32_t align = bitsRead(br, 1);
    int32_t cnt = static_cast<int32_t>(bitsRead(br, 8));
    if (cnt == 255) cnt += static_cast<int32_t>(bitsRead(br, 8));
    if (tagOut) *tagOut = tag;
    if (countOut) *countOut = cnt;
    if (align == 1) aacd::bitsByteAlign(br);
    aacd::bitsSkip(br, 8u * static_cast<uint32_t>(cnt));
    return cnt;
}

extern "C" int AACD_extension_payload(int32_t cnt, void *, AACD_Instance *inst) {
    AACD_BitReader &br = inst->bits;
    bitsRead(br, 4);  // extension_type: every type is skipped the same way
    skipPayloadBody(br, cnt);
    return cnt;
}

extern "C" int AACD_getfill(void *unused, AACD_Instance *inst) {
    const int32_t total = readFillCount(inst->bits);
    int32_t cnt = total;
    // extension_payload consumes the whole count, so this runs once.
    while (cnt > 0) cnt -= AACD_extension_payload(cnt, unused, inst);
    return total;
}

extern "C" int SBRD_getfill(int32_t prevId, AACD_SbrLink *link) {
    if (link == nullptr || link->decoder == nullptr) return 0;
    AACD_Instance *inst = static_cast<AACD_Instance *>(link->decoder);
    AACD_BitReader &br = inst->bits;

    const int32_t cnt = readFillCount(br);
    if (cnt == 0) return 0;
    const uint32_t type = bitsRead(br, 4);

    AACD_SbrPayloadBuffer *buf = link->payloads;
    const bool afterChannels = prevId == aacd::kElementSce || prevId == aacd::kElementCpe;
    const bool capture = (type == kExtSbrData || type == kExtSbrDataCrc) && afterChannels &&
                         cnt <= aacd::kMaxSbrPayloadBytes && buf != nullptr && buf->count >= 0 && buf->count < 2;
    if (!capture) {
        skipPayloadBody(br, cnt);
        return cnt;
    }

    AACD_SbrPayload &entry = buf->entries[buf->count];
    entry.data[0] = static_cast<uint8_t>(bitsRead(br, 4));
    for (int32_t k = 1; k < cnt; ++k) entry.data[k] = static_cast<uint8_t>(bitsRead(br, 8));
    entry.elementId = prevId;
    entry.extensionType = static_cast<int32_t>(type);
    entry.byteCount = cnt;
    buf->count += 1;
    return cnt;
}
