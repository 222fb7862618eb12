// SPDX-License-Identifier: BSD-2-Clause
// The SBR decoder as a whole: configuration and argument checks, the
// committed HE-AAC streams against ffmpeg's float decoder (the reference,
// run as a black box when the test runs), the same output on every kernel
// path, lost and damaged frames, hostile input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "aacd_sbr.h"
#include "decoder/cpu_paths.h"
#include "sbr/freq_tables.h"
#include "sbr/sbr_decoder.h"
#include "sbr_payload_writer.h"
#include "support/decoder_setup.h"
#include "support/painted_stack.h"
#include "support/stream_decoder.h"

namespace {

using namespace testsupport;

constexpr int kSampleRates[12] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000};

// What the AAC core left in the SBR link after each output frame.
struct CoreFrames {
    SBRD_Config config{};
    std::vector<std::vector<int32_t>> time;          // 6 x 2048 words per frame
    std::vector<AACD_SbrPayloadBuffer> payloads;
    std::vector<int> bad;
};

CoreFrames decodeCore(const std::string &name, bool ps) {
    CoreFrames core;
    const std::vector<AdtsBlock> blocks = adtsBlocks(readVector("he-aac/" + name));
    EXPECT_FALSE(blocks.empty()) << name;
    if (blocks.empty()) return core;
    OpenDecoder d(24);
    d.setup.checkFrameLength = 1;
    SbrLinkBuffers link;
    link.attach(d.setup);
    SBRD_Config &c = core.config;
    c.coreSampleRate = kSampleRates[blocks[0].samplingFrequencyIndex];
    c.numElements = 1;
    c.psChannel = -1;
    c.pcmBits = 16;
    if (blocks[0].channelConfig == 2) {
        c.elementChannels[0] = 2, c.numOutChannels = 2;
        c.coreChannel[0][0] = 1, c.coreChannel[0][1] = 2, c.outChannel[0][0] = 0, c.outChannel[0][1] = 1;
    } else {
        c.elementChannels[0] = 1, c.numOutChannels = ps ? 2 : 1;
        if (ps) c.psChannel = 1;
    }
    for (size_t k = 0; k <= blocks.size(); ++k) {
        const bool flush = k == blocks.size();
        const AdtsBlock &b = blocks[flush ? k - 1 : k];
        d.header.samplingFrequencyIndex = b.samplingFrequencyIndex;
        d.header.channelConfig = b.channelConfig;
        d.header.frameLength = flush ? 0 : int32_t(b.bytes.size());
        std::vector<uint8_t> input(b.bytes.size() + 8, 0);
        if (!flush) std::copy(b.bytes.begin(), b.bytes.end(), input.begin());
        d.setup.frameLost = flush ? 1 : 0;
        std::vector<int32_t> unused(kOutputWords);
        AACD_FrameReport report{};
        const int status = aacd_decode_frame(&d.setup, &report, unused.data(), input.data(), nullptr);
        if (k == 0) continue;  // the first call outputs the silence before the first frame
        core.time.push_back(link.timeSignal);
        core.payloads.push_back(link.payloads[0]);
        core.bad.push_back(status != 0);
    }
    return core;
}

struct Decoder {
    std::unique_ptr<uint8_t, decltype(&std::free)> memory{nullptr, &std::free};
    SBRD_Decoder *d = nullptr;
    explicit Decoder(const SBRD_Config &c) {
        uint32_t bytes = 0;
        EXPECT_EQ(sbrd_query_mem(&c, &bytes), SBRD_OK);
        memory.reset(static_cast<uint8_t *>(std::aligned_alloc(SBRD_MEMORY_ALIGN, (bytes + 31) / 32 * 32)));
        EXPECT_EQ(sbrd_init(&c, memory.get(), bytes, &d), SBRD_OK);
    }
};

// Frame k of the run decoded with what `edit` makes of its inputs.
struct Edit {
    virtual ~Edit() = default;
    virtual void frame(size_t /*k*/, std::vector<int32_t> & /*time*/, AACD_SbrPayloadBuffer & /*p*/, int & /*bad*/) {}
};

