// SPDX-License-Identifier: BSD-2-Clause
// The same raw data blocks packed as single-block ADTS, multi-block ADTS
// with and without CRC, and ADIF must decode to the same samples through the
// real decoder: the framing only decides where each block starts.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "host/input/adts.h"
#include "host/decode_session.h"
#include "support/bit_writer.h"
#include "tests/host/adts_builder.h"

namespace {

// A file that cannot be opened gives an empty vector, not an error, so each test has to assert on
// the contents, the parsed frames or the decode result before relying on them.
std::vector<uint8_t> readVector(const char *name) {
    std::ifstream f(std::string(AACD_VECTORS_DIR) + "/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// The payload of a stream without its framing: `blocks` holds the raw data blocks in stream order,
// with no ADTS headers, position tables or CRC words.
struct Source {
    host::AdtsHeader header;
    std::vector<std::vector<uint8_t>> blocks;
};

Source rawBlocks(const std::vector<uint8_t> &adts) {
    Source s;
    const host::AdtsStream a = host::parseAdtsStream(adts.data(), adts.size());
    for (const host::AdtsFrame &f : a.frames) {
        // Overwritten on each pass, so the last frame's header stands for the whole stream. This
        // relies on the sampling rate and channel configuration staying the same throughout.
        s.header = f.header;
        for (const host::AdtsBlock &b : f.blocks)
            s.blocks.emplace_back(adts.begin() + static_cast<long>(b.offset),
                                  adts.begin() + static_cast<long>(b.offset + b.length));
    }
    return s;
}

// Frames of up to `perFrame` blocks each.
std::vector<uint8_t> reframe(const Source &src, size_t perFrame, bool crc) {
    std::vector<uint8_t> out;
    // The last frame takes whatever is left: 10 blocks with perFrame 4 are packed as 4, 4 and 2.
    // perFrame must not be 0, or the loop would not advance.
    for (size_t i = 0; i < src.blocks.size(); i += perFrame) {
        AdtsSpec frame;
        frame.sfi = src.header.samplingFrequencyIndex;
        frame.channelConfig = src.header.channelConfig;
        frame.crc = crc;
        frame.blocks.assign(src.blocks.begin() + static_cast<long>(i),
                           src.blocks.begin() + static_cast<long>(std::min(i + perFrame, src.blocks.size())));
        append(out, makeAdtsFrame(frame));
    }
    return out;
}

// ADIF with one program config: a single channel pair (tag 0) for stereo.
std::vector<uint8_t> toAdif(const Source &src) {
    BitWriter w;
    // The 1 in the fourth put marks a variable rate stream, which is why no buffer fullness field
    // follows the program config count. That count is stored minus one, so 0 means one config.
    w.put('A', 8).put('D', 8).put('I', 8).put('F', 8).put(0, 3).put(1, 1).put(128000, 23).put(0, 4);
    w.put(0, 4).put(1, 2).put(static_cast<uint32_t>(src.header.samplingFrequencyIndex), 4);
    // One front element and none at the side or back, no LFE, data or coupling elements, and no
    // mixdown flags. The front element itself comes next: 1 for a pair, then its tag.
    w.put(1, 4).put(0, 4).put(0, 4).put(0, 2).put(0, 3).put(0, 4).put(0, 3);
    w.put(1, 1).put(0, 4);
    // The fields so far add up to 102 bits, so the first align pads to 13 bytes. The zero comment
    // length makes 14, and the first block has to start on that byte boundary.
    w.align().put(0, 8).align();
    std::vector<uint8_t> out = w.bytes(0);
    for (const auto &b : src.blocks) append(out, b);
    return out;
}

} // namespace

// Unpacks one ADTS file into blocks, repacks them in four ways and compares each decode with that
// of the original file, first complete and then with blocks dropped.
TEST(Reframing, EveryPackingDecodesToTheSameSamples) {
    const std::vector<uint8_t> adts = readVector("a_music_stereo_44k.aac");
    ASSERT_FALSE(adts.empty());
    const Source src = rawBlocks(adts);
    ASSERT_EQ(src.header.channelConfig, 2);
    const host::DecodeResult ref = host::decodeStream(adts, host::DecodeOptions{});
    ASSERT_TRUE(ref.ok) << ref.error;
    // Frames are counted per raw data block, not per ADTS frame, which is what makes the count
    // comparable between packings.
    ASSERT_EQ(ref.frames, src.blocks.size());
    // 1024 samples per channel for each block, times two channels.
    ASSERT_EQ(ref.pcm.size(), src.blocks.size() * 1024 * 2);
    EXPECT_EQ(ref.badFrames, 0u);

    struct Case {
        const char *name;
        std::vector<uint8_t> stream;
    };
    const std::vector<Case> cases = {
        {"4 blocks per frame with CRC", reframe(src, 4, true)},
        {"3 blocks per frame without CRC", reframe(src, 3, false)},
        {"1 block per frame with CRC", reframe(src, 1, true)},
        {"ADIF", toAdif(src)},
    };
    for (const Case &c : cases) {
        const host::DecodeResult r = host::decodeStream(c.stream, host::DecodeOptions{});
        ASSERT_TRUE(r.ok) << c.name << ": " << r.error;
        EXPECT_EQ(r.frames, ref.frames) << c.name;
        EXPECT_EQ(r.badFrames, 0u) << c.name;
        EXPECT_EQ(r.channelIndices, ref.channelIndices) << c.name;
        EXPECT_TRUE(r.pcm == ref.pcm) << c.name;
    }

    // Dropping the same frames gives the same concealment whatever the
    // packing, also where the dropped block's length has to be found by
    // decoding it (no CRC, ADIF).
    host::DecodeOptions drop;
    // These are block indices. Packed by four, 3 and 7 end frames 0 and 1 and 8 starts frame 2;
    // packed by three, 3 starts frame 1 while 7 and 8 end frame 2. The pair 7, 8 also covers two
    // losses in a row.
    drop.dropFrames = {3, 7, 8};
    const host::DecodeResult refDrop = host::decodeStream(adts, drop);
    ASSERT_TRUE(refDrop.ok);
    EXPECT_EQ(refDrop.concealedFrames, 3u);
    // Shows that the drop changed the output; otherwise the comparisons below would prove nothing
    // about concealment.
    EXPECT_FALSE(refDrop.pcm == ref.pcm);
    for (const Case &c : cases) {
        const host::DecodeResult r = host::decodeStream(c.stream, drop);
        ASSERT_TRUE(r.ok) << c.name << ": " << r.error;
        EXPECT_TRUE(r.pcm == refDrop.pcm) << c.name;
    }
}

TEST(Reframing, DamagedBlockInTheMiddleIsConcealedAndCounted) {
    std::vector<uint8_t> adts = readVector("a_music_stereo_44k.aac");
    const host::AdtsStream a = host::parseAdtsStream(adts.data(), adts.size());
    ASSERT_GT(a.frames.size(), 6u);
    const host::AdtsBlock &b = a.frames[5].blocks[0];
    // A fixed pattern (0xA5, 0x80, 0xEF, ...) overwrites the payload only. The header and block
    // length stay intact, so the frames after it are still found where they were.
    for (size_t i = 0; i < b.length; ++i) adts[b.offset + i] = static_cast<uint8_t>(0xA5 ^ (i * 37));
    const host::DecodeResult r = host::decodeStream(adts, host::DecodeOptions{});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.frames, a.frames.size());
    EXPECT_EQ(r.pcm.size(), a.frames.size() * 1024 * 2);
    EXPECT_GE(r.badFrames, 1u);
}

TEST(Reframing, AdifStopsAtABlockThatFails) {
    // Nothing marks where ADIF blocks start: after a failed block the next
    // one cannot be found, so decoding stops there and says where.
    const std::vector<uint8_t> adts = readVector("a_music_stereo_44k.aac");
    const Source src = rawBlocks(adts);
    const host::DecodeResult ref = host::decodeStream(adts, host::DecodeOptions{});
    ASSERT_TRUE(ref.ok) << ref.error;
    constexpr size_t kDamaged = 5;
    Source damaged = src;
    for (size_t i = 0; i < damaged.blocks[kDamaged].size(); ++i)
        damaged.blocks[kDamaged][i] = static_cast<uint8_t>(0xA5 ^ (i * 37));
    const std::vector<uint8_t> adif = toAdif(damaged);
    // Counts back from the end over the damaged block and those after it, which gives the damaged
    // block's first byte without needing the ADIF header's length. The damage kept every block's
    // size, so the sum holds.
    size_t at = adif.size();
    for (size_t k = kDamaged; k < damaged.blocks.size(); ++k) at -= damaged.blocks[k].size();

    const host::DecodeResult r = host::decodeStream(adif, host::DecodeOptions{});
    EXPECT_TRUE(r.ok) << r.error;
    // Blocks 0 to 4 plus the failed one, which still yields a frame of output: 6 frames. Stopping
    // early leaves `ok` true.
    EXPECT_EQ(r.frames, kDamaged + 1);
    EXPECT_EQ(r.badFrames, 1u);
    // Must hold before the comparison below, which reads the first 5 * 2048 samples of the result.
    ASSERT_EQ(r.pcm.size(), (kDamaged + 1) * 1024 * 2);
    // The frames before the damaged one as in the clean decode.
    EXPECT_TRUE(std::equal(r.pcm.begin(), r.pcm.begin() + kDamaged * 1024 * 2, ref.pcm.begin()));
    bool named = false;
    for (const std::string &w : r.warnings) named = named || w.find("stopped at byte " + std::to_string(at)) != std::string::npos;
    EXPECT_TRUE(named);
}

TEST(Reframing, ContradictingBlockPositionsAreRepairedByDecoding) {
    const std::vector<uint8_t> adts = readVector("a_music_stereo_44k.aac");
    const Source src = rawBlocks(adts);
    const host::DecodeResult ref = host::decodeStream(adts, host::DecodeOptions{});
    ASSERT_TRUE(ref.ok) << ref.error;
    const std::vector<uint8_t> framed = reframe(src, 3, true);
    // More than four frames means frame 2 is not the possibly shorter last one, so it has three
    // blocks and a table of two positions.
    const host::AdtsStream a = host::parseAdtsStream(framed.data(), framed.size());
    ASSERT_GT(a.frames.size(), 4u);
    // Frame 2's table: positions 7..8 and 9..10 of the frame (after the header).
    const size_t table = a.frames[2].offset + 7;
    // Positions count from the start of the first block, and each block is followed by its 2-byte
    // CRC word. Blocks of 300 and 280 bytes would give 302 and 584.
    const uint32_t first = static_cast<uint32_t>(a.frames[2].blocks[0].length + 2);
    const uint32_t second = first + static_cast<uint32_t>(a.frames[2].blocks[1].length + 2);
    struct Case {
        const char *name;
        uint32_t p1, p2;
    };
    // 0xFFFF lies past any ADTS frame, whose 13-bit length ends at 8191.
    const Case cases[] = {
        {"zeroed", 0, 0},
        {"second inside the first block", 5, second},
        {"second before the first", first, first - 4},
        {"past the frame", first, 0xFFFF},
        {"both inside the first block", 3, 6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> s = framed;
        // Each position is 16 bits, high byte first.
        s[table] = static_cast<uint8_t>(c.p1 >> 8);
        s[table + 1] = static_cast<uint8_t>(c.p1);
        s[table + 2] = static_cast<uint8_t>(c.p2 >> 8);
        s[table + 3] = static_cast<uint8_t>(c.p2);
        const host::DecodeResult r = host::decodeStream(s, host::DecodeOptions{});
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.frames, ref.frames);
        EXPECT_EQ(r.badFrames, 0u);
        // Each case starts from a fresh copy and alters frame 2 alone, so exactly one repair is
        // expected, with no block lost.
        EXPECT_EQ(r.repairedFrames, 1u);
        EXPECT_TRUE(r.pcm == ref.pcm);
    }
}
