// SPDX-License-Identifier: BSD-2-Clause
// The decoder on real streams: whole frame calls on every kernel path the CPU
// runs, and each decoding stage alone on the inputs the stream gives it
// (bench/stage_capture.h): noiseless decoding (Huffman code words, sections,
// scale factors), inverse quantisation, the stereo tools (M/S, intensity),
// TNS, and the synthesis (the FFTs and the whole inverse MDCT); those in the
// kernel table (inverse quantisation, M/S, the synthesis) on every path.
//
// Whole frames give 16-bit output, and 24-bit on the default path.
// Every benchmark runs over a whole stream per iteration and reports
// "channel_frames", the channel-frames (one channel's 1024 samples) it
// covers, and "ns_per_channel_frame". The stages run in batches of a few
// channel-frames whose inputs are copied into place first; only the stage
// calls are timed (manual time).
//
// Streams: --stream=NAME=FILE.aac (ADTS, repeatable) adds one; without any,
// the committed stereo 44.1 kHz and 5.1 22.05 kHz vectors. bench/stage_table.sh
// makes a 5.1 48 kHz stream and prints the README's table.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "aacd.h"
#include "bench/stage_capture.h"
#include "common/omx/ac/api/omxAC_aac.h"
#include "decoder/cpu_paths.h"
#include "support/decoder_setup.h"
#include "syntax/band_tables.h"

namespace {

using stages::Capture;
using stages::ChannelFrame;
using stages::Spectrum;

// Blocks of a stream that the benchmarks take, whole frames and stages alike
// (a 5.1 stream holds six channel-frames each).
constexpr size_t kMaxCapturedFrames = 500;
// Channel-frames per timed batch: their inputs stay in the first cache
// levels, as the decoder's working buffers do.
constexpr size_t kBatch = 8;

void setChannelFrames(benchmark::State &state, double channelFrames) {
    state.counters["channel_frames"] = channelFrames;
    state.counters["ns_per_channel_frame"] =
        benchmark::Counter(channelFrames * 1e-9, benchmark::Counter::kIsIterationInvariantRate |
                                                     benchmark::Counter::kInvert);
}

// Whole frame calls over the stream on a path (-1: the decoder's own choice).
void decodeFrames(benchmark::State &state, const Capture &c, int bits, int32_t path) {
    if (c.frames == 0 || c.channels == 0) {
        state.SkipWithError(c.error.c_str());
        return;
    }
    testsupport::OpenDecoder d(bits);
    d.header.channelConfig = c.channelConfig;
    d.header.samplingFrequencyIndex = c.sfIndex;
    if (d.initStatus != AACD_OK) {
        state.SkipWithError("initialisation failed");
        return;
    }
    if (path >= 0 && !aacd::selectCpuPath(&d.setup, path)) {
        state.SkipWithError("this CPU lacks the kernel path");
        return;
    }
    std::vector<int32_t> pcm(testsupport::kOutputWords);
    AACD_FrameReport report{};
    int failures = 0;
    for (auto _ : state) {
        for (size_t k = 0; k < c.frames; ++k) {
            d.header.frameLength = c.blockLengths[k];
            failures += aacd_decode_frame(&d.setup, &report, pcm.data(), c.blocks[k].data(), nullptr) != AACD_OK;
            benchmark::DoNotOptimize(pcm.data());
            benchmark::ClobberMemory();
        }
    }
    if (failures != 0) state.SkipWithError("frame calls failed");
    setChannelFrames(state, double(c.frames) * c.channels);
    state.counters["x_realtime"] = benchmark::Counter(double(c.frames) * 1024.0 / c.sampleRate,
                                                      benchmark::Counter::kIsIterationInvariantRate);
}

// Times run(slot, item) over items [0, n) in batches, prepare(slot, item)
// first for each batch, untimed.
template <typename Prepare, typename Run>
void timeBatches(benchmark::State &state, size_t n, double channelFrames, Prepare &&prepare, Run &&run) {
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        Clock::duration spent{};
        for (size_t i0 = 0; i0 < n; i0 += kBatch) {
            const size_t m = std::min(kBatch, n - i0);
            for (size_t j = 0; j < m; ++j) prepare(j, i0 + j);
            benchmark::ClobberMemory();
            const Clock::time_point t0 = Clock::now();
            for (size_t j = 0; j < m; ++j) run(j, i0 + j);
            benchmark::ClobberMemory();
            spent += Clock::now() - t0;
        }
        state.SetIterationTime(std::chrono::duration<double>(spent).count());
    }
    setChannelFrames(state, channelFrames);
}

double channelFramesOf(const Capture &c) { return double(c.channelFrames.size()); }