std::vector<int32_t> decodeSbr(const CoreFrames &core, Edit *edit = nullptr, int path = -1,
                               std::vector<int> *flags = nullptr) {
    Decoder dec(core.config);
    if (path >= 0) {
        EXPECT_TRUE(aacd::sbr::sbrdSelectCpuPath(dec.d, path));
    }
    const int ch = core.config.numOutChannels;
    std::vector<int32_t> out(core.time.size() * SBRD_FRAME_SAMPLES * ch);
    for (size_t k = 0; k < core.time.size(); ++k) {
        std::vector<int32_t> time = core.time[k];
        AACD_SbrPayloadBuffer p = core.payloads[k];
        int bad = core.bad[k];
        if (edit) edit->frame(k, time, p, bad);
        SBRD_FrameReport r{};
        EXPECT_EQ(sbrd_decode_frame(dec.d, &p, time.data(), bad, out.data() + k * SBRD_FRAME_SAMPLES * ch, &r), SBRD_OK);
        if (flags) flags->push_back(r.flags);
    }
    return out;
}

// ffmpeg's float decode of a committed stream, channel `channel`, in 16-bit units.
std::vector<double> reference(const std::string &name, int channel) {
    const std::string cmd = "ffmpeg -nostdin -v error -c:a aac -i '" + std::string(AACD_VECTORS_DIR) + "/he-aac/" + name +
                            "' -f f32le - 2>/dev/null";
    FILE *p = popen(cmd.c_str(), "r");
    std::vector<double> out;
    if (!p) return out;
    float v[2];
    while (fread(v, sizeof v, 1, p) == 1) out.push_back(std::nearbyint(static_cast<double>(v[channel]) * 32768.0));
    pclose(p);
    for (double &x : out) x = std::max(-32768.0, std::min(32767.0, x));
    return out;
}

struct Accuracy {
    double within1 = 0;     // share of samples within 1 LSB
    double maxDiff = 0;
    int lowBlocks = 0;      // 2048-sample blocks at or below 60 dB SNR
    int blocks = 0;
};

Accuracy compare(const std::vector<int32_t> &ours, int stride, int channel, const std::vector<double> &ref) {
    Accuracy a;
    const size_t n = std::min(ours.size() / stride, ref.size());
    size_t within = 0;
    for (size_t i = 0; i < n; ++i) {
        const double d = std::fabs(ours[i * stride + channel] - ref[i]);
        within += d <= 1;
        a.maxDiff = std::max(a.maxDiff, d);
    }
    a.within1 = n ? double(within) / double(n) : 0;
    a.blocks = int(n / 2048);
    for (int b = 0; b < a.blocks; ++b) {
        double pe = 0, px = 0;
        for (size_t i = size_t(b) * 2048; i < size_t(b + 1) * 2048; ++i) {
            const double e = ours[i * stride + channel] - ref[i];
            pe += e * e, px += ref[i] * ref[i];
        }
        if (pe > 0 && 10 * std::log10(px / pe) <= 60) ++a.lowBlocks;
    }
    return a;
}

struct StreamCase {
    const char *name;
    bool ps;
};

class SbrStreams : public ::testing::TestWithParam<StreamCase> {};

