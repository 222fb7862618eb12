// SPDX-License-Identifier: BSD-2-Clause
#include "host/output/wav.h"

#include "host/pcm_pack.h"

#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace host {

namespace {

void put16(std::vector<uint8_t> &v, uint32_t x) {
    v.push_back(static_cast<uint8_t>(x));
    v.push_back(static_cast<uint8_t>(x >> 8));
}
void put32(std::vector<uint8_t> &v, uint32_t x) {
    put16(v, x & 0xFFFF);
    put16(v, x >> 16);
}
void put64(std::vector<uint8_t> &v, uint64_t x) {
    put32(v, static_cast<uint32_t>(x));
    put32(v, static_cast<uint32_t>(x >> 32));
}
void putTag(std::vector<uint8_t> &v, const char *t) {
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(t[i]));
}

constexpr uint32_t kSpeakerFL = 0x1, kSpeakerFR = 0x2, kSpeakerFC = 0x4, kSpeakerLFE = 0x8,
                   kSpeakerBL = 0x10, kSpeakerBR = 0x20, kSpeakerBC = 0x100;

constexpr uint32_t kMaxRiffField = 0xFFFFFFFFu;
constexpr uint32_t kDs64Bytes = 28;  // RIFF size, data size, sample count (64 bits each), table length

} // namespace

uint32_t wavHeaderBytes(const WavFormat &format) {
    const uint32_t fmtBytes = format.channels() > 2 ? 40 : 16;
    return 12 + (8 + kDs64Bytes) + (8 + fmtBytes) + 8;
}

uint32_t speakerOfChannelIndex(int index) {
    static const uint32_t kSpeakers[6] = {kSpeakerFC, kSpeakerFL, kSpeakerFR, kSpeakerBL, kSpeakerBR, kSpeakerLFE};
    return (index >= 0 && index < 6) ? kSpeakers[index] : 0;
}

uint32_t channelMaskOf(const std::vector<int> &channelIndices) {
    uint32_t m = 0;
    for (int i : channelIndices) m |= speakerOfChannelIndex(i);
    // One back channel without its pair (4.0, 4.1) sits in the middle: back
    // centre, as the layouts of other tools name it. Its place in the WAV
    // order (after FC and LFE) is the same.
    if ((m & kSpeakerBL) && !(m & kSpeakerBR)) m = (m & ~kSpeakerBL) | kSpeakerBC;
    return m;
}

std::vector<int> wavOrderFromDecoder(const std::vector<int> &channelIndices) {
    std::vector<int> order(channelIndices.size());
    for (size_t k = 0; k < order.size(); ++k) order[k] = static_cast<int>(k);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return speakerOfChannelIndex(channelIndices[static_cast<size_t>(a)]) <
               speakerOfChannelIndex(channelIndices[static_cast<size_t>(b)]);
    });
    return order;
}

