// SPDX-License-Identifier: BSD-2-Clause
// ADTS framing: header fields, block boundaries with and without CRC,
// resynchronisation and truncation.
#include <gtest/gtest.h>

#include <algorithm>

#include "host/input/adts.h"
#include "host/input/stream.h"
#include "host/decode_session.h"
#include "support/stream_plan.h"
#include "tests/host/adts_builder.h"
#include "tests/host/vector_file.h"

using host::AdtsStream;

// Checks ADTS parsing from the bit level up to decoded sound. Header tests build or patch single
// headers bit by bit; framing tests join built frames with junk, cuts or damage and compare the
// offsets, lengths and skip counts of parseAdtsStream with sums taken from the parts. Tests on a
// real stream then compare decodeStream output with a reference decode of the same material, so
// that a wrong frame boundary shows up as different samples. The last tests check planStream,
// which accepts a stream or says why it is refused. No state is shared: each test builds its own
// input.
TEST(AdtsHeader, EveryFieldIsRead) {
    // Hand-written header: MPEG-4, CRC present, profile 1, index 3, private 1,
    // channel config 6, original 1, home 0, copyright bits 1 and 0,
    // length 0x123, fullness 0x2AB, 3 blocks.
    BitWriter w;
    // The two lines write 26 and 30 bits, 56 in all, which is exactly the seven bytes of a header
    // without its CRC. The parser gets a pointer and no size, so the buffer has to hold at least
    // that much.
    w.put(0xFFF, 12).put(0, 1).put(0, 2).put(0, 1).put(1, 2).put(3, 4).put(1, 1).put(6, 3);
    w.put(1, 1).put(0, 1).put(1, 1).put(0, 1).put(0x123, 13).put(0x2AB, 11).put(2, 2);
    const std::vector<uint8_t> b = w.bytes();
    host::AdtsHeader h;
    ASSERT_TRUE(host::parseAdtsHeader(b.data(), h));
    EXPECT_EQ(h.id, 0);
    EXPECT_EQ(h.layer, 0);
    EXPECT_EQ(h.protectionAbsent, 0);
    EXPECT_EQ(h.profile, 1);
    EXPECT_EQ(h.samplingFrequencyIndex, 3);
    EXPECT_EQ(h.privateBit, 1);
    EXPECT_EQ(h.channelConfig, 6);
    EXPECT_EQ(h.originalCopy, 1);
    EXPECT_EQ(h.home, 0);
    EXPECT_EQ(h.copyrightIdBit, 1);
    EXPECT_EQ(h.copyrightIdStart, 0);
    EXPECT_EQ(h.frameLength, 0x123);
    EXPECT_EQ(h.bufferFullness, 0x2AB);
    // The field holds the number of blocks minus one: the 2 written above has to come back as 3.
    EXPECT_EQ(h.rawDataBlocks, 3);
}

// Starts from a frame the parser accepts and breaks one field per copy, so that each refusal can
// only come from that field.
TEST(AdtsHeader, RejectsWhatCannotStartAFrame) {
    AdtsSpec s;
    std::vector<uint8_t> good = makeAdtsFrame(s);
    host::AdtsHeader h;
    ASSERT_TRUE(host::parseAdtsHeader(good.data(), h));
    std::vector<uint8_t> layer = good;
    layer[1] |= 0x02;  // layer 1
    EXPECT_FALSE(host::parseAdtsHeader(layer.data(), h));
    std::vector<uint8_t> sync = good;
    // Clears the top bit of the second byte, the ninth of the twelve sync bits; the other header
    // bits stay as they were.
    sync[1] &= 0x7F;
    EXPECT_FALSE(host::parseAdtsHeader(sync.data(), h));
    std::vector<uint8_t> sfi15 = good;
    // Bits 5 to 2 of the third byte are the sampling frequency index; setting all four gives 15.
    sfi15[2] |= 0x3C;
    EXPECT_FALSE(host::parseAdtsHeader(sfi15.data(), h));
    std::vector<uint8_t> shortLen = good;  // frame length 6: shorter than its header
    // The 13-bit length is spread over three bytes: two bits at the bottom of byte 3, eight in
    // byte 4, three at the top of byte 5. Zeros in the first two and 6 in the last give a length
    // of 6, while the masks keep the neighbouring fields.
    shortLen[3] &= 0xFC;
    shortLen[4] = 0x00;
    shortLen[5] = static_cast<uint8_t>((6 << 5) | (shortLen[5] & 0x1F));
    EXPECT_FALSE(host::parseAdtsHeader(shortLen.data(), h));
}