// The targets: at least 99.9 % of samples within 1 LSB, 99 % of blocks above
// 60 dB, the same length and first sample (the comparison is sample by
// sample from the first: a shifted output fails it).
TEST_P(SbrStreams, MatchFfmpegFloatDecoder) {
    const StreamCase &s = GetParam();
    const CoreFrames core = decodeCore(s.name, s.ps);
    ASSERT_FALSE(core.time.empty());
    std::vector<int> flags;
    const std::vector<int32_t> ours = decodeSbr(core, nullptr, -1, &flags);
    const int stride = core.config.numOutChannels;
    // Every frame after the first (whose payload carries the first header) decodes its high band.
    for (size_t k = 1; k < flags.size(); ++k) {
        ASSERT_EQ(flags[k] & (SBRD_FLAG_CONCEALED | SBRD_FLAG_NO_HEADER), 0) << s.name << " frame " << k;
        if (s.ps && k > 1) {
            ASSERT_TRUE(flags[k] & SBRD_FLAG_PS) << s.name << " frame " << k;
        }
    }
    for (int c = 0; c < stride; ++c) {
        const std::vector<double> ref = reference(s.name, c);
        ASSERT_FALSE(ref.empty()) << "ffmpeg gave no output (is it installed? tools/install_deps.sh installs it)";
        EXPECT_EQ(ours.size() / stride, ref.size()) << s.name;
        const Accuracy a = compare(ours, stride, c, ref);
        EXPECT_GE(a.within1, 0.999) << s.name << " channel " << c;
        EXPECT_LE(a.lowBlocks, a.blocks / 100) << s.name << " channel " << c;
        std::printf("%s ch%d: within 1 LSB %.4f %%, max %.0f, blocks at or under 60 dB %d of %d\n", s.name, c,
                    100 * a.within1, a.maxDiff, a.lowBlocks, a.blocks);
    }
}

const StreamCase kStreams[] = {
    {"he1_mono44_24.aac", false}, {"he1_mono48_32.aac", false}, {"he1_st32_20.aac", false},
    {"he1_st44_48.aac", false},   {"he1_st44_64.aac", false},   {"he1_st48_48.aac", false},
    {"he2_st32_16.aac", true},    {"he2_st44_32.aac", true},    {"he2_st44_40.aac", true},
    {"he2_st48_24.aac", true},
};

INSTANTIATE_TEST_SUITE_P(Committed, SbrStreams, ::testing::ValuesIn(kStreams),
                         [](const ::testing::TestParamInfo<StreamCase> &i) {
                             std::string n = i.param.name;
                             return n.substr(0, n.find('.'));
                         });

TEST(SbrDecoder, SameOutputOnEveryKernelPath) {
    const CoreFrames core = decodeCore("he1_st44_48.aac", false);
    const std::vector<int32_t> plain = decodeSbr(core, nullptr, aacd::kPathPlain);
    for (int path = aacd::kPathPlain + 1; path < aacd::kPathCount; ++path) {
        if (!aacd::cpuRunsPath(path)) continue;
        EXPECT_EQ(decodeSbr(core, nullptr, path), plain) << aacd::cpuPathName(path);
    }
}

// Stack high-water mark of the frame call: the frames decoded on a thread whose stack is painted with a
// pattern beforehand, as tests/checkasm/test_stack.cpp does for the core's call; the deepest byte the
// pattern lost tells how much stack sbrd_decode_frame used.
struct StackJob {
    const CoreFrames *core;
    SBRD_Decoder *d;
    std::vector<int32_t> *out;
    int failures = 0;
};

void *decodeOnThread(void *arg) {
    StackJob &j = *static_cast<StackJob *>(arg);
    SBRD_FrameReport r{};
    for (size_t k = 0; k < j.core->time.size(); ++k) {
        AACD_SbrPayloadBuffer p = j.core->payloads[k];
        j.failures += sbrd_decode_frame(j.d, &p, j.core->time[k].data(), j.core->bad[k], j.out->data(), &r) != SBRD_OK;
    }
    return nullptr;
}

size_t sbrStackUsed(const CoreFrames &core, int path) {
    Decoder dec(core.config);
    EXPECT_TRUE(aacd::sbr::sbrdSelectCpuPath(dec.d, path));
    std::vector<int32_t> out(SBRD_FRAME_SAMPLES * core.config.numOutChannels);
    StackJob job{&core, dec.d, &out};
    const size_t used = testsupport::paintedStackUsed(decodeOnThread, &job);
    EXPECT_EQ(job.failures, 0);
    return used;
}

