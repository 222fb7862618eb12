#include "host/stream_info.h"

#include <cstdio>

#include "host/input/adts_crc.h"
#include "host/input/foreign_format.h"
#include "host/input/mp4_track.h"
#include "host/input/stream.h"

namespace host {

namespace {

constexpr double kFrameSamples = 1024.0;

std::string seconds(double s) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f s", s);
    return buf;
}

long kbits(double bytes, double duration) {
    return duration > 0 ? static_cast<long>(bytes * 8.0 / duration / 1000.0 + 0.5) : 0;
}

void printLayout(const StreamPlan &plan, std::ostream &out) {
    out << "sampling rate: " << plan.sampleRate << " Hz\n";
    out << "channels:      " << plan.channels << "\n";
    out << "layout:        " << plan.layout << "\n";
}

bool adtsInfo(ByteSource &src, uint64_t start, std::ostream &out, std::string &error, bool checkCrc) {
    AdtsReader reader(src, start, checkCrc);
    AdtsFrame f;
    StreamPlan plan;
    size_t frames = 0, blocks = 0;
    size_t crcFrames = 0, crcBlocks = 0, crcFailed = 0;
    uint64_t bytes = 0;
    while (reader.next(f)) {
        if (frames == 0 && !describeAdtsFrame(src.at(f.offset), f, plan)) {
            error = plan.error;
            return false;
        }
        ++frames;
        blocks += f.blocks.size();
        bytes += static_cast<uint64_t>(f.header.frameLength);
        if (!f.header.protectionAbsent) {
            ++crcFrames;
            crcBlocks += f.blocks.size();
            if (checkCrc) {
                const AdtsCrcVerdict v = checkAdtsCrc(src.at(f.offset), f);
                for (size_t i = 0; i < f.blocks.size(); ++i) crcFailed += v.blockOk[i] ? 0 : 1;
            }
        }
    }
    const size_t size = static_cast<size_t>(src.bytesSeen());
    if (frames == 0) {
        error = reader.truncated() ? truncatedMessage(reader.truncatedOffset(), size) : "no ADTS or ADIF sync found";
        return false;
    }
    out << "format:        ADTS\n";
    out << "container:     none\n";
    printLayout(plan, out);
    const double duration = static_cast<double>(blocks) * kFrameSamples / plan.sampleRate;
    out << "frames:        " << blocks << " (" << frames << " ADTS frames)\n";
    out << "duration:      " << seconds(duration) << "\n";
    out << "bitrate:       " << kbits(static_cast<double>(bytes), duration) << " kbit/s (average)\n";
    out << "protection:    ";
    if (crcFrames == 0) {
        out << "none (no CRC words)\n";
    } else {
        out << "CRC words in " << crcFrames << " of " << frames << " ADTS frames\n";
        if (checkCrc) out << "crc check:     " << crcFailed << " of " << crcBlocks << " blocks fail\n";
    }
    if (reader.skippedBytes()) out << "skipped:       " << reader.skippedBytes() << " bytes without sync\n";
    if (reader.truncated()) {
        error = truncatedMessage(reader.truncatedOffset(), size);
        return false;
    }
    return true;
}

bool adifInfo(ByteSource &src, uint64_t start, std::ostream &out, std::string &error) {
    StreamPlan plan;
    if (!describeAdif(src.at(start), src.fill(start, ByteSource::kWindowBytes), plan)) {
        error = plan.error;
        return false;
    }
    // The length of a pipe is known once it has been read to the end.
    uint64_t end = src.seekable() ? src.size() : start;
    if (!src.seekable())
        while (src.fill(end, ByteSource::kWindowBytes) > 0) end += src.fill(end, ByteSource::kWindowBytes);
    out << "format:        ADIF\n";
    out << "container:     none\n";
    printLayout(plan, out);
    const uint32_t rate = plan.adif.bitrate;
    out << "frames:        unknown (ADIF blocks are not delimited)\n";
    if (rate > 0) {
        const double duration = static_cast<double>(end - start - plan.adif.headerBytes) * 8.0 / rate;
        out << "duration:      " << seconds(duration) << " (estimated from the bitrate)\n";
    } else {
        out << "duration:      unknown\n";
    }
    out << "bitrate:       " << (rate + 500) / 1000 << " kbit/s ("
        << (plan.adif.bitstreamType ? "variable, maximum" : "constant") << ")\n";
    return true;
}

bool mp4Info(ByteSource &src, std::ostream &out, std::string &error) {
    Mp4Track t;
    if (!readMp4Track(src, t, error)) return false;
    const AudioSpecificConfig &asc = t.asc;
    out << "format:        AAC, " << objectTypeName(asc.coreObjectType) << " (object type " << asc.coreObjectType << ")";
    if (asc.sbrSignalled) out << (asc.psSignalled ? " with SBR and PS" : " with SBR");
    out << "\n";
    out << "container:     MP4";
    if (!t.brand.empty()) out << " (brand '" << t.brand << "')";
    out << ", track " << t.trackId << "\n";
    out << "sampling rate: " << asc.samplingFrequency << " Hz";
    if (asc.rateMapped)
        out << " (explicit frequency; decoded with the tables of " << samplingRateOfIndex(asc.decoderSamplingIndex)
            << " Hz)";
    if (asc.sbrSignalled) out << " (the AAC core; " << asc.extensionSamplingFrequency << " Hz with SBR)";
    out << "\n";
    if (asc.hasProgramConfig) {
        out << "channels:      " << channelsOfConfig(asc.programConfig) << "\n";
        out << "layout:        " << layoutOfConfig(asc.programConfig) << " (program config)\n";
    } else {
        out << "channels:      " << (asc.channelConfig == 7 ? 8 : asc.channelConfig) << "\n";
        out << "layout:        " << layoutOfChannelConfig(asc.channelConfig) << "\n";
    }
    uint64_t bytes = 0;
    for (const Mp4Sample &s : t.samples) bytes += s.size;
    const double duration = static_cast<double>(t.keepSamples) / asc.samplingFrequency;
    out << "frames:        " << t.samples.size() << "\n";
    out << "duration:      " << seconds(duration) << " (" << t.keepSamples << " samples";
    if (t.hasEditList)
        out << "; edit list: " << t.skipSamples << " priming, "
            << t.samples.size() * static_cast<uint64_t>(kFrameSamples) - t.skipSamples - t.keepSamples << " padding";
    out << ")\n";
    out << "bitrate:       " << kbits(static_cast<double>(bytes), duration) << " kbit/s (average)\n";
    return checkDecodable(asc, error);
}

} // namespace

bool printStreamInfo(ByteSource &src, std::ostream &out, std::string &error, bool checkCrc) {
    InputFormat format = InputFormat::Adts;
    uint64_t start = 0;
    if (!identifyInput(src, format, start, error)) return false;
    switch (format) {
    case InputFormat::Mp4: return mp4Info(src, out, error);
    case InputFormat::Adif: return adifInfo(src, start, out, error);
    default: return adtsInfo(src, start, out, error, checkCrc);
    }
}

} // namespace host