TEST(AdtsStream, BlockBoundaries) {
    struct Case {
        const char *name;
        bool crc;
        std::vector<std::vector<uint8_t>> blocks;
        // Offsets count from the start of the frame, not of the stream. For blocks that are not
        // delimited, the length is all the payload the frame has: 3 + 2 + 1 = 6 in the last case.
        std::vector<size_t> offsets, lengths;
        bool delimited;
    };
    const std::vector<Case> cases = {
        {"one block", false, {{1, 2, 3, 4, 5}}, {7}, {5}, true},
        {"one block with CRC", true, {{1, 2, 3, 4, 5}}, {9}, {5}, true},
        // 7 header + 2*2 positions + 2 CRC = 13; each block followed by 2 CRC bytes.
        {"three blocks with CRC", true, {{1, 2, 3}, {4, 5, 6, 7, 8}, {9, 10}}, {13, 18, 25}, {3, 5, 2}, true},
        // No CRC: block starts are only known to the decoder.
        {"three blocks without CRC", false, {{1, 2, 3}, {4, 5}, {6}}, {7, 7, 7}, {6, 6, 6}, false},
    };
    for (const Case &c : cases) {
        AdtsSpec s;
        s.crc = c.crc;
        s.blocks = c.blocks;
        std::vector<uint8_t> stream = makeAdtsFrame(s);
        append(stream, makeAdtsFrame(s));
        const AdtsStream a = host::parseAdtsStream(stream.data(), stream.size());
        ASSERT_EQ(a.frames.size(), 2u) << c.name;
        EXPECT_EQ(a.skippedBytes, 0u) << c.name;
        EXPECT_FALSE(a.truncated) << c.name;
        // Looks at the second of two equal frames, because in the first one an offset from the
        // frame start and one from the stream start are the same number.
        const host::AdtsFrame &f = a.frames[1];
        ASSERT_EQ(f.blocks.size(), c.offsets.size()) << c.name;
        for (size_t i = 0; i < f.blocks.size(); ++i) {
            EXPECT_EQ(f.blocks[i].offset - f.offset, c.offsets[i]) << c.name << " block " << i;
            EXPECT_EQ(f.blocks[i].length, c.lengths[i]) << c.name << " block " << i;
            EXPECT_EQ(f.blocks[i].delimited, c.delimited) << c.name;
            // Without delimiters all entries point at the first block, so the first byte of blocks
            // 1 and 2 could not match here.
            if (c.delimited) {
                EXPECT_EQ(stream[f.blocks[i].offset], c.blocks[i][0]) << c.name << " block " << i;
            }
        }
    }
}

TEST(AdtsStream, InconsistentPositionTableFallsBackToDecoderLengths) {
    AdtsSpec s;
    s.crc = true;
    s.blocks = {{1, 2, 3}, {4, 5, 6}};
    std::vector<uint8_t> f = makeAdtsFrame(s);
    // With two blocks the table is one 16-bit entry at bytes 7 and 8. A high byte of 0x7F makes
    // the position at least 32512, in a frame of 7 + 2 + 2 + (3 + 2) + (3 + 2) = 21 bytes.
    f[7] = 0x7F;  // position of block 1 far beyond the frame
    const AdtsStream a = host::parseAdtsStream(f.data(), f.size());
    ASSERT_EQ(a.frames.size(), 1u);
    EXPECT_TRUE(a.frames[0].positionsBroken);
    ASSERT_EQ(a.frames[0].blocks.size(), 2u);
    for (const host::AdtsBlock &b : a.frames[0].blocks) {
        EXPECT_FALSE(b.delimited);
        // Even with the table ignored, the range handed on for a block must end inside the data.
        EXPECT_LE(b.offset + b.length, f.size());
    }
}

