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

// The header bytes: RIFF/WAVE, fmt (WAVE_FORMAT_PCM up to 2 channels,
// WAVE_FORMAT_EXTENSIBLE with the channel mask above), data chunk header.
// `dataBytes` = kUnknownSize writes the largest sizes (for a stream whose length
// is not known up front).
constexpr uint64_t kUnknownSize = UINT64_MAX;
std::vector<uint8_t> wavHeader(const WavFormat &format, uint64_t dataBytes);

// Interleaved samples (decoder order, `channels` per sample frame) to
// little-endian PCM bytes of `bits` width, channels permuted by `order`
// (output channel k takes input channel order[k]). Values are clamped to the
// sample width.
void packPcm(const int32_t *samples, size_t sampleFrames, int channels, const std::vector<int> &order,
             int bits, std::vector<uint8_t> &out);

// Writes a WAV (or raw PCM) file incrementally. On a seekable file the sizes
// are patched at close; on a pipe the header goes out first with the largest
// sizes.
class PcmFileWriter {
public:
    PcmFileWriter(std::FILE *file, bool raw) : file_(file), raw_(raw) {}
    // Must be called before the first write.
    bool begin(const WavFormat &format);
    bool write(const int32_t *samples, size_t sampleFrames);
    bool finish();
    uint64_t dataBytes() const { return dataBytes_; }

private:
    std::FILE *file_;
    bool raw_;
    bool seekable_ = false;
    WavFormat format_;
    std::vector<int> order_;
    std::vector<uint8_t> buffer_;
    uint64_t dataBytes_ = 0;
};

} // namespace host

#endif