std::vector<uint8_t> wavHeader(const WavFormat &format, uint64_t dataBytes) {
    const int channels = format.channels();
    const bool extensible = channels > 2;
    const uint32_t blockAlign = static_cast<uint32_t>(channels * (format.bits / 8));
    const uint32_t fmtBytes = extensible ? 40 : 16;
    const uint32_t headerBytes = wavHeaderBytes(format);
    const bool unknown = dataBytes == kUnknownSize;
    // A chunk of odd size is followed by a pad byte, counted in the RIFF size.
    const uint64_t riffBytes = unknown ? 0 : headerBytes - 8 + dataBytes + (dataBytes & 1);
    const bool rf64 = !unknown && riffBytes > kMaxRiffField;
    std::vector<uint8_t> h;
    h.reserve(headerBytes);
    putTag(h, rf64 ? "RF64" : "RIFF");
    put32(h, unknown || rf64 ? kMaxRiffField : static_cast<uint32_t>(riffBytes));
    putTag(h, "WAVE");
    if (rf64) {
        putTag(h, "ds64");
        put32(h, kDs64Bytes);
        put64(h, riffBytes);
        put64(h, dataBytes);
        put64(h, blockAlign ? dataBytes / blockAlign : 0);  // sample frames
        put32(h, 0);                                         // no table of other chunk sizes
    } else {
        // Room for the ds64 chunk, so that the header can become RF64 in place.
        putTag(h, "JUNK");
        put32(h, kDs64Bytes);
        h.insert(h.end(), kDs64Bytes, 0);
    }
    putTag(h, "fmt ");
    put32(h, fmtBytes);
    put16(h, extensible ? 0xFFFE : 1);
    put16(h, static_cast<uint32_t>(channels));
    put32(h, static_cast<uint32_t>(format.sampleRate));
    put32(h, static_cast<uint32_t>(format.sampleRate) * blockAlign);
    put16(h, blockAlign);
    put16(h, static_cast<uint32_t>(format.bits));
    if (extensible) {
        put16(h, 22);
        put16(h, static_cast<uint32_t>(format.bits));
        put32(h, channelMaskOf(format.channelIndices));
        // KSDATAFORMAT_SUBTYPE_PCM 00000001-0000-0010-8000-00aa00389b71
        static const uint8_t kPcmGuid[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                             0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        for (uint8_t b : kPcmGuid) h.push_back(b);
    }
    putTag(h, "data");
    put32(h, unknown || rf64 ? kMaxRiffField : static_cast<uint32_t>(dataBytes));
    return h;
}

void packPcm(const int32_t *samples, size_t sampleFrames, int channels, const std::vector<int> &order,
             int bits, std::vector<uint8_t> &out) {
    out.resize(sampleFrames * static_cast<size_t>(channels) * static_cast<size_t>(bits / 8));
    packPcmSamples(samples, sampleFrames, channels, order.data(), bits, out.data());
}

bool PcmFileWriter::begin(const WavFormat &format) {
    format_ = format;
    order_ = wavOrderFromDecoder(format.channelIndices);
    buffer_.resize(kWriteChunkBytes);
    pending_ = 0;
    struct stat st;
    seekable_ = fstat(fileno(file_), &st) == 0 && S_ISREG(st.st_mode) && std::fseek(file_, 0, SEEK_CUR) == 0;
    return kind_.begin(file_, format_, seekable_);
}

bool PcmFileWriter::write(const int32_t *samples, size_t sampleFrames) {
    const size_t n = sampleFrames * static_cast<size_t>(format_.channels()) * static_cast<size_t>(format_.bits / 8);
    bool ok = true;
    if (pending_ + n > buffer_.size()) {
        ok = flush();
        if (n > buffer_.size()) buffer_.resize(std::max(n, kWriteChunkBytes));
    }
    packPcmSamples(samples, sampleFrames, format_.channels(), order_.data(), format_.bits, buffer_.data() + pending_);
    pending_ += n;
    dataBytes_ += n;
    return ok;
}

bool PcmFileWriter::flush() {
    const bool ok = std::fwrite(buffer_.data(), 1, pending_, file_) == pending_;
    pending_ = 0;
    if (!ok) failed_ = true;
    return ok;
}

bool rewriteWavHeader(std::FILE *file, const WavFormat &format, uint64_t dataBytes) {
    const std::vector<uint8_t> h = wavHeader(format, dataBytes);
    return std::fseek(file, 0, SEEK_SET) == 0 && std::fwrite(h.data(), 1, h.size(), file) == h.size() &&
           std::fseek(file, 0, SEEK_END) == 0;
}

bool PcmFileWriter::finish() {
    if (finished_) return !failed_;
    finished_ = true;
    if (!failed_) {
        bool ok = flush();
        ok = ok && kind_.end(file_, format_, dataBytes_, seekable_);
        if (std::fflush(file_) == 0 && ok) {
            usableFrames_ = dataBytes_ / blockAlign();
            return true;
        }
        failed_ = true;
    }
    const int saved = errno;
    if (seekable_) cutToWrittenFrames();
    errno = saved;
    return false;
}

// After a failed write (a full disk, a file size limit), what stdio still
// holds is dropped and the file keeps the whole sample frames that reached
// it, with a header that says so: a valid file of what was decoded before.
// Only existing bytes are rewritten, so this needs no space.
bool PcmFileWriter::cutToWrittenFrames() {
    __fpurge(file_);
    clearerr(file_);
    const int fd = fileno(file_);
    struct stat st;
    if (fstat(fd, &st) != 0) return false;
    const uint64_t header = kind_.headerBytes(format_);
    const uint64_t onDisk = uint64_t(st.st_size);
    const uint64_t align = blockAlign();
    // An even data size needs no pad byte, which there may be no room for.
    const uint64_t step = align % 2 ? 2 * align : align;
    const uint64_t data = onDisk > header ? (onDisk - header) / step * step : 0;
    usableFrames_ = data / align;
    if (ftruncate(fd, off_t(header + data)) != 0) return false;
    if (header == 0) return true;
    const std::vector<uint8_t> h = wavHeader(format_, data);
    return onDisk >= header && pwrite(fd, h.data(), h.size(), 0) == ssize_t(h.size());
}

namespace {

bool beginWav(std::FILE *file, const WavFormat &format, bool seekable) {
    // A pipe gets the largest sizes, as the length is not known up front.
    const std::vector<uint8_t> h = wavHeader(format, seekable ? 0 : kUnknownSize);
    return std::fwrite(h.data(), 1, h.size(), file) == h.size();
}

bool endWav(std::FILE *file, const WavFormat &format, uint64_t dataBytes, bool seekable) {
    bool ok = true;
    if (dataBytes & 1) ok = std::fputc(0, file) != EOF;  // pad byte of an odd data chunk
    if (seekable) ok = rewriteWavHeader(file, format, dataBytes) && ok;
    return ok;
}

} // namespace

const PcmOutput kWavOutput = {"wav", ".wav", beginWav, endWav, wavHeaderBytes};

} // namespace host
