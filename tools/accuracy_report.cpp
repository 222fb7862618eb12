// SPDX-License-Identifier: BSD-2-Clause
// Compares a decode (aacdec's WAV, 16- or 24-bit integer PCM) with a float
// reference decode (ffmpeg's WAV, 32-bit float), sample by sample from the
// first sample on: nothing is aligned, so a shifted or shortened output
// shows up as a failure, not as a small difference.
//
//   accuracy_report [--assert] NAME DECODE.wav REFERENCE.wav
//
// Prints one line: NAME, rate and length equal, the share of samples within
// the sample tolerance (1 LSB at 16 bits, 256 LSB24 at 24 bits), the largest
// difference, and the 2048-sample blocks under 60 dB SNR. A mono decode is
// compared with the first channel of a two-channel reference only if the
// reference's channels are identical (ffmpeg writes two for a mono SBR
// stream, in case parametric stereo appears); a reference whose channels
// differ is stereo, and a mono decode of it fails.
//
// Block SNR: reference energy over the energy of decode - reference (the
// reference clamped to the output's range), per channel; a block counts as under 60 dB if one of its channels is. A block
// whose reference is so quiet that rounding to the output width alone (1/12
// of an LSB squared per sample) would keep it under 60 dB is not judged and
// is counted apart as quiet.
//
// With --assert the exit status is 1 unless: same rate, same length, at
// least 99.9 % of the samples within the tolerance and at least 99 % of the
// judged blocks at or above 60 dB. Exit 2: a file cannot be read.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr size_t kBlockSamples = 2048;
constexpr double kBlockSnrDb = 60.0;
constexpr double kWithinShare = 0.999;
constexpr double kBlockShare = 0.99;
constexpr int32_t kTolerance16 = 1;
constexpr int32_t kTolerance24 = 256;
constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatFloat = 3;
constexpr uint16_t kFormatExtensible = 0xFFFE;

struct Wav {
    int rate = 0;
    int channels = 0;
    int bits = 0;
    bool isFloat = false;
    std::vector<double> samples;  // interleaved; integers as read, floats as read
};

uint32_t le(const uint8_t *p, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
    return v;
}

// RIFF/WAVE (and RF64, whose sizes are then taken from the file's end) with
// a "fmt " and a "data" chunk; PCM 16/24 or float 32.
bool readWav(const std::string &path, Wav &w, std::string &error) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (b.size() < 12 || (std::memcmp(b.data(), "RIFF", 4) != 0 && std::memcmp(b.data(), "RF64", 4) != 0) ||
        std::memcmp(b.data() + 8, "WAVE", 4) != 0) {
        error = path + ": not a WAV file";
        return false;
    }
    size_t pos = 12;
    bool haveFormat = false;
    while (pos + 8 <= b.size()) {
        const uint8_t *chunk = b.data() + pos;
        size_t size = le(chunk + 4, 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0 && pos + 8 + 16 <= b.size()) {
            uint16_t tag = static_cast<uint16_t>(le(chunk + 8, 2));
            w.channels = static_cast<int>(le(chunk + 10, 2));
            w.rate = static_cast<int>(le(chunk + 12, 4));
            w.bits = static_cast<int>(le(chunk + 22, 2));
            if (tag == kFormatExtensible && size >= 40 && pos + 8 + 26 <= b.size())
                tag = static_cast<uint16_t>(le(chunk + 32, 2));  // the sub-format's leading word
            w.isFloat = tag == kFormatFloat;
            haveFormat = (tag == kFormatPcm || tag == kFormatFloat) && w.channels > 0;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFormat) break;
            const size_t avail = b.size() - pos - 8;
            if (size == 0xFFFFFFFFu || size > avail) size = avail;  // RF64 or a stream written to a pipe
            const int bytes = w.bits / 8;
            if (!((w.isFloat && w.bits == 32) || (!w.isFloat && (w.bits == 16 || w.bits == 24)))) break;
            const size_t n = size / static_cast<size_t>(bytes);
            w.samples.resize(n);
            const uint8_t *p = chunk + 8;
            for (size_t i = 0; i < n; ++i, p += bytes) {
                const uint32_t u = le(p, bytes);
                if (w.isFloat) {
                    float f;
                    std::memcpy(&f, &u, 4);
                    w.samples[i] = f;
                } else {
                    const int shift = 32 - w.bits;
                    w.samples[i] = static_cast<int32_t>(u << shift) >> shift;
                }
            }
            return true;
        }
        pos += 8 + size + (size & 1);
    }
    error = path + ": no PCM 16/24 or float 32 data";
    return false;
}

struct Report {
    size_t compared = 0;     // samples per channel compared
    size_t within = 0;       // samples within the tolerance
    size_t total = 0;        // samples compared, all channels
    double maxDiff = 0;      // in output LSB, against the rounded reference
    size_t maxAt = 0;        // sample frame of it
    size_t blocks = 0;       // judged blocks
    size_t lowBlocks = 0;    // judged blocks under 60 dB
    size_t quietBlocks = 0;  // blocks not judged
    double worstSnr = 1e9;
    size_t worstBlock = 0;
    std::vector<size_t> lowList;
};