TEST(AdtsStream, GarbageBetweenFramesResynchronises) {
    AdtsSpec s;
    const std::vector<uint8_t> frame = makeAdtsFrame(s);
    std::vector<uint8_t> stream;
    const std::vector<uint8_t> lead = {0x00, 0x12, 0xFF};
    // Garbage with a false syncword whose "frame" is not followed by another.
    const std::vector<uint8_t> middle = {0xFF, 0xF1, 0x50, 0x80, 0x02, 0x1F, 0xFC, 0x33, 0x44};
    // The lead ends in 0xFF, so together with the first byte of the frame it reads as a syncword
    // one byte too early; its layer bits are not zero, which rules it out. The false header in the
    // middle claims 16 bytes but the junk has 9, so its end falls 7 bytes into the next real
    // frame, where no header starts.
    append(stream, lead);
    append(stream, frame);
    append(stream, middle);
    append(stream, frame);
    append(stream, frame);
    const std::vector<uint8_t> tail = {0x54, 0x41, 0x47};
    append(stream, tail);
    const AdtsStream a = host::parseAdtsStream(stream.data(), stream.size());
    ASSERT_EQ(a.frames.size(), 3u);
    EXPECT_EQ(a.frames[0].offset, lead.size());
    EXPECT_EQ(a.frames[1].offset, lead.size() + frame.size() + middle.size());
    EXPECT_EQ(a.frames[2].offset, a.frames[1].offset + frame.size());
    // 3 + 9 + 3 = 15 bytes in three separate runs. The tail counts as junk and not as a cut frame,
    // since it does not begin with a syncword.
    EXPECT_EQ(a.skippedBytes, lead.size() + middle.size() + tail.size());
    EXPECT_EQ(a.skipRegions, 3u);
    EXPECT_FALSE(a.truncated);
}

TEST(AdtsStream, TruncatedLastFrameIsReportedWithItsOffset) {
    AdtsSpec s;
    s.blocks = {std::vector<uint8_t>(40, 0x11)};
    const std::vector<uint8_t> frame = makeAdtsFrame(s);
    // The three cuts end inside the header, right after its first seven bytes, and one byte before
    // the end of the frame. All must be reported as a cut frame, even the first, where the length
    // field cannot be read in full.
    for (size_t keep : {size_t{3}, size_t{7}, frame.size() - 1}) {
        std::vector<uint8_t> stream = frame;
        append(stream, frame);
        stream.insert(stream.end(), frame.begin(), frame.begin() + static_cast<long>(keep));
        const AdtsStream a = host::parseAdtsStream(stream.data(), stream.size());
        EXPECT_EQ(a.frames.size(), 2u) << keep;
        EXPECT_TRUE(a.truncated) << keep;
        EXPECT_EQ(a.truncatedOffset, 2 * frame.size()) << keep;
        const host::StreamPlan plan = host::planStream(stream.data(), stream.size());
        // A cut at the end does not refuse the stream: the plan stays usable and the message only
        // names the byte where the incomplete frame starts.
        EXPECT_TRUE(plan.ok);
        EXPECT_NE(host::truncatedMessage(plan, stream.size()).find(std::to_string(2 * frame.size())),
                  std::string::npos);
    }
}

