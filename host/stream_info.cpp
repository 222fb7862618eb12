#include "host/stream_info.h"

#include "host/input/demuxer.h"

namespace host {

bool printStreamInfo(ByteSource &src, std::ostream &out, std::string &error, bool checkCrc, unsigned track) {
    uint64_t start = 0;
    const Demuxer *d = identifyInput(src, start, error);
    if (d == nullptr) return false;
    InputOptions options;
    options.crcCheck = checkCrc;
    options.track = track;
    return d->describe(src, start, options, out, error);
}

} // namespace host
