// SPDX-License-Identifier: BSD-2-Clause
// Test helpers: the committed ADTS streams cut into raw data blocks, and a
// decoder driven one block per call that keeps every call's output.
#ifndef AACD_TEST_STREAM_DECODER_H
#define AACD_TEST_STREAM_DECODER_H

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "aacd.h"
#include "support/decoder_setup.h"

namespace testsupport {

inline std::vector<uint8_t> readFile(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// A committed test stream, by file name.
inline std::vector<uint8_t> readVector(const std::string &name) {
    return readFile(std::string(AACD_VECTORS_DIR) + "/" + name);
}

// One raw data block of a single-block ADTS frame, with its header values.
struct AdtsBlock {
    int samplingFrequencyIndex = 0;
    int channelConfig = 0;
    std::vector<uint8_t> bytes;
};

// The blocks of a stream of single-block ADTS frames (as the committed
// streams are); parsing stops at the first frame that is not one.
inline std::vector<AdtsBlock> adtsBlocks(const std::vector<uint8_t> &s) {
    std::vector<AdtsBlock> out;
    size_t pos = 0;
    while (pos + 7 <= s.size() && s[pos] == 0xFF && (s[pos + 1] & 0xF6) == 0xF0 && (s[pos + 6] & 3) == 0) {
        const size_t header = (s[pos + 1] & 1) ? 7 : 9;
        const size_t length = size_t(s[pos + 3] & 3) << 11 | size_t(s[pos + 4]) << 3 | s[pos + 5] >> 5;
        if (length < header || pos + length > s.size()) break;
        AdtsBlock b;
        b.samplingFrequencyIndex = (s[pos + 2] >> 2) & 0x0F;
        b.channelConfig = (s[pos + 2] & 1) << 2 | s[pos + 3] >> 6;
        b.bytes.assign(s.begin() + long(pos + header), s.begin() + long(pos + length));
        out.push_back(std::move(b));
        pos += length;
    }
    return out;
}

// The blocks as a caller without the length check hands them over: each
// block's bytes followed by `margin` zero bytes for the reader's look-ahead,
// and each block's length for the header record.
struct PaddedBlocks {
    std::vector<std::vector<uint8_t>> bytes;
    std::vector<int32_t> lengths;
};

inline PaddedBlocks padBlocks(const std::vector<AdtsBlock> &blocks, size_t margin = 8) {
    PaddedBlocks p;
    for (const AdtsBlock &b : blocks) {
        p.bytes.push_back(b.bytes);
        p.bytes.back().resize(b.bytes.size() + margin, 0);
        p.lengths.push_back(int32_t(b.bytes.size()));
    }
    return p;
}

// What one frame call returned and wrote.
struct CallOutput {
    int status = 0;
    int numChannels = 0;
    int sampleRate = 0;
    uint32_t presentMask = 0;          // bit i: channel entry i present
    std::vector<int32_t> samples;      // numChannels x 1024, interleaved
};

class FrameDecoder {
public:
    explicit FrameDecoder(int pcmBits = 16) : decoder_(pcmBits) { decoder_.setup.checkFrameLength = 1; }
    int initStatus() const { return decoder_.initStatus; }

    // One call on `block` (lost: flagged lost, nothing read from it).
    CallOutput decode(const AdtsBlock &block, bool lost = false) {
        header_.samplingFrequencyIndex = block.samplingFrequencyIndex;
        header_.channelConfig = block.channelConfig;
        header_.frameLength = int32_t(block.bytes.size());
        // Exactly the block and the 4 readable bytes, so that AddressSanitizer
        // sees any read beyond them.
        std::vector<uint8_t> input(block.bytes.size() + 4, 0);
        std::copy(block.bytes.begin(), block.bytes.end(), input.begin());
        setup_.frameLost = lost ? 1 : 0;
        std::vector<int32_t> output(kOutputWords, 0);
        AACD_FrameReport report{};
        CallOutput c;
        c.status = aacd_decode_frame(&setup_, &report, output.data(), input.data(), nullptr);
        c.numChannels = report.numChannels;
        c.sampleRate = report.sampleRate;
        for (int i = 0; i < 6; ++i)
            if (*setup_.channelEntries[i][0]) c.presentMask |= 1u << i;
        c.samples.assign(output.begin(), output.begin() + 1024 * c.numChannels);
        return c;
    }
    // The call after the last block: outputs the frame still held.
    CallOutput flush() { return decode(AdtsBlock{header_.samplingFrequencyIndex, header_.channelConfig, {}}, true); }

    // Every output frame of `blocks`: the outputs of calls 1..n (call 0
    // outputs the silence before the first frame).
    std::vector<CallOutput> decodeAll(const std::vector<AdtsBlock> &blocks) {
        std::vector<CallOutput> out;
        for (size_t k = 0; k < blocks.size(); ++k) {
            CallOutput c = decode(blocks[k]);
            if (k > 0) out.push_back(std::move(c));
        }
        if (!blocks.empty()) out.push_back(flush());
        return out;
    }

private:
    OpenDecoder decoder_;
    AACD_Setup &setup_ = decoder_.setup;
    AACD_StreamHeader &header_ = decoder_.header;
};

} // namespace testsupport

#endif