// Counterpart of the truncation test: a length that points past the end of the data must not be
// taken for a cut last frame while a good frame still follows.
TEST(AdtsStream, DamagedLengthFieldIsSkippedWhenFramesFollow) {
    AdtsSpec s;
    const std::vector<uint8_t> frame = makeAdtsFrame(s);
    std::vector<uint8_t> bad = frame;
    // Sets the two highest bits of the 13-bit length, which makes it at least 6144.
    bad[3] |= 0x03;  // frame length far beyond the data
    std::vector<uint8_t> stream = frame;
    append(stream, bad);
    append(stream, frame);
    const AdtsStream a = host::parseAdtsStream(stream.data(), stream.size());
    EXPECT_FALSE(a.truncated);
    ASSERT_EQ(a.frames.size(), 2u);
    EXPECT_EQ(a.frames[1].offset, 2 * frame.size());
    EXPECT_EQ(a.skippedBytes, frame.size());
}

TEST(AdtsStream, LengthFieldRunningOverLaterFramesCostsOnlyItsOwnFrame) {
    const std::vector<uint8_t> clean = readVectorFile("b_music_stereo_44k.aac");
    const AdtsStream frames = host::parseAdtsStream(clean.data(), clean.size());
    const host::DecodeResult ref = host::decodeStream(clean, host::DecodeOptions{});
    ASSERT_TRUE(ref.ok) << ref.error;
    constexpr size_t kDamaged = 10;
    constexpr size_t kRecovered = kDamaged + 4;  // concealment around the lost frame has ended
    // Leaves at least one whole frame after the recovery point, so that the sample comparison at
    // the end is not made on an empty range.
    ASSERT_GT(frames.frames.size(), kRecovered + 1);
    // The length of frame kDamaged claims it runs into the middle of the
    // third frame after it.
    const host::AdtsFrame &f = frames.frames[kDamaged];
    const size_t claimed = frames.frames[kDamaged + 3].offset + 5 - f.offset;
    // The length field has 13 bits and holds at most 8191; a larger value would be cut off when
    // written below.
    ASSERT_LT(claimed, 8192u);
    std::vector<uint8_t> stream = clean;
    uint8_t *h = stream.data() + f.offset;
    // Splits the length as the header stores it. For example 1234 gives 0 for the top two bits,
    // 154 for the middle eight and 2 for the low three, as 154 * 8 + 2 = 1234. The masks keep the
    // other bits of bytes 3 and 5.
    h[3] = static_cast<uint8_t>((h[3] & 0xFC) | (claimed >> 11));
    h[4] = static_cast<uint8_t>(claimed >> 3);
    h[5] = static_cast<uint8_t>((h[5] & 0x1F) | ((claimed & 7) << 5));

    const AdtsStream a = host::parseAdtsStream(stream.data(), stream.size());
    // The frames that the false length covers must all be found again, and the damaged frame keeps
    // its own entry, so its bytes are not counted as skipped.
    ASSERT_EQ(a.frames.size(), frames.frames.size());
    EXPECT_TRUE(a.frames[kDamaged].lengthDamaged);
    EXPECT_EQ(a.frames[kDamaged + 1].offset, frames.frames[kDamaged + 1].offset);
    EXPECT_EQ(a.skippedBytes, 0u);

    const host::DecodeResult r = host::decodeStream(stream, host::DecodeOptions{});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.frames, ref.frames);
    EXPECT_EQ(r.damagedHeaders, 1u);
    ASSERT_EQ(r.pcm.size(), ref.pcm.size());
    // Samples are interleaved, so the frame index is scaled by 1024 and by the channel count: 14 *
    // 1024 * 2 = 28672 for stereo. Earlier output may differ around the lost frame; from here on
    // it must be identical.
    const size_t from = kRecovered * 1024 * static_cast<size_t>(ref.channels);
    EXPECT_TRUE(std::equal(r.pcm.begin() + static_cast<long>(from), r.pcm.end(), ref.pcm.begin() + static_cast<long>(from)));
}