// Stereo and parametric stereo, every kernel path the CPU runs.
TEST(SbrDecoder, FrameCallStackStaysWithinTheStatedBound) {
#if defined(__SANITIZE_ADDRESS__)
    constexpr size_t kBound = 256 * 1024;  // room for the sanitizer's instrumentation
#else
    constexpr size_t kBound = 32 * 1024;  // measured: 20 to 28 KB, x86-64, armhf and AArch64, every path
#endif
    size_t most = 0;
    for (const auto &[name, ps] : {std::pair<const char *, bool>{"he1_st48_48.aac", false}, {"he2_st48_24.aac", true}}) {
        const CoreFrames core = decodeCore(name, ps);
        uint32_t bytes = 0;
        ASSERT_EQ(sbrd_query_mem(&core.config, &bytes), SBRD_OK);
        std::printf("%s: decoder memory %u bytes\n", name, bytes);
        for (int path = aacd::kPathPlain; path < aacd::kPathCount; ++path) {
            if (!aacd::cpuRunsPath(path)) continue;
            const size_t used = sbrStackUsed(core, path);
            EXPECT_LE(used, kBound) << name << " on " << aacd::cpuPathName(path);
            std::printf("%s on %s: %zu bytes\n", name, aacd::cpuPathName(path), used);
            most = std::max(most, used);
        }
    }
    std::printf("stack high-water mark of the SBR frame calls: %zu bytes (thread start included)\n", most);
}

TEST(SbrDecoder, ConfigurationAndArgumentsChecked) {
    SBRD_Config good{};
    good.coreSampleRate = 24000, good.numElements = 1, good.elementChannels[0] = 1, good.numOutChannels = 1;
    good.psChannel = -1, good.pcmBits = 16;
    struct Bad {
        const char *what;
        void (*edit)(SBRD_Config &);
    } bad[] = {
        {"rate low", [](SBRD_Config &c) { c.coreSampleRate = 7999; }},
        {"rate high", [](SBRD_Config &c) { c.coreSampleRate = 48001; }},
        {"no element", [](SBRD_Config &c) { c.numElements = 0; }},
        {"three elements", [](SBRD_Config &c) { c.numElements = 3; }},
        {"element of 3 channels", [](SBRD_Config &c) { c.elementChannels[0] = 3; }},
        {"core channel 6", [](SBRD_Config &c) { c.coreChannel[0][0] = 6; }},
        {"output slot past the count", [](SBRD_Config &c) { c.outChannel[0][0] = 1; }},
        {"pcm bits 20", [](SBRD_Config &c) { c.pcmBits = 20; }},
        {"7 output channels", [](SBRD_Config &c) { c.numOutChannels = 7; }},
        {"ps on the element's slot", [](SBRD_Config &c) { c.psChannel = 0; }},
        {"ps on a pair", [](SBRD_Config &c) {
             c.elementChannels[0] = 2, c.numOutChannels = 3, c.outChannel[0][1] = 1, c.psChannel = 2;
         }},
        {"two channels on one slot", [](SBRD_Config &c) { c.elementChannels[0] = 2, c.numOutChannels = 2; }},
    };
    uint32_t bytes = 0;
    for (const Bad &b : bad) {
        SBRD_Config c = good;
        b.edit(c);
        EXPECT_EQ(sbrd_query_mem(&c, &bytes), SBRD_ERR_CONFIG) << b.what;
    }
    EXPECT_EQ(sbrd_query_mem(nullptr, &bytes), SBRD_ERR_ARGUMENT);
    EXPECT_EQ(sbrd_query_mem(&good, nullptr), SBRD_ERR_ARGUMENT);
    ASSERT_EQ(sbrd_query_mem(&good, &bytes), SBRD_OK);
    std::unique_ptr<uint8_t, decltype(&std::free)> mem(static_cast<uint8_t *>(std::aligned_alloc(32, bytes + 64)), &std::free);
    SBRD_Decoder *d = nullptr;
    EXPECT_EQ(sbrd_init(&good, mem.get(), bytes - 1, &d), SBRD_ERR_ARGUMENT);
    EXPECT_EQ(sbrd_init(&good, mem.get() + 8, bytes, &d), SBRD_ERR_ARGUMENT);
    EXPECT_EQ(sbrd_init(&good, nullptr, bytes, &d), SBRD_ERR_ARGUMENT);
    ASSERT_EQ(sbrd_init(&good, mem.get(), bytes, &d), SBRD_OK);
    std::vector<int32_t> time(6 * 2048), out(2048);
    SBRD_FrameReport r{};
    AACD_SbrPayloadBuffer p{};
    EXPECT_EQ(sbrd_decode_frame(nullptr, &p, time.data(), 0, out.data(), &r), SBRD_ERR_ARGUMENT);
    EXPECT_EQ(sbrd_decode_frame(d, &p, nullptr, 0, out.data(), &r), SBRD_ERR_ARGUMENT);
    EXPECT_EQ(sbrd_decode_frame(d, &p, time.data(), 0, nullptr, &r), SBRD_ERR_ARGUMENT);
    EXPECT_EQ(sbrd_decode_frame(d, &p, time.data(), 0, out.data(), nullptr), SBRD_ERR_ARGUMENT);
    EXPECT_EQ(sbrd_decode_frame(d, &p, time.data(), 0, out.data(), &r), SBRD_OK);
    EXPECT_EQ(r.sampleRate, 48000);
    EXPECT_EQ(r.samplesPerChannel, 2048);
    EXPECT_EQ(r.flags & SBRD_FLAG_NO_HEADER, SBRD_FLAG_NO_HEADER);
}

