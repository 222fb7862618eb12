// SPDX-License-Identifier: BSD-2-Clause
// WAV and raw PCM output.
#ifndef AACD_HOST_WAV_H
#define AACD_HOST_WAV_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace host {

// Speaker bit of each decoder channel index: 0 C, 1 L, 2 R, 3 Ls/BL, 4 Rs/BR, 5 LFE.
uint32_t speakerOfChannelIndex(int index);

// dwChannelMask of a set of decoder channel indices.
uint32_t channelMaskOf(const std::vector<int> &channelIndices);

// For output channel k of the WAV file (FL FR FC LFE BL BR order), the
// position of that channel in the decoder's interleaved output, whose
// channels are `channelIndices` in ascending index order.
std::vector<int> wavOrderFromDecoder(const std::vector<int> &channelIndices);

struct WavFormat {
    int sampleRate = 0;
    int bits = 16;               // 16 or 24
    std::vector<int> channelIndices; // decoder channel indices present, ascending
    int channels() const { return static_cast<int>(channelIndices.size()); }
};

// The header bytes: RIFF/WAVE, a JUNK chunk that keeps room for a ds64
// chunk, fmt (WAVE_FORMAT_PCM up to 2 channels, WAVE_FORMAT_EXTENSIBLE with
// the channel mask above), data chunk header. When the file would pass the
// 32-bit RIFF size, the header is RF64 (EBU Tech 3306) instead: 'RF64',
// the ds64 chunk in place of the JUNK chunk with the 64-bit sizes, and
// 0xFFFFFFFF in the 32-bit size fields. Both have the same length.
// `dataBytes` = kUnknownSize writes a RIFF header with the largest sizes
// (for a stream whose length is not known up front, e.g. a pipe).
constexpr uint64_t kUnknownSize = UINT64_MAX;
std::vector<uint8_t> wavHeader(const WavFormat &format, uint64_t dataBytes);
uint32_t wavHeaderBytes(const WavFormat &format);

// Writes the header for `dataBytes` over the start of a seekable file and
// returns to its end.
bool rewriteWavHeader(std::FILE *file, const WavFormat &format, uint64_t dataBytes);

// Interleaved samples (decoder order, `channels` per sample frame) to
// little-endian PCM bytes of `bits` width, channels permuted by `order`
// (output channel k takes input channel order[k]). Values are clamped to the
// sample width.
void packPcm(const int32_t *samples, size_t sampleFrames, int channels, const std::vector<int> &order,
             int bits, std::vector<uint8_t> &out);

// A kind of output file, chosen by the command line: what goes before and
// after the samples. WAV (below) and raw PCM (host/output/raw.cpp).
struct PcmOutput {
    const char *name;            // "wav", "raw"
    const char *extension;       // of an output named after the input, e.g. ".wav"
    // Writes what precedes the samples; `seekable`: the file can be patched at the end.
    bool (*begin)(std::FILE *file, const WavFormat &format, bool seekable);
    // Completes the file after `dataBytes` bytes of samples.
    bool (*end)(std::FILE *file, const WavFormat &format, uint64_t dataBytes, bool seekable);
    // Bytes that `begin` writes before the samples.
    uint32_t (*headerBytes)(const WavFormat &format);
};
extern const PcmOutput kWavOutput;
extern const PcmOutput kRawOutput;

// Writes a WAV (or raw PCM) file incrementally. On a seekable file the sizes
// are patched at close (RF64 beyond 4 GiB); on a pipe the header goes out
// first with the largest sizes and stays so. Packed samples are collected
// and handed to stdio in chunks of about kWriteChunkBytes: a large fwrite
// goes to the file directly, where frame-sized ones were copied into stdio's
// buffer first. A failed write is therefore reported by a later write or by
// finish, which also flushes.
class PcmFileWriter {
public:
    PcmFileWriter(std::FILE *file, const PcmOutput &kind) : file_(file), kind_(kind) {}
    // Must be called before the first write.
    bool begin(const WavFormat &format);
    bool write(const int32_t *samples, size_t sampleFrames);
    // Hands the collected samples to the file (stdio).
    bool flush();
    // Completes the file. After a failed write, a seekable file is cut back
    // to the whole sample frames that reached it and its header made to
    // match (false is still returned); usableFrames() then tells how many.
    bool finish();
    uint64_t dataBytes() const { return dataBytes_; }
    uint64_t usableFrames() const { return usableFrames_; }
    static constexpr size_t kWriteChunkBytes = 1 << 16;

private:
    std::FILE *file_;
    const PcmOutput &kind_;
    bool seekable_ = false;
    bool finished_ = false;
    WavFormat format_;
    std::vector<int> order_;
    std::vector<uint8_t> buffer_;  // packed samples not yet handed to stdio: the first pending_ bytes
    size_t pending_ = 0;
    uint64_t dataBytes_ = 0;
    bool failed_ = false;          // a write did not reach the file whole
    uint64_t usableFrames_ = 0;

    bool cutToWrittenFrames();
    uint64_t blockAlign() const { return uint64_t(format_.channels()) * uint64_t(format_.bits / 8); }
};

} // namespace host

#endif