TEST(AdtsStream, UnusableHeaderCostsTheBlocksOfAGoodFrame) {
    // Frame 10's header damaged to a profile the decoder does not take and a
    // count of four blocks: it is still one frame of this stream, not four.
    const std::vector<uint8_t> clean = readVectorFile("b_music_stereo_44k.aac");
    const AdtsStream frames = host::parseAdtsStream(clean.data(), clean.size());
    constexpr uint32_t kDamaged = 10;
    std::vector<uint8_t> stream = clean;
    // The offset comes from the clean stream and holds for the copy too, since only bits are
    // changed and no bytes are added.
    uint8_t *h = stream.data() + frames.frames[kDamaged].offset;
    h[2] &= 0x3F;  // profile 0 (Main)
    h[6] |= 0x03;  // number_of_raw_data_blocks_in_frame 3
    host::DecodeOptions drop;
    // The reference is the clean stream with frame 10 dropped on purpose. The damaged stream must
    // give the same samples, so a frame lost to its header is concealed just like a dropped one.
    drop.dropFrames.add(kDamaged, kDamaged);
    const host::DecodeResult ref = host::decodeStream(clean, drop);
    ASSERT_TRUE(ref.ok) << ref.error;
    const host::DecodeResult r = host::decodeStream(stream, host::DecodeOptions{});
    ASSERT_TRUE(r.ok) << r.error;
    // Had the damaged block count been believed, the output would be three frames longer.
    EXPECT_EQ(r.frames, ref.frames);
    EXPECT_EQ(r.damagedHeaders, 1u);
    EXPECT_EQ(r.badFrames, 1u);
    EXPECT_TRUE(r.pcm == ref.pcm);
}

TEST(AdtsStream, JunkAfterFramesIsSkippedAndEveryFrameKept) {
    const std::vector<uint8_t> clean = readVectorFile("b_music_stereo_44k.aac");
    const AdtsStream frames = host::parseAdtsStream(clean.data(), clean.size());
    // Nothing is skipped in the clean file, so the bytes counted as skipped later can only be the
    // junk added here.
    ASSERT_EQ(frames.skippedBytes, 0u);
    const host::DecodeResult ref = host::decodeStream(clean, host::DecodeOptions{});
    ASSERT_TRUE(ref.ok) << ref.error;
    struct Case {
        const char *name;
        size_t every;      // junk after every `every`-th frame
        std::vector<uint8_t> junk;
    };
    const Case cases[] = {
        {"one zero byte after every frame", 1, {0x00}},
        {"one zero byte after every other frame", 2, {0x00}},
        {"a run of 0xFF after every third frame", 3, std::vector<uint8_t>(20, 0xFF)},
        {"the longest gap after every frame", 1, std::vector<uint8_t>(64, 0x5A)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> stream;
        size_t junkBytes = 0;
        for (size_t i = 0; i < frames.frames.size(); ++i) {
            const host::AdtsFrame &f = frames.frames[i];
            stream.insert(stream.end(), clean.begin() + static_cast<long>(f.offset),
                          clean.begin() + static_cast<long>(f.offset + static_cast<size_t>(f.header.frameLength)));
            // Counts from one: with `every` at 2, junk follows the second, fourth and sixth frame.
            // The total is summed while building, because the last frame gets junk only if its
            // number divides evenly.
            if ((i + 1) % c.every == 0) {
                append(stream, c.junk);
                junkBytes += c.junk.size();
            }
        }
        const AdtsStream a = host::parseAdtsStream(stream.data(), stream.size());
        EXPECT_EQ(a.frames.size(), frames.frames.size());
        EXPECT_EQ(a.skippedBytes, junkBytes);
        const host::DecodeResult r = host::decodeStream(stream, host::DecodeOptions{});
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.skippedBytes, junkBytes);
        EXPECT_EQ(r.badFrames, 0u);
        EXPECT_TRUE(r.pcm == ref.pcm);
    }
}