// Sections, scale factors, pulses, TNS fields and the Huffman-coded
// spectral lines of every channel stream.
void noiseless(benchmark::State &state, const Capture &c, int32_t) {
    struct Slot {
        OMXAACChanInfo ci;
        OMXAACIcsInfo ics;
        Spectrum quantised;
        int16_t sf[128];
        uint8_t cb[128];
        int8_t tnsCoef[60];
    };
    std::vector<Slot> slots(kBatch);
    AACD_LtpInfo ltp{};
    int failures = 0;
    timeBatches(
        state, c.ics.size(), channelFramesOf(c),
        [&](size_t s, size_t i) {
            slots[s].ci = c.ics[i].chanInfo;
            slots[s].ics = c.ics[i].icsInfo;
            slots[s].ci.ics_info_ptr = &slots[s].ics;
        },
        [&](size_t s, size_t i) {
            const stages::IcsInput &in = c.ics[i];
            const uint8_t *p = c.blocks[in.block].data() + in.bitPos / 8;
            int32_t offset = int32_t(in.bitPos % 8), noise = 0, intensity = 0;
            Slot &w = slots[s];
            failures += omxACAAC_NoiselessDecode(&p, &offset, w.sf, w.quantised.v, w.cb, w.tnsCoef, &w.ci,
                                                 in.commonWindow, 2, &ltp, &noise, &intensity) != 0;
        });
    if (failures) state.SkipWithError("a channel stream did not decode");
}

void inverseQuant(benchmark::State &state, const Capture &c, int32_t path) {
    const aacd::KernelTable *k = aacd::kernelTable(path);
    std::vector<Spectrum> work(kBatch);
    timeBatches(
        state, c.channelFrames.size(), channelFramesOf(c),
        [&](size_t s, size_t i) { work[s] = c.channelFrames[i].quantised; },
        [&](size_t s, size_t i) {
            const ChannelFrame &f = c.channelFrames[i];
            k->quantInv(work[s].v, f.scalefactors, f.numGroups, f.groupLength, f.maxSfb, f.codebooks, f.sfIndex,
                        f.windowLength, swbWidthShort, swbWidthLong, numSwbShort, numSwbLong, Power2Table,
                        armACAAC_InvQuantTable);
        });
}

// M/S (the path's kernel) and intensity stereo (one path) of the pairs that
// use them; noise substitution, which runs between the two in the decoder,
// is left out.
void stereoTools(benchmark::State &state, const Capture &c, int32_t path) {
    const aacd::KernelTable *k = aacd::kernelTable(path);
    struct Slot {
        Spectrum left, right;
        uint8_t codebooks[128];
    };
    std::vector<Slot> slots(kBatch);
    timeBatches(
        state, c.pairs.size(), channelFramesOf(c),
        [&](size_t s, size_t i) {
            slots[s].left = c.pairs[i].dequantisedLeft;
            slots[s].right = c.pairs[i].dequantisedRight;
            std::memcpy(slots[s].codebooks, c.pairs[i].codebooksRight, sizeof slots[s].codebooks);
        },
        [&](size_t s, size_t i) {
            const stages::PairFrame &p = c.pairs[i];
            const ChannelFrame &l = c.channelFrames[p.left];
            const ChannelFrame &r = c.channelFrames[p.right];
            Slot &w = slots[s];
            if (p.ms)
                k->msStereo(w.left.v, w.right.v, &p.pairElement, w.codebooks, l.numGroups, l.groupLength, l.maxSfb,
                            l.sfIndex, l.windowLength, swbWidthShort, numSwbShort, swbWidthLong, numSwbLong);
            if (p.intensity)
                omxACAAC_DecodeIsStereo_S32(w.left.v, w.right.v, r.scalefactors, w.codebooks, r.numGroups,
                                            r.groupLength, r.maxSfb, r.sfIndex, r.windowLength);
        });
}

void tns(benchmark::State &state, const Capture &c, int32_t) {
    std::vector<size_t> filtered;
    for (size_t i = 0; i < c.channelFrames.size(); ++i)
        if (c.channelFrames[i].tnsPresent) filtered.push_back(i);
    if (filtered.empty()) {
        state.SkipWithError("no channel-frame of the stream uses TNS");
        return;
    }
    std::vector<Spectrum> work(kBatch);
    timeBatches(
        state, filtered.size(), channelFramesOf(c),
        [&](size_t s, size_t i) { work[s] = c.channelFrames[filtered[i]].tnsInput; },
        [&](size_t s, size_t i) {
            const ChannelFrame &f = c.channelFrames[filtered[i]];
            omxACAAC_DecodeTNS_S32_I(work[s].v, f.tns.n_filt, f.tns.length, f.tns.order, f.tns.coef_res,
                                     f.tns.coef, f.tns.direction, f.maxSfb, 1, f.sfIndex, f.windowLength);
        });
    state.counters["filtered_channel_frames"] = double(filtered.size());
}

