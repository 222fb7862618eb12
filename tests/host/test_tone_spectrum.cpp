// SPDX-License-Identifier: BSD-2-Clause
// The dequantised spectrum of a pure tone: a 1 kHz sine at 48 kHz has its
// energy at line 1000 / (24000 / 1024) = 42.7 of every long window.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <vector>

#include "aacd.h"
#include "decoder/instance.h"
#include "host/input/adts.h"

namespace {

// A file that cannot be opened gives an empty vector rather than an error.
std::vector<uint8_t> readVector(const char *name) {
    std::ifstream f(std::string(AACD_VECTORS_DIR) + "/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// Decodes the stream frame by frame through the C interface, then measures the spectrum held in
// the decoder's own instance instead of the PCM output.
TEST(ToneSpectrum, EnergySitsInTheToneLines) {
    const std::vector<uint8_t> stream = readVector("a_tone_mono_48k.aac");
    const host::AdtsStream adts = host::parseAdtsStream(stream.data(), stream.size());
    ASSERT_EQ(adts.frames.size(), 48u);

    AACD_Setup setup{};
    ASSERT_EQ(aacd_query_dec_mem(&setup), 0);
    std::vector<std::vector<uint8_t>> chunks;
    // The query has filled in the sizes; the caller supplies the memory before init. Growing the
    // outer vector moves the inner ones without moving their buffers, so the base pointers stay
    // valid, and chunks must live as long as the decoder is used.
    for (int r = 0; r < 5; ++r) {
        chunks.emplace_back(size_t(setup.memTable[r].size));
        setup.memTable[r].base = chunks.back().data();
    }
    setup.pcmBits = 16;
    ASSERT_EQ(aacd_decoder_init(&setup), 0);
    AACD_StreamHeader header{};
    // The decoder is given a pointer to this one header, so the loop refills it in place before
    // each decode call.
    setup.header = &header;
    setup.checkFrameLength = 1;
    AACD_FrameReport report{};
    std::vector<int32_t> out(6 * 1024);
    auto *inst = static_cast<const AACD_Instance *>(setup.instance);

    int checked = 0;
    for (size_t n = 0; n < adts.frames.size(); ++n) {
        const host::AdtsFrame &f = adts.frames[n];
        header.channelConfig = f.header.channelConfig;
        header.samplingFrequencyIndex = f.header.samplingFrequencyIndex;
        header.frameLength = int32_t(f.blocks[0].length);
        std::vector<uint8_t> block(stream.begin() + long(f.blocks[0].offset),
                                   stream.begin() + long(f.blocks[0].offset + f.blocks[0].length));
        // Four zero bytes follow the copied block, while header.frameLength keeps the length
        // without them.
        block.resize(block.size() + 4, 0);
        ASSERT_EQ(aacd_decode_frame(&setup, &report, out.data(), block.data(), nullptr), 0);
        // The spectrum just decoded is kept as the newest good one.
        if (inst->positionWindowSequence[0] != 0 || n < 2 || n + 2 >= adts.frames.size()) continue;
        // Only frames 2 to 45 with window sequence 0 get here, so the two at either end of the
        // stream are left out.
        const int32_t *x = inst->conceal[0].lastSpectrum;
        double total = 0, tone = 0, peak = 0;
        int peakLine = -1;
        for (int k = 0; k < 1024; ++k) {
            // Squared as double, since the square of a 32-bit value can overflow an integer of
            // that width.
            const double e = double(x[k]) * double(x[k]);
            total += e;
            // Lines are 23.4 Hz apart, so 39 to 46 span about 914 to 1102 Hz around the tone.
            if (k >= 39 && k <= 46) tone += e;
            if (e > peak) {
                peak = e;
                peakLine = k;
            }
        }
        // A silent spectrum stops the test here, before the division by total.
        ASSERT_GT(total, 0) << "frame " << n;
        EXPECT_GT(tone / total, 0.99) << "frame " << n;
        // The MDCT of a steady tone moves with its phase between the lines around 42.7.
        EXPECT_TRUE(peakLine >= 41 && peakLine <= 44) << "frame " << n << " peak at " << peakLine;
        ++checked;
    }
    // At most 44 frames can be checked; this keeps the test from passing when the filter above
    // skipped nearly all of them.
    EXPECT_GT(checked, 30);
}

} // namespace
