// SPDX-License-Identifier: BSD-2-Clause
// Damaged streams: every committed ADTS stream with bit flips, zeroed runs,
// dropped and inserted bytes and truncation at seeded places, decoded by the
// library one block per call and by aacdec's decoding loop. Every call must
// return a defined status with samples in range, the output before the
// damage must not change, and a few frames after it the output must be
// bit-identical to the clean decode again.
//
// Each case decodes a window of kWindowBlocks blocks around the damaged one
// (a stream cut at a frame boundary is a stream of its own), which keeps the
// run time small under emulation.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "host/decode_session.h"
#include "support/stream_decoder.h"

namespace {

using testsupport::AdtsBlock;
using testsupport::CallOutput;

constexpr size_t kWindowBlocks = 16;
constexpr size_t kDamagedBlock = 6;   // index in the window
// Output frames after the damaged one that may still differ: the damaged
// frame itself, the next (its overlap) and a call that a damaged block may
// abandon, which outputs the held frame one call later.
constexpr size_t kRecoveryFrames = 4;
constexpr int kSeeds = 2;
// The host path damages a frame's ADTS header or the bytes after it:
// dropped and inserted bytes also move every later header, which the reader
// must find again.
constexpr size_t kAdtsHeaderBytes = 7;
enum class Region { Header, AfterHeader };

enum class Damage { BitFlips, ZeroRun, DropBytes, InsertBytes, Truncate };
const Damage kDamages[] = {Damage::BitFlips, Damage::ZeroRun, Damage::DropBytes, Damage::InsertBytes,
                           Damage::Truncate};
const char *name(Damage d) {
    switch (d) {
    case Damage::BitFlips: return "bit flips";
    case Damage::ZeroRun: return "zeroed run";
    case Damage::DropBytes: return "dropped bytes";
    case Damage::InsertBytes: return "inserted bytes";
    case Damage::Truncate: return "truncation";
    }
    return "?";
}

// Noise substitution draws from one generator that runs across frames: after
// a damaged frame drew a different count, the noise bands never match the
// clean decode again. For those streams a recovered frame must carry the
// clean frame's energy instead (within kNoiseEnergyRatio either way).
constexpr double kNoiseEnergyRatio = 1.5;
bool hasNoiseSubstitution(const std::string &stream) { return stream[0] == 'c'; }

double energy(const int32_t *x, size_t n) {
    double e = 0;
    for (size_t i = 0; i < n; ++i) e += double(x[i]) * double(x[i]);
    return e;
}

// Recovered output frames of `words` samples: identical, or for a stream
// with noise substitution of the same energy.
void expectRecovered(const int32_t *got, const int32_t *ref, size_t words, bool noise) {
    if (!noise) {
        EXPECT_TRUE(std::equal(got, got + words, ref));
        return;
    }
    const double g = energy(got, words), r = energy(ref, words);
    EXPECT_TRUE(g <= r * kNoiseEnergyRatio && r <= g * kNoiseEnergyRatio) << g << " vs " << r;
}

std::vector<std::string> streams() {
    return {"a_speech_mono_8k",   "a_music_stereo_22k", "a_music_stereo_44k", "a_music_mono_96k",
            "a_clicks_mono_48k",  "a_surround_3ch_32k", "a_tone_mono_48k",    "b_music_stereo_44k",
            "b_speech_stereo_32k", "b_clicks_stereo_24k", "b_surround_6ch_22k", "b_pce_stereo_16k",
            "c_noise_mono_22k",   "c_noise_stereo_32k"};
}

// Applies `d` to bytes [begin, end) of `s` (truncation cuts the rest of `s`).
void damage(std::vector<uint8_t> &s, size_t begin, size_t end, Damage d, std::mt19937 &rng) {
    const size_t span = end - begin;
    const size_t at = begin + rng() % span;
    const size_t room = end - at;
    switch (d) {
    case Damage::BitFlips:
        for (int k = 0, n = 1 + int(rng() % 8); k < n; ++k) {
            const size_t i = begin + rng() % span;
            s[i] ^= uint8_t(1u << (rng() % 8));
        }
        break;
    case Damage::ZeroRun:
        std::fill_n(s.begin() + long(at), std::min<size_t>(room, 1 + rng() % 32), uint8_t(0));
        break;
    case Damage::DropBytes:
        s.erase(s.begin() + long(at), s.begin() + long(at + std::min<size_t>(room, 1 + rng() % 16)));
        break;
    case Damage::InsertBytes: {
        std::vector<uint8_t> junk(1 + rng() % 16);
        for (uint8_t &b : junk) b = uint8_t(rng());
        s.insert(s.begin() + long(at), junk.begin(), junk.end());
        break;
    }
    case Damage::Truncate:
        s.resize(at);
        break;
    }
}

bool definedStatus(int s) {
    return s == AACD_OK || s == AACD_ERR_CHANNEL_ELEMENT || s == AACD_ERR_COUPLING_ELEMENT ||
           s == AACD_ERR_FRAME_LENGTH || s == AACD_ERR_CONFIG ||
           s == AACD_ERR_CHANNEL_MAP || s == AACD_ERR_MS_STEREO || s == AACD_ERR_IS_STEREO ||
           s == AACD_ERR_DEINTERLEAVE;
}

void expectInRange(const std::vector<int32_t> &samples, int bits) {
    const int32_t hi = (int32_t(1) << (bits - 1)) - 1, lo = -hi - 1;
    for (int32_t v : samples) ASSERT_TRUE(v >= lo && v <= hi) << v;
}

struct Window {
    std::vector<AdtsBlock> blocks;
    std::vector<uint8_t> adts;          // the same frames as an ADTS file
    std::vector<size_t> frameOffsets;   // of each frame in `adts`
};

Window window(const std::string &stream) {
    const std::vector<uint8_t> file = testsupport::readVector(stream + ".aac");
    const std::vector<AdtsBlock> all = testsupport::adtsBlocks(file);
    Window w;
    if (all.size() < kWindowBlocks) return w;
    const size_t first = all.size() / 2 - kDamagedBlock;
    // Walk the file's frames to find the bytes of the window.
    size_t pos = 0;
    for (size_t k = 0; k < first + kWindowBlocks; ++k) {
        const size_t length = size_t(file[pos + 3] & 3) << 11 | size_t(file[pos + 4]) << 3 | file[pos + 5] >> 5;
        if (k >= first) {
            w.frameOffsets.push_back(w.adts.size());
            w.adts.insert(w.adts.end(), file.begin() + long(pos), file.begin() + long(pos + length));
            w.blocks.push_back(all[k]);
        }
        pos += length;
    }
    return w;
}

// The library, one block per call: the damaged block only.
void checkLibrary(const Window &w, Damage d, int bits, bool noise, std::mt19937 &rng) {
    testsupport::FrameDecoder clean(bits);
    const std::vector<CallOutput> ref = clean.decodeAll(w.blocks);
    std::vector<AdtsBlock> damaged = w.blocks;
    std::vector<uint8_t> &b = damaged[kDamagedBlock].bytes;
    damage(b, 0, b.size(), d, rng);
    testsupport::FrameDecoder dec(bits);
    const std::vector<CallOutput> out = dec.decodeAll(damaged);
    ASSERT_EQ(out.size(), ref.size());
    for (size_t f = 0; f < out.size(); ++f) {
        SCOPED_TRACE("library, output frame " + std::to_string(f));
        ASSERT_TRUE(definedStatus(out[f].status)) << out[f].status;
        expectInRange(out[f].samples, bits);
        // Output frame f comes from call f + 1; the damaged block's call
        // outputs frame kDamagedBlock - 1.
        if (f + 1 < kDamagedBlock) {
            ASSERT_TRUE(out[f].samples == ref[f].samples);
        } else if (f >= kDamagedBlock + kRecoveryFrames) {
            ASSERT_EQ(out[f].numChannels, ref[f].numChannels);
            expectRecovered(out[f].samples.data(), ref[f].samples.data(), ref[f].samples.size(), noise);
        }
    }
}

// aacdec's loop on the frames as a file: the damage may hit the ADTS
// headers, so frames may be lost or resynchronised; the frames after the
// damage are compared with the clean decode's last frames.
void checkHost(const Window &w, Damage d, Region region, int bits, bool noise, std::mt19937 &rng) {
    host::DecodeOptions options;
    options.bits = bits;
    const host::DecodeResult ref = host::decodeStream(w.adts, options);
    ASSERT_TRUE(ref.ok) << ref.error;
    std::vector<uint8_t> s = w.adts;
    const size_t header = w.frameOffsets[kDamagedBlock];
    if (region == Region::Header)
        damage(s, header, header + kAdtsHeaderBytes, d, rng);
    else
        damage(s, header + kAdtsHeaderBytes, w.frameOffsets[kDamagedBlock + 1], d, rng);
    const host::DecodeResult r = host::decodeStream(s, options);
    if (!r.ok) {
        EXPECT_FALSE(r.error.empty());
    }
    EXPECT_LE(r.badFrames, r.frames);
    expectInRange(r.pcm, bits);
    if (r.channels != ref.channels) {
        // Only a stream cut before its first channels may have none.
        EXPECT_TRUE(r.channels == 0 && r.pcm.empty());
        return;
    }
    const size_t frameWords = 1024 * size_t(ref.channels);
    const size_t refFrames = ref.pcm.size() / frameWords, gotFrames = r.pcm.size() / frameWords;
    ASSERT_EQ(r.pcm.size() % frameWords, 0u);
    // Before the damage: the same frames.
    const size_t before = std::min(gotFrames, kDamagedBlock - 1);
    EXPECT_TRUE(std::equal(r.pcm.begin(), r.pcm.begin() + long(before * frameWords), ref.pcm.begin()));
    if (d == Damage::Truncate) {
        EXPECT_LE(gotFrames, refFrames);
        return;
    }
    // After it: the last frames, aligned at the end.
    ASSERT_GE(gotFrames + 2, refFrames) << "more than the damaged frames lost: " << gotFrames << " of " << refFrames
                                         << " frames, " << r.frames << " blocks, error '" << r.error << "'";
    const size_t tail = kWindowBlocks - kDamagedBlock - kRecoveryFrames;
    ASSERT_GE(gotFrames, tail);
    for (size_t k = 1; k <= tail; ++k)
        expectRecovered(r.pcm.data() + r.pcm.size() - k * frameWords, ref.pcm.data() + ref.pcm.size() - k * frameWords,
                        frameWords, noise);
}

TEST(DamagedStreams, DefinedStatusesRangeAndRecovery) {
    for (const std::string &stream : streams()) {
        const Window w = window(stream);
        ASSERT_EQ(w.blocks.size(), kWindowBlocks) << stream;
        for (Damage d : kDamages) {
            for (int seed = 0; seed < kSeeds; ++seed) {
                const int bits = seed % 2 ? 24 : 16;
                SCOPED_TRACE(stream + ", " + name(d) + ", seed " + std::to_string(seed));
                std::mt19937 rng(uint32_t(1000 * seed + int(d)));
                checkLibrary(w, d, bits, hasNoiseSubstitution(stream), rng);
                for (Region region : {Region::AfterHeader, Region::Header}) {
                    SCOPED_TRACE(region == Region::Header ? "ADTS header" : "after the ADTS header");
                    checkHost(w, d, region, bits, hasNoiseSubstitution(stream), rng);
                }
            }
        }
    }
}

} // namespace
