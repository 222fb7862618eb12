// SPDX-License-Identifier: BSD-2-Clause
// Writes seed inputs of fuzz_sbr_frame (its layout is in fuzz_sbr_frame.cpp)
// from HE-AAC ADTS streams: the SBR payloads that the AAC decoder captures,
// frame by frame, on a noise core signal; one seed of 24 frames per stream
// and start point.
//   make_sbr_seeds OUT_DIR STREAM...
#include <cstdio>
#include <string>
#include <vector>

#include "aacd.h"
#include "support/decoder_setup.h"
#include "support/stream_decoder.h"

using namespace testsupport;

// Each stream is decoded from its first block by a decoder of its own, and the captured payloads
// are regrouped into seeds. Exit status is 2 for bad usage, and 1 when a write fails or no seed
// comes out.
int main(int argc, char **argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: make_sbr_seeds OUT_DIR STREAM...\n");
        return 2;
    }
    int written = 0;
    for (int a = 2; a < argc; ++a) {
        const std::vector<AdtsBlock> blocks = adtsBlocks(readFile(argv[a]));
        if (blocks.empty()) continue;
        OpenDecoder d(24);
        d.setup.checkFrameLength = 1;
        SbrLinkBuffers link;
        link.attach(d.setup);
        std::vector<std::vector<uint8_t>> frames;
        for (const AdtsBlock &b : blocks) {
            d.header.samplingFrequencyIndex = b.samplingFrequencyIndex;
            d.header.channelConfig = b.channelConfig;
            d.header.frameLength = int32_t(b.bytes.size());
            // The 8 zero bytes let the decoder read past the block's end; frameLength above still
            // gives the true size.
            std::vector<uint8_t> input(b.bytes.size() + 8, 0);
            std::copy(b.bytes.begin(), b.bytes.end(), input.begin());
            std::vector<int32_t> unused(kOutputWords);
            AACD_FrameReport report{};
            aacd_decode_frame(&d.setup, &report, unused.data(), input.data(), nullptr);
            const AACD_SbrPayloadBuffer &p = link.payloads[0];
            // Frames without a captured payload are dropped, so neighbours in a seed need not be
            // neighbours in the stream.
            if (p.count < 1) continue;
            const AACD_SbrPayload &e = p.entries[0];
            // Kind 2 selects noise, and bits 0 and 1 stay clear for a good core frame and matching
            // element ids: one payload gives 0x24. The length goes high byte first, so 268 is
            // stored as 1, 12.
            std::vector<uint8_t> f = {uint8_t((p.count & 3) << 2 | 2 << 4), uint8_t(e.extensionType == 14 ? 1 : 0),
                                      uint8_t(e.byteCount >> 8), uint8_t(e.byteCount)};
            f.insert(f.end(), e.data, e.data + e.byteCount);
            frames.push_back(f);
        }
        const int layout = blocks[0].channelConfig == 2 ? 1 : 2;  // pair, or mono with parametric stereo
        static const int rates[12] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000};
        static const int fuzzRates[8] = {8000, 11025, 16000, 22050, 24000, 32000, 44100, 48000};
        // A rate absent from fuzzRates, such as 96000, keeps code 0 and the seed runs at 8000.
        int rateCode = 0;
        for (int r = 0; r < 8; ++r)
            if (fuzzRates[r] == rates[blocks[0].samplingFrequencyIndex]) rateCode = r;
        // The step allows at most three seeds per stream: 100 frames start at 0, 34 and 68, 30
        // frames only at 0, and fewer than 24 give none.
        for (size_t start = 0; start + 24 <= frames.size(); start += frames.size() / 3 + 1) {
            // Bit 2 stays clear, which selects 16-bit output; a pair at 24000 gives 1 | 4 << 3 =
            // 33.
            std::vector<uint8_t> seed = {uint8_t(layout | rateCode << 3)};
            for (size_t k = start; k < start + 24; ++k) seed.insert(seed.end(), frames[k].begin(), frames[k].end());
            // The number runs on across streams, so no seed overwrites another from the same run.
            const std::string path = std::string(argv[1]) + "/seed" + std::to_string(written++);
            FILE *f = std::fopen(path.c_str(), "wb");
            if (!f || std::fwrite(seed.data(), 1, seed.size(), f) != seed.size()) {
                std::fprintf(stderr, "make_sbr_seeds: cannot write %s\n", path.c_str());
                return 1;
            }
            std::fclose(f);
        }
    }
    std::printf("make_sbr_seeds: %d seeds\n", written);
    return written > 0 ? 0 : 1;
}