// Frames first..first+count-1 lost: the core is bad (the payloads are not
// used), or the payload is missing or damaged on a good core frame.
struct Loss : Edit {
    size_t first, count;
    int kind;  // 0 core bad, 1 no payload, 2 damaged payload (wrong element id), 3 core bad and silent
    Loss(size_t f, size_t c, int k) : first(f), count(c), kind(k) {}
    void frame(size_t k, std::vector<int32_t> &time, AACD_SbrPayloadBuffer &p, int &bad) override {
        if (k < first || k >= first + count) return;
        switch (kind) {
        case 0: bad = 1; break;
        case 1: p.count = 0; break;
        case 2: p.entries[0].elementId ^= 1; break;
        default:
            bad = 1;
            std::fill(time.begin(), time.end(), 0);
            break;
        }
    }
};

double frameSnr(const std::vector<int32_t> &a, const std::vector<int32_t> &b, size_t frame, int stride) {
    double pe = 0, px = 0;
    for (size_t i = frame * 2048 * stride; i < (frame + 1) * 2048 * stride; ++i) {
        const double e = double(a[i]) - b[i];
        pe += e * e, px += double(b[i]) * b[i];
    }
    return pe == 0 ? 200 : 10 * std::log10(px / pe);
}

int32_t peak(const std::vector<int32_t> &v, size_t from, size_t to, int stride) {
    int32_t p = 0;
    for (size_t i = from * 2048 * stride; i < to * 2048 * stride; ++i) p = std::max(p, std::abs(v[i]));
    return p;
}

TEST(SbrConcealment, RunsOfLostFramesStayBoundedAndRecover) {
    const StreamCase streams[] = {{"he1_mono44_24.aac", false}, {"he1_st44_48.aac", false}, {"he2_st44_32.aac", true}};
    for (const StreamCase &stream : streams) {
        const char *name = stream.name;
        const CoreFrames core = decodeCore(name, stream.ps);
        const int stride = core.config.numOutChannels;
        const std::vector<int32_t> normal = decodeSbr(core);
        for (int kind = 0; kind < 3; ++kind) {
            for (size_t run : {size_t(1), size_t(3), size_t(12)}) {
                Loss loss(100, run, kind);
                std::vector<int> flags;
                const std::vector<int32_t> got = decodeSbr(core, &loss, -1, &flags);
                for (size_t k = 100; k < 100 + run; ++k) EXPECT_TRUE(flags[k] & SBRD_FLAG_CONCEALED) << k;
                EXPECT_FALSE(flags[99] & SBRD_FLAG_CONCEALED);
                // Before the run: untouched.
                for (size_t k = 0; k < 100; ++k) ASSERT_EQ(frameSnr(got, normal, k, stride), 200) << name << " " << k;
                // During it: no sample beyond 1.25 times the normal decode's peak around it (the core is
                // the same; the high band continues from the previous envelope, fading).
                const int32_t bound = peak(normal, 96, 100 + run + 4, stride) * 5 / 4;
                EXPECT_LE(peak(got, 100, 100 + run + 1, stride), bound) << name << " kind " << kind << " run " << run;
                // After it, from 8 frames on: the normal output again, but for the phase of the noise floor,
                // whose running index the concealed frames may have advanced by other slot counts than the
                // lost ones (the noise floor lies 30 dB and more under the signal): the same energy within
                // 0.1 dB and an SNR above 30 dB.
                int recovered = 0;
                for (size_t k = 100 + run + 8; k < 100 + run + 40; ++k) {
                    double eg = 0, en = 0;
                    for (size_t i = k * 2048 * stride; i < (k + 1) * 2048 * stride; ++i)
                        eg += double(got[i]) * got[i], en += double(normal[i]) * normal[i];
                    recovered += frameSnr(got, normal, k, stride) > 30 && std::fabs(10 * std::log10(eg / en)) < 0.1;
                }
                EXPECT_GE(recovered, 29) << name << " kind " << kind << " run " << run;
            }
        }
    }
}