Report compare(const Wav &dec, const Wav &ref) {
    Report r;
    const int ch = dec.channels;
    const size_t decFrames = dec.samples.size() / static_cast<size_t>(ch);
    const size_t refFrames = ref.samples.size() / static_cast<size_t>(ref.channels);
    r.compared = std::min(decFrames, refFrames);
    const double scale = std::ldexp(1.0, dec.bits - 1);
    const double tolerance = dec.bits == 16 ? kTolerance16 : kTolerance24;
    // Rounding to the output width alone: 1/12 LSB^2 per sample.
    const double quietEnergy = std::pow(10.0, kBlockSnrDb / 10.0) * kBlockSamples / 12.0;
    for (size_t start = 0; start < r.compared; start += kBlockSamples) {
        const size_t end = std::min(start + kBlockSamples, r.compared);
        bool judged = false, low = false;
        for (int c = 0; c < ch; ++c) {
            double signal = 0, noise = 0;
            for (size_t t = start; t < end; ++t) {
                const double x = ref.samples[t * ref.channels + c] * scale;
                const double y = dec.samples[t * ch + c];
                const double rounded = std::clamp(std::nearbyint(x), -scale, scale - 1.0);
                const double d = std::fabs(y - rounded);
                r.within += d <= tolerance;
                ++r.total;
                if (d > r.maxDiff) {
                    r.maxDiff = d;
                    r.maxAt = t;
                }
                // Output beyond full scale saturates: the error is against the clamped reference.
                const double held = std::clamp(x, -scale, scale - 1.0);
                signal += x * x;
                noise += (y - held) * (y - held);
            }
            if (signal * static_cast<double>(kBlockSamples) < quietEnergy * static_cast<double>(end - start)) continue;
            judged = true;
            const double snr = 10.0 * std::log10(signal / std::max(noise, 1e-12));
            if (snr < r.worstSnr) {
                r.worstSnr = snr;
                r.worstBlock = start / kBlockSamples;
            }
            low = low || snr < kBlockSnrDb;
        }
        if (!judged) {
            ++r.quietBlocks;
            continue;
        }
        ++r.blocks;
        if (low) {
            ++r.lowBlocks;
            r.lowList.push_back(start / kBlockSamples);
        }
    }
    return r;
}

} // namespace

int main(int argc, char **argv) {
    int arg = 1;
    bool assertTargets = false;
    if (arg < argc && std::strcmp(argv[arg], "--assert") == 0) {
        assertTargets = true;
        ++arg;
    }
    if (argc - arg != 3) {
        std::fprintf(stderr, "usage: accuracy_report [--assert] NAME DECODE.wav REFERENCE.wav\n");
        return 2;
    }
    const std::string name = argv[arg];
    Wav dec, ref;
    std::string error;
    if (!readWav(argv[arg + 1], dec, error) || !readWav(argv[arg + 2], ref, error)) {
        std::fprintf(stderr, "%s: %s\n", name.c_str(), error.c_str());
        return 2;
    }
    if (dec.isFloat || !ref.isFloat) {
        std::fprintf(stderr, "%s: the decode must be integer PCM and the reference float\n", name.c_str());
        return 2;
    }
    if (dec.channels > ref.channels) {
        std::fprintf(stderr, "%s: the decode has %d channels, the reference %d\n", name.c_str(), dec.channels,
                     ref.channels);
        return assertTargets ? 1 : 2;
    }
    bool refStereo = false;
    if (dec.channels == 1 && ref.channels == 2) {
        for (size_t i = 0; i + 1 < ref.samples.size() && !refStereo; i += 2) refStereo = ref.samples[i] != ref.samples[i + 1];
    }
    const Report r = compare(dec, ref);
    const size_t decFrames = dec.samples.size() / static_cast<size_t>(dec.channels);
    const size_t refFrames = ref.samples.size() / static_cast<size_t>(ref.channels);
    const bool sameRate = dec.rate == ref.rate;
    const bool sameLength = decFrames == refFrames;
    const double share = r.total ? static_cast<double>(r.within) / static_cast<double>(r.total) : 0.0;
    const double blockShare = r.blocks ? 1.0 - static_cast<double>(r.lowBlocks) / static_cast<double>(r.blocks) : 1.0;
    std::printf("%-22s %2d bit  rate %s (%d/%d)  length %s (%zu/%zu)  ch %d/%d  within %d LSB %8.4f %%  max %.0f "
                "(sample %zu)  blocks <60 dB %zu of %zu (+%zu quiet), worst %.1f dB (block %zu)",
                name.c_str(), dec.bits, sameRate ? "equal" : "DIFFERS", dec.rate, ref.rate,
                sameLength ? "equal" : "DIFFERS", decFrames, refFrames, dec.channels, ref.channels,
                dec.bits == 16 ? kTolerance16 : kTolerance24, 100.0 * share, r.maxDiff, r.maxAt, r.lowBlocks,
                r.blocks, r.quietBlocks, r.blocks ? r.worstSnr : 0.0, r.worstBlock);
    if (!r.lowList.empty()) {
        std::printf("  low:");
        for (size_t i = 0; i < r.lowList.size() && i < 16; ++i) std::printf(" %zu", r.lowList[i]);
        if (r.lowList.size() > 16) std::printf(" ...");
    }
    std::printf("\n");
    if (!assertTargets) return 0;
    if (refStereo) std::printf("%-22s the reference is stereo (its channels differ), the decode mono\n", name.c_str());
    const bool pass = sameRate && sameLength && !refStereo && r.compared > 0 && share >= kWithinShare &&
                      blockShare >= kBlockShare;
    return pass ? 0 : 1;
}