TEST(AdtsStream, FramesBehindLongJunkAreKeptWhenTheirBlockFillsThem) {
    // Seven frames, each followed by more junk than a following header may
    // be looked for behind: every frame is confirmed by decoding its block.
    const std::vector<uint8_t> clean = readVectorFile("b_music_stereo_44k.aac");
    const host::AdtsStream parsed = host::parseAdtsStream(clean.data(), clean.size());
    ASSERT_GE(parsed.frames.size(), 7u);
    std::vector<uint8_t> plain, junky;
    // A fixed seed gives the same junk on each run. The top byte of the state is used, as the low
    // bits of such a generator repeat after short periods.
    uint32_t junkState = 12345;
    for (size_t k = 0; k < 7; ++k) {
        const host::AdtsFrame &f = parsed.frames[k];
        const auto begin = clean.begin() + static_cast<long>(f.offset);
        const std::vector<uint8_t> frame(begin, begin + f.header.frameLength);
        append(plain, frame);
        append(junky, frame);
        // No junk after the seventh frame: six gaps of 100 bytes make the 600 expected below.
        if (k + 1 < 7) {
            for (int j = 0; j < 100; ++j) {
                junkState = junkState * 1103515245u + 12345u;
                junky.push_back(static_cast<uint8_t>(junkState >> 24));
            }
        }
    }
    // The reference holds the same seven frames back to back, not the whole file, so both decodes
    // end at the same frame.
    const host::DecodeResult ref = host::decodeStream(plain, host::DecodeOptions{});
    const host::DecodeResult r = host::decodeStream(junky, host::DecodeOptions{});
    ASSERT_TRUE(ref.ok && r.ok) << r.error;
    EXPECT_EQ(r.frames, 7u);
    EXPECT_EQ(r.skippedBytes, 600u);
    EXPECT_EQ(r.badFrames, 0u);
    EXPECT_TRUE(r.pcm == ref.pcm);
}

TEST(AdtsStream, LeadingId3TagIsMetadataNotJunk) {
    const std::vector<uint8_t> clean = readVectorFile("b_music_stereo_44k.aac");
    const host::DecodeResult ref = host::decodeStream(clean, host::DecodeOptions{});
    ASSERT_TRUE(ref.ok) << ref.error;
    // ID3v2.4 header with a body of 300 bytes (syncsafe 0x00 0x00 0x02 0x2C),
    // the body holding a fake sync word, and the same with a footer.
    for (bool footer : {false, true}) {
        // Syncsafe bytes carry seven bits each: 2 * 128 + 44 = 300. The size leaves out the
        // 10-byte header and the 10-byte footer, so with flag 0x10 the audio starts at byte 320
        // instead of 310. Stopping at 310 would leave the footer to be counted as skipped bytes.
        std::vector<uint8_t> tag = {'I', 'D', '3', 4, 0, static_cast<uint8_t>(footer ? 0x10 : 0), 0, 0, 0x02, 0x2C};
        tag.resize(10 + 300, 0x20);
        tag[100] = 0xFF;
        tag[101] = 0xF1;
        if (footer) {
            const std::vector<uint8_t> foot = {'3', 'D', 'I', 4, 0, 0x10, 0, 0, 0x02, 0x2C};
            append(tag, foot);
        }
        std::vector<uint8_t> stream = tag;
        append(stream, clean);
        const host::DecodeResult r = host::decodeStream(stream, host::DecodeOptions{});
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.skippedBytes, 0u);
        EXPECT_TRUE(r.pcm == ref.pcm);
    }
    // Several tags in a row (a tagger that adds one instead of replacing it).
    {
        const std::vector<uint8_t> small = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 2, 7, 7};
        std::vector<uint8_t> stream;
        // Each small tag is 10 bytes of header and 2 of body, so the audio starts at byte 36, and
        // only if the search for a tag is repeated after each one.
        for (int k = 0; k < 3; ++k) append(stream, small);
        append(stream, clean);
        const host::DecodeResult r = host::decodeStream(stream, host::DecodeOptions{});
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.skippedBytes, 0u);
        EXPECT_TRUE(r.pcm == ref.pcm);
        std::vector<uint8_t> tagsOnly;
        for (int k = 0; k < 2; ++k) append(tagsOnly, small);
        const host::DecodeResult none = host::decodeStream(tagsOnly, host::DecodeOptions{});
        EXPECT_FALSE(none.ok);
        EXPECT_NE(none.error.find("2 ID3 tags and nothing after them"), std::string::npos) << none.error;
    }
    // A tag and nothing after it.
    std::vector<uint8_t> only = {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 4, 1, 2, 3, 4};
    const host::DecodeResult r = host::decodeStream(only, host::DecodeOptions{});
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("ID3 tag and nothing after it"), std::string::npos) << r.error;
}

