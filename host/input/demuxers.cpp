// SPDX-License-Identifier: BSD-2-Clause
// The list of containers and the choice among them.
#include "host/input/demuxer.h"

#include "host/input/foreign_format.h"

namespace host {

namespace {

// In the order they are probed.
const Demuxer *const kDemuxers[] = {&kMp4Demuxer, &kTsDemuxer, &kLoasDemuxer, &kAdifDemuxer, &kAdtsDemuxer};

const Demuxer *probeAll(const uint8_t *data, size_t size, bool afterId3) {
    for (const Demuxer *d : kDemuxers)
        if ((!afterId3 || d->afterId3) && d->probe(data, size)) return d;
    return nullptr;
}

} // namespace

// More tags than this in a row are taken as something else than tags.
constexpr int kMaxLeadingId3Tags = 16;

const Demuxer *identifyInput(ByteSource &src, uint64_t &start, std::string &error) {
    start = 0;
    size_t size = src.fill(0, ByteSource::kWindowBytes);
    if (size == 0) {
        error = src.failed() ? src.error() : "empty input";
        return nullptr;
    }
    if (const Demuxer *d = probeAll(src.at(0), size, false)) return d;
    // Leading ID3 tags are metadata, not damage; taggers may write several.
    int tags = 0;
    for (size_t tag; tags < kMaxLeadingId3Tags && (tag = id3TagBytes(src.at(start), size)) > 0; ++tags) {
        start += tag;
        size = src.fill(start, ByteSource::kWindowBytes);
        if (size == 0) {
            error = "the input holds ";
            error += tags == 0 ? "an ID3 tag and nothing after it"
                               : std::to_string(tags + 1) + " ID3 tags and nothing after them";
            return nullptr;
        }
    }
    if (tags > 0) {
        if (const Demuxer *d = probeAll(src.at(start), size, true)) return d;
    }
    const std::string foreign = foreignFormatName(src.at(start), size);
    if (!foreign.empty()) {
        error = "the input is " + foreign + ": not supported (aacdec reads AAC as ADTS, ADIF, LOAS/LATM, MP4 or MPEG-TS)";
        return nullptr;
    }
    // No sync at the start: the ADTS reader hunts for it.
    return &kAdtsDemuxer;
}

} // namespace host
