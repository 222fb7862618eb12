// The list of containers and the choice among them.
#include "host/input/demuxer.h"

#include "host/input/foreign_format.h"

namespace host {

namespace {

// In the order they are probed.
const Demuxer *const kDemuxers[] = {&kMp4Demuxer, &kAdifDemuxer, &kAdtsDemuxer};

const Demuxer *probeAll(const uint8_t *data, size_t size, bool afterId3) {
    for (const Demuxer *d : kDemuxers)
        if ((!afterId3 || d->afterId3) && d->probe(data, size)) return d;
    return nullptr;
}

} // namespace

const Demuxer *identifyInput(ByteSource &src, uint64_t &start, std::string &error) {
    start = 0;
    size_t size = src.fill(0, ByteSource::kWindowBytes);
    if (size == 0) {
        error = src.failed() ? src.error() : "empty input";
        return nullptr;
    }
    if (const Demuxer *d = probeAll(src.at(0), size, false)) return d;
    // A leading ID3 tag is metadata, not damage.
    start = id3TagBytes(src.at(0), size);
    if (start > 0) {
        size = src.fill(start, ByteSource::kWindowBytes);
        if (size == 0) {
            error = "the input holds an ID3 tag and nothing after it";
            return nullptr;
        }
        if (const Demuxer *d = probeAll(src.at(start), size, true)) return d;
    }
    const std::string foreign = foreignFormatName(src.at(start), size);
    if (!foreign.empty()) {
        error = "the input is " + foreign + ": not supported (aacdec reads AAC as ADTS, ADIF or MP4)";
        return nullptr;
    }
    // No sync at the start: the ADTS reader hunts for it.
    return &kAdtsDemuxer;
}

} // namespace host