// The complex FFTs of the inverse MDCT: one 512-point transform per long
// window, eight 64-point ones for eight short windows. They run on the
// spectrum itself rather than its pre-twiddled form (the fixed-point
// transform does the same work on any values).
void fft(benchmark::State &state, const Capture &c, int32_t path) {
    const aacd::KernelTable *k = aacd::kernelTable(path);
    std::vector<Spectrum> work(kBatch), scratch(kBatch);
    timeBatches(
        state, c.channelFrames.size(), channelFramesOf(c),
        [&](size_t s, size_t i) { work[s] = c.channelFrames[i].synthesisInput; },
        [&](size_t s, size_t i) {
            if (c.channelFrames[i].windowSequence == kEightShort) {
                for (int w = 0; w < aacd::kShortWindows; ++w)
                    k->fft64(work[s].v + aacd::kShortWindowLines * w, scratch[s].v, armACAAC_IMDCT_FFTShortQ31);
            } else {
                k->fft512(work[s].v, scratch[s].v, armACAAC_IMDCT_FFTLongQ31);
            }
        });
}

// The whole inverse MDCT of every channel-frame with the stream's windows,
// overlap carried per channel and interleaved 16-bit output.
void imdct(benchmark::State &state, const Capture &c, int32_t path) {
    const aacd::KernelTable *k = aacd::kernelTable(path);
    std::vector<Spectrum> work(kBatch), overlap(aacd::kMaxChannels);
    std::vector<int32_t> out(testsupport::kOutputWords);
    timeBatches(
        state, c.channelFrames.size(), channelFramesOf(c),
        [&](size_t s, size_t i) { work[s] = c.channelFrames[i].synthesisInput; },
        [&](size_t s, size_t i) {
            const ChannelFrame &f = c.channelFrames[i];
            k->mdctInv(work[s].v, out.data() + f.slot, overlap[size_t(f.slot)].v, f.windowSequence, f.windowShape,
                       f.previousShape, f.stride, 16, armACAAC_IMDCT_Tables);
        });
}

struct NamedStream {
    std::string name, path;
};

// Streams named on the command line (--stream=NAME=FILE); the arguments
// are taken out of argv.
std::vector<NamedStream> takeStreams(int &argc, char **argv) {
    std::vector<NamedStream> out;
    const std::string flag = "--stream=";
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const size_t eq = a.find('=', flag.size());
        if (a.compare(0, flag.size(), flag) == 0 && eq != std::string::npos) {
            out.push_back({a.substr(flag.size(), eq - flag.size()), a.substr(eq + 1)});
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    if (out.empty()) {
        const std::string dir = AACD_VECTORS_DIR;
        out = {{"stereo44k", dir + "/b_music_stereo_44k.aac"}, {"surround51_22k", dir + "/b_surround_6ch_22k.aac"}};
    }
    return out;
}

// The stage benchmarks; those with one path on this target run once.
using StageFn = void (*)(benchmark::State &, const Capture &, int32_t path);
struct StageBench {
    const char *name;
    StageFn run;
    bool perPath;
};
constexpr StageBench kStages[] = {{"noiseless", noiseless, false}, {"inverse_quant", inverseQuant, true},
                                  {"stereo", stereoTools, true},   {"tns", tns, false},
                                  {"fft", fft, true},              {"imdct", imdct, true}};

void registerStream(const NamedStream &s, std::shared_ptr<const Capture> c) {
    using benchmark::RegisterBenchmark;
    const std::string n = s.name;
    std::vector<int32_t> paths;
    for (int32_t p = 0; p < aacd::kPathCount; ++p)
        if (aacd::cpuRunsPath(p)) paths.push_back(p);
    RegisterBenchmark(("Frame/" + n + "/default").c_str(), [c](benchmark::State &st) {
        decodeFrames(st, *c, 16, -1);
    })->Unit(benchmark::kMicrosecond);
    RegisterBenchmark(("Frame/" + n + "/default_24bit").c_str(), [c](benchmark::State &st) {
        decodeFrames(st, *c, 24, -1);
    })->Unit(benchmark::kMicrosecond);
    for (int32_t p : paths)
        RegisterBenchmark(("Frame/" + n + "/" + aacd::cpuPathName(p)).c_str(), [c, p](benchmark::State &st) {
            decodeFrames(st, *c, 16, p);
        })->Unit(benchmark::kMicrosecond);
    for (const StageBench &b : kStages) {
        for (int32_t p : paths) {
            std::string name = "Stage/" + n + "/" + b.name;
            if (b.perPath) name += std::string("/") + aacd::cpuPathName(p);
            const StageFn run = b.run;
            RegisterBenchmark(name.c_str(), [c, run, p](benchmark::State &st) {
                if (!c->error.empty()) return st.SkipWithError(c->error.c_str());
                run(st, *c, p);
            })->UseManualTime()->Unit(benchmark::kMicrosecond);
            if (!b.perPath) break;  // one run; the stage ignores the path
        }
    }
}

} // namespace

int main(int argc, char **argv) {
    const std::vector<NamedStream> streams = takeStreams(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    for (const NamedStream &s : streams)
        registerStream(s, std::make_shared<const Capture>(stages::captureStream(s.path, kMaxCapturedFrames)));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