TEST(StreamPlan, RejectsWhatTheDecoderCannotTake) {
    struct Case {
        const char *name;
        std::vector<uint8_t> stream;
        const char *needle;
    };
    AdtsSpec main;
    main.profile = 0;
    AdtsSpec ssr;
    ssr.profile = 2;
    AdtsSpec rate;
    rate.sfi = 12;
    // Five bytes ahead of the frame show that the error names the position of the offending header
    // and not the start of the stream.
    std::vector<uint8_t> garbageThenMain = {1, 2, 3, 4, 5};
    append(garbageThenMain, makeAdtsFrame(main));
    const std::vector<Case> cases = {
        {"empty", {}, "empty"},
        {"no sync", std::vector<uint8_t>(100, 0x5A), "no ADTS or ADIF sync"},
        {"main profile", makeAdtsFrame(main), "profile 0"},
        {"SSR profile", makeAdtsFrame(ssr), "profile 2"},
        {"main profile after garbage", garbageThenMain, "at byte 5"},
        {"index 12", makeAdtsFrame(rate), "sampling frequency index 12"},
    };
    for (const Case &c : cases) {
        const host::StreamPlan plan = host::planStream(c.stream.data(), c.stream.size());
        EXPECT_FALSE(plan.ok) << c.name;
        // The search is for a part of the message, so the wording around it may change, but the
        // stated cause and its number may not.
        EXPECT_NE(plan.error.find(c.needle), std::string::npos) << c.name << ": " << plan.error;
    }
    // One frame from an untouched spec must pass, which shows that the refusals above come from
    // the fields changed there.
    const std::vector<uint8_t> lc = makeAdtsFrame(AdtsSpec{});
    const host::StreamPlan plan = host::planStream(lc.data(), lc.size());
    EXPECT_TRUE(plan.ok) << plan.error;
    EXPECT_EQ(plan.sampleRate, 44100);
    EXPECT_EQ(plan.channels, 2);
}

TEST(StreamPlan, InBandProgramConfigGivesTheLayout) {
    // Both rounds write the same config except for its object type, so the second refusal rests on
    // that field alone.
    for (int objectType : {1, 3}) {
        BitWriter w;
        w.put(5, 3);  // program_config_element
        w.put(0, 4).put(static_cast<uint32_t>(objectType), 2).put(4, 4).put(2, 4).put(0, 4).put(0, 4);
        w.put(1, 2).put(0, 3).put(0, 4).put(0, 3);
        w.put(0, 1).put(0, 4).put(1, 1).put(0, 4).put(0, 4);  // front SCE 0, CPE 0; LFE 0
        // The config has used 51 bits including the element id, so alignment adds 5 before the
        // comment length, here zero. Without it the reader would take the length from the wrong
        // bits.
        w.align().put(0, 8);
        w.put(7, 3).align();
        AdtsSpec s;
        // Channel config 0 says that the header names no layout, so it has to come from the config
        // inside the block.
        s.channelConfig = 0;
        s.blocks = {w.bytes(0)};
        const std::vector<uint8_t> f = makeAdtsFrame(s);
        const host::StreamPlan plan = host::planStream(f.data(), f.size());
        if (objectType == 1) {
            ASSERT_TRUE(plan.ok) << plan.error;
            // One channel for the SCE, two for the CPE and one for the LFE.
            EXPECT_EQ(plan.channels, 4);
            EXPECT_NE(plan.layout.find("4 channels: front SCE+CPE, LFE"), std::string::npos) << plan.layout;
        } else {
            EXPECT_FALSE(plan.ok);
            EXPECT_NE(plan.error.find("object type 3"), std::string::npos) << plan.error;
        }
    }
}