TEST(SbrConcealment, NoStaleHighBandAfterALongRun) {
    const CoreFrames core = decodeCore("he1_st44_48.aac", false);
    const int stride = core.config.numOutChannels;
    // 40 lost frames whose core is silent (as a core decoder's muting leaves it): the repeated high
    // band fades out; by the end of the run nothing above 2 LSB remains.
    Loss loss(100, 40, 3);
    const std::vector<int32_t> got = decodeSbr(core, &loss);
    EXPECT_LE(peak(got, 136, 140, stride), 2);
    const std::vector<int32_t> normal = decodeSbr(core);
    EXPECT_GT(peak(normal, 136, 140, stride), 1000);  // the stream is loud there
}

// A payload with the largest values the syntax carries: one FIXFIX envelope
// at 1.5 dB with every value 127 (or four at 3.0 dB, every value 63), noise
// floors at 0 (the loudest), a sinusoid in every band, on a full-scale core
// signal: the output saturates, and UBSan sees no overflow.
sbrtest::Bits hostilePayload(const aacd::sbr::SbrFreqTables &t, int numEnvTmp, int ampRes, bool pair, bool coupling) {
    sbrtest::Bits b;
    b.put(1, 1);  // bs_header_flag
    b.put(ampRes, 1), b.put(5, 4), b.put(9, 4), b.put(0, 3), b.put(0, 2);  // amp_res, start, stop, xover, reserved
    b.put(0, 1), b.put(1, 1);  // header_extra_1, header_extra_2
    b.put(3, 2), b.put(3, 2), b.put(1, 1), b.put(0, 1);  // limiter_bands, limiter_gains (none), interpol_freq, smoothing 0
    const int channels = pair ? 2 : 1;
    b.put(0, 1);  // bs_data_extra
    if (pair) b.put(coupling, 1);
    const int numEnv = 1 << numEnvTmp, numNoise = numEnv > 1 ? 2 : 1;
    const bool fine = numEnv == 1 || ampRes == 0;  // FIXFIX with one envelope reads 1.5 dB values
    for (int c = 0; c < (coupling ? 1 : channels); ++c) {
        b.put(0, 2), b.put(numEnvTmp, 2), b.put(1, 1);  // FIXFIX, envelopes, high resolution
    }
    for (int c = 0; c < channels; ++c) {
        for (int e = 0; e < numEnv + numNoise; ++e) b.put(0, 1);  // every delta along frequency
    }
    for (int c = 0; c < (coupling ? 1 : channels); ++c)
        for (int i = 0; i < t.numNoise; ++i) b.put(3, 2);  // invf strong
    // Envelopes and noise floors: per channel in turn when coupled, else both envelopes first.
    auto envelopes = [&](int c) {
        const bool balance = coupling && c == 1;
        for (int e = 0; e < numEnv; ++e) {
            if (balance) {
                b.put(0, fine ? 6 : 5);  // the balance start value, then no change
                for (int i = 1; i < t.numBands[1]; ++i)
                    b.code(fine ? "sbr_envelope_balance_1_5db_freq" : "sbr_envelope_balance_3_0db_freq", 0);
            } else {
                b.put(fine ? 127 : 63, fine ? 7 : 6);
                for (int i = 1; i < t.numBands[1]; ++i) b.code(fine ? "sbr_envelope_1_5db_freq" : "sbr_envelope_3_0db_freq", 0);
            }
        }
    };
    auto noises = [&](int c) {
        const bool balance = coupling && c == 1;
        for (int q = 0; q < numNoise; ++q) {
            b.put(0, 5);
            for (int i = 1; i < t.numNoise; ++i) b.code(balance ? "sbr_envelope_balance_3_0db_freq" : "sbr_envelope_3_0db_freq", 0);
        }
    };
    if (coupling) {
        envelopes(0), noises(0), envelopes(1), noises(1);
    } else {
        for (int c = 0; c < channels; ++c) envelopes(c);
        for (int c = 0; c < channels; ++c) noises(c);
    }
    for (int c = 0; c < channels; ++c) {
        b.put(1, 1);  // bs_add_harmonic_flag
        for (int i = 0; i < t.numBands[1]; ++i) b.put(1, 1);
    }
    b.put(0, 1);  // bs_extended_data
    return b;
}

TEST(SbrDecoderHostile, LargestValuesOnAFullScaleCoreSaturate) {
    struct Case {
        int numEnvTmp, ampRes;
        bool pair, coupling;
    } cases[] = {{0, 0, false, false}, {2, 1, false, false}, {0, 0, true, false}, {2, 1, true, true}, {1, 0, true, true}};
    for (const Case &c : cases) {
        aacd::sbr::SbrHeader h{};
        h.ampRes = uint8_t(c.ampRes), h.startFreq = 5, h.stopFreq = 9, h.freqScale = 2, h.alterScale = 1, h.noiseBands = 2;
        aacd::sbr::SbrFreqTables t{};
        ASSERT_TRUE(aacd::sbr::buildFreqTables(h, 48000, t));
        const AACD_SbrPayload payload = sbrtest::payloadOf(hostilePayload(t, c.numEnvTmp, c.ampRes, c.pair, c.coupling), 13,
                                                           c.pair ? 1 : 0);
        SBRD_Config cfg{};
        cfg.coreSampleRate = 24000, cfg.numElements = 1, cfg.elementChannels[0] = c.pair ? 2 : 1, cfg.psChannel = -1;
        cfg.numOutChannels = c.pair ? 2 : 1, cfg.pcmBits = 24;
        cfg.coreChannel[0][1] = 1, cfg.outChannel[0][1] = 1;
        Decoder dec(cfg);
        std::vector<int32_t> time(6 * 2048), out(2048 * cfg.numOutChannels);
        for (size_t i = 0; i < time.size(); ++i) time[i] = ((i >> 3) & 1) ? (1 << 23) - 1 : -(1 << 23);
        AACD_SbrPayloadBuffer p{};
        p.count = 1;
        p.entries[0] = payload;
        int highBandFrames = 0, saturated = 0;
        for (int frame = 0; frame < 6; ++frame) {
            SBRD_FrameReport r{};
            ASSERT_EQ(sbrd_decode_frame(dec.d, &p, time.data(), 0, out.data(), &r), SBRD_OK);
            highBandFrames += !(r.flags & (SBRD_FLAG_NO_HEADER | SBRD_FLAG_CONCEALED));
            for (int32_t v : out) {
                ASSERT_LE(v, (1 << 23) - 1);
                ASSERT_GE(v, -(1 << 23));
                saturated += v == (1 << 23) - 1 || v == -(1 << 23);
            }
        }
        EXPECT_EQ(highBandFrames, 6) << c.numEnvTmp << " " << c.pair << " " << c.coupling;  // the payload was read
        EXPECT_GT(saturated, 1000);
    }
}

} // namespace
