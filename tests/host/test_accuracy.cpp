// SPDX-License-Identifier: BSD-2-Clause
// Whole-stream accuracy against float reference decodes.
//
// Every stream of tests/vectors is decoded through host::decodeStream and
// compared with its committed float reference (ffmpeg's float decoder, see
// tests/vectors/README.md):
//  - sets a (plain) and b (M/S, intensity, TNS): sample by sample, at 16 and
//    at 24 bits;
//  - set c (noise substitution): noise bands are random by design, so only
//    the long-term energy spectrum above 4 kHz is compared.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <fstream>
#include <iterator>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "host/decode_session.h"

namespace {

struct Vector {
    std::string name;
    std::string set;
    int sampleRate = 0;
    int channels = 0;
    uint32_t frames = 0;
};

void PrintTo(const Vector &v, std::ostream *os) { *os << v.name; }

std::string vectorPath(const std::string &file) { return std::string(AACD_VECTORS_DIR) + "/" + file; }

std::vector<Vector> readManifest(const std::string &set)
{
    std::vector<Vector> out;
    std::ifstream in(vectorPath("manifest.txt"));
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        Vector v;
        if (fields >> v.name >> v.set >> v.sampleRate >> v.channels >> v.frames) {
            if (v.set == set)
                out.push_back(v);
        }
    }
    return out;
}

std::vector<uint8_t> readBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The reference in library channel order (C, L, R, Ls, Rs, LFE; absent ones
// left out). ffmpeg's native layouts are FL FR FC for 3.0 and
// FL FR FC LFE BL BR for 5.1; mono and stereo need no mapping.
std::vector<float> readReference(const Vector &v)
{
    const std::vector<uint8_t> bytes = readBytes(vectorPath(v.name + ".f32"));
    std::vector<float> ref(bytes.size() / 4);
    std::memcpy(ref.data(), bytes.data(), ref.size() * 4);
    static const int kMap3[3] = {2, 0, 1};
    static const int kMap6[6] = {2, 0, 1, 4, 5, 3};
    const int *map = v.channels == 3 ? kMap3 : v.channels == 6 ? kMap6 : nullptr;
    if (map != nullptr) {
        std::vector<float> mapped(ref.size());
        const size_t n = ref.size() / static_cast<size_t>(v.channels);
        for (size_t t = 0; t < n; ++t)
            for (int c = 0; c < v.channels; ++c)
                mapped[t * v.channels + c] = ref[t * v.channels + map[c]];
        ref.swap(mapped);
    }
    return ref;
}

// Reference sample scaled to `bits`-bit units, rounded and clamped.
int32_t quantise(float x, int bits)
{
    const double scale = std::ldexp(1.0, bits - 1);
    const double q = std::nearbyint(static_cast<double>(x) * scale);
    return static_cast<int32_t>(std::clamp(q, -scale, scale - 1.0));
}

// Decodes `v` at `bits` and checks what the host reports against the manifest.
host::DecodeResult decodeVector(const Vector &v, int bits)
{
    host::DecodeOptions options;
    options.bits = bits;
    host::DecodeResult r = host::decodeStream(readBytes(vectorPath(v.name + ".aac")), options);
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.sampleRate, v.sampleRate);
    EXPECT_EQ(r.channels, v.channels);
    EXPECT_EQ(r.frames, v.frames);
    EXPECT_EQ(r.badFrames, 0u);
    EXPECT_EQ(r.pcm.size(), static_cast<size_t>(v.frames) * 1024 * v.channels);
    return r;
}

struct Comparison {
    std::string worstFrames;          // "frame/channel: diff" of the first frames beyond the bound
    size_t samples = 0;
    size_t within[3] = {0, 0, 0};     // |diff| <= the limits below
    int32_t maxDiff = 0;
    size_t maxAt = 0;
    double snrDb = 0;                 // against the unrounded reference
};

// `bound`: differences above it are listed per 1024-sample frame and channel.
Comparison compare(const std::vector<int32_t> &pcm, const std::vector<float> &ref, int bits, const int32_t limits[3],
                   int channels, int32_t bound)
{
    Comparison c;
    size_t listed = 0, lastKey = SIZE_MAX;
    c.samples = std::min(pcm.size(), ref.size());
    const double scale = std::ldexp(1.0, bits - 1);
    double signal = 0, noise = 0;
    for (size_t i = 0; i < c.samples; ++i) {
        const int32_t d = std::abs(pcm[i] - quantise(ref[i], bits));
        for (int k = 0; k < 3; ++k)
            c.within[k] += d <= limits[k];
        if (d > bound) {
            const size_t key = (i / channels / 1024) * channels + i % channels;
            if (key != lastKey && listed < 12) {
                // Appended piece by piece: GCC 12 warns (-Wrestrict, falsely)
                // on " " + std::string at -O3.
                c.worstFrames += ' ';
                c.worstFrames += std::to_string(i / channels / 1024);
                c.worstFrames += '/';
                c.worstFrames += std::to_string(i % channels);
                ++listed;
                lastKey = key;
            }
        }
        if (d > c.maxDiff) {
            c.maxDiff = d;
            c.maxAt = i;
        }
        const double r = static_cast<double>(ref[i]) * scale;
        signal += r * r;
        noise += (pcm[i] - r) * (pcm[i] - r);
    }
    c.snrDb = 10.0 * std::log10(signal / std::max(noise, 1e-9));
    return c;
}

std::string vectorName(const testing::TestParamInfo<Vector> &info) { return info.param.name; }

// ---------------------------------------------------------------- sets a, b

class SampleAccuracy : public testing::TestWithParam<Vector> {};

// 16-bit output: within 1 LSB of the rounded reference on 99.9 % of the
// samples and within 2 LSB everywhere. The reference is a float decoder, so
// the rounding of the two decoders may differ by one step; two steps would
// mean a real arithmetic difference.
TEST_P(SampleAccuracy, SixteenBitWithinOneLsb)
{
    const Vector &v = GetParam();
    const std::vector<float> ref = readReference(v);
    ASSERT_EQ(ref.size(), static_cast<size_t>(v.frames) * 1024 * v.channels) << "reference size";
    const host::DecodeResult r = decodeVector(v, 16);
    ASSERT_EQ(r.pcm.size(), ref.size());

    const int32_t limits[3] = {0, 1, 2};
    const Comparison c = compare(r.pcm, ref, 16, limits, v.channels, 2);
    const double exact = 100.0 * c.within[0] / c.samples;
    const double one = 100.0 * c.within[1] / c.samples;
    std::printf("[ 16 bit ] %-22s SNR %6.1f dB  exact %7.3f %%  <=1 LSB %7.3f %%  max %d LSB (sample %zu, channel %zu)\n",
                v.name.c_str(), c.snrDb, exact, one, c.maxDiff, c.maxAt / v.channels, c.maxAt % v.channels);
    EXPECT_GE(c.within[1] * 1000, c.samples * 999) << "fewer than 99.9 % of the samples within 1 LSB";
    EXPECT_LE(c.maxDiff, 2) << "at sample " << c.maxAt / v.channels << ", channel " << c.maxAt % v.channels
                            << "; frame/channel beyond 2 LSB:" << c.worstFrames;
}

// 24-bit output in 24-bit units (reference x 2^23). 64 units are a quarter of
// a 16-bit LSB: requiring 99 % of the samples there, and 2 LSB of 16 bits
// (512 units) everywhere, asks the 24-bit path for the accuracy that the
// 16-bit test shows, with room for the fixed-point filterbank's own noise
// floor, which rounding to 16 bits hides.
TEST_P(SampleAccuracy, TwentyFourBitNearReference)
{
    const Vector &v = GetParam();
    const std::vector<float> ref = readReference(v);
    ASSERT_EQ(ref.size(), static_cast<size_t>(v.frames) * 1024 * v.channels) << "reference size";
    const host::DecodeResult r = decodeVector(v, 24);
    ASSERT_EQ(r.pcm.size(), ref.size());

    const int32_t limits[3] = {16, 64, 256};
    const Comparison c = compare(r.pcm, ref, 24, limits, v.channels, 512);
    std::printf("[ 24 bit ] %-22s SNR %6.1f dB  <=16 %7.3f %%  <=64 %7.3f %%  <=256 %7.3f %%  max %d units\n",
                v.name.c_str(), c.snrDb, 100.0 * c.within[0] / c.samples, 100.0 * c.within[1] / c.samples,
                100.0 * c.within[2] / c.samples, c.maxDiff);
    EXPECT_GE(c.within[1] * 100, c.samples * 99) << "fewer than 99 % of the samples within 64 units";
    EXPECT_LE(c.maxDiff, 512) << "at sample " << c.maxAt / v.channels << ", channel " << c.maxAt % v.channels
                              << "; frame/channel beyond 512 units:" << c.worstFrames;
}

INSTANTIATE_TEST_SUITE_P(Plain, SampleAccuracy, testing::ValuesIn(readManifest("a")), vectorName);
INSTANTIATE_TEST_SUITE_P(StereoTools, SampleAccuracy, testing::ValuesIn(readManifest("b")), vectorName);

// Each set has streams, so that none of the suites above is empty.
TEST(Vectors, ManifestListsEverySet)
{
    for (const char *set : {"a", "b", "c"})
        EXPECT_FALSE(readManifest(set).empty()) << "set " << set;
}

// ---------------------------------------------------------------- set c

// In-place radix-2 FFT (n a power of two).
void fft(std::vector<std::complex<double>> &x)
{
    const size_t n = x.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j |= bit;
        if (i < j)
            std::swap(x[i], x[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const double a = -2.0 * std::numbers::pi / static_cast<double>(len);
        const std::complex<double> w(std::cos(a), std::sin(a));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> wk(1.0, 0.0);
            for (size_t k = 0; k < len / 2; ++k) {
                const std::complex<double> u = x[i + k], t = x[i + k + len / 2] * wk;
                x[i + k] = u + t;
                x[i + k + len / 2] = u - t;
                wk *= w;
            }
        }
    }
}

constexpr size_t kFftSize = 2048;

// Average periodogram of one channel: Hann-windowed 2048-point blocks, hop
// 1024, power per bin 0..1024, samples in full-scale units.
std::vector<double> powerSpectrum(const std::vector<double> &x)
{
    std::vector<double> power(kFftSize / 2 + 1, 0.0);
    std::vector<std::complex<double>> buf(kFftSize);
    size_t blocks = 0;
    for (size_t start = 0; start + kFftSize <= x.size(); start += kFftSize / 2, ++blocks) {
        for (size_t i = 0; i < kFftSize; ++i) {
            const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * (i + 0.5) / kFftSize);
            buf[i] = x[start + i] * w;
        }
        fft(buf);
        for (size_t k = 0; k <= kFftSize / 2; ++k)
            power[k] += std::norm(buf[k]);
    }
    for (double &p : power)
        p /= static_cast<double>(std::max<size_t>(blocks, 1));
    return power;
}

// Test of this file's FFT against a direct DFT, so that a fault in it cannot
// make the energy comparison below pass or fail for the wrong reason.
TEST(NoiseBandEnergy, FftMatchesDirectDft)
{
    std::vector<std::complex<double>> x(64);
    uint32_t s = 12345;
    for (auto &v : x) {
        s = s * 1664525u + 1013904223u;
        v = {static_cast<double>(s >> 8) / (1 << 24) - 0.5, static_cast<double>(s & 0xFF) / 256.0 - 0.5};
    }
    std::vector<std::complex<double>> y = x;
    fft(y);
    for (size_t k = 0; k < x.size(); ++k) {
        std::complex<double> sum = 0;
        for (size_t n = 0; n < x.size(); ++n)
            sum += x[n] * std::polar(1.0, -2.0 * std::numbers::pi * double(k * n % x.size()) / double(x.size()));
        EXPECT_NEAR(std::abs(y[k] - sum), 0.0, 1e-9) << "bin " << k;
    }
}

class NoiseBandEnergy : public testing::TestWithParam<Vector> {};

// Noise substitution fills a band with random values scaled to the band
// energy the encoder sent; two decoders draw different random numbers, so
// their samples cannot be compared, but the energy they put in each band can.
// Per channel, the long-term energy spectrum (averaged periodograms over the
// whole stream) of the 24-bit decode and of the reference is summed in
// third-octave bands from 4 kHz up to the Nyquist rate, where the encoder
// substitutes noise at these bitrates; each band must agree within 0.5 dB.
// Bands more than 60 dB below the strongest band of the channel are left
// out: above the encoder's low-pass they hold nothing but rounding noise,
// which a fixed-point and a float decoder do not share. At least one band must
// remain, and the share of the signal below 4 kHz is checked too (1 dB), so a
// decoder that drops or doubles the noise bands, or scales everything, fails.
// The energy of the difference signal (decoder - reference) shows which bands
// are noise: where both decoders compute the same samples it is some 70 dB
// down, in a substituted band it is as large as the band itself (two
// independent noises). At least one compared band of each channel must be
// such a band, or the stream would not exercise noise substitution at all.
TEST_P(NoiseBandEnergy, BandsAboveFourKilohertzWithinHalfDecibel)
{
    const Vector &v = GetParam();
    const std::vector<float> ref = readReference(v);
    ASSERT_EQ(ref.size(), static_cast<size_t>(v.frames) * 1024 * v.channels) << "reference size";
    const host::DecodeResult r = decodeVector(v, 24);
    ASSERT_EQ(r.pcm.size(), ref.size());

    const size_t n = ref.size() / v.channels;
    const double binHz = static_cast<double>(v.sampleRate) / kFftSize;
    const double nyquist = v.sampleRate / 2.0;
    for (int ch = 0; ch < v.channels; ++ch) {
        std::vector<double> a(n), b(n);
        for (size_t t = 0; t < n; ++t) {
            a[t] = std::ldexp(static_cast<double>(r.pcm[t * v.channels + ch]), -23);
            b[t] = ref[t * v.channels + ch];
        }
        std::vector<double> diff(n);
        for (size_t t = 0; t < n; ++t)
            diff[t] = a[t] - b[t];
        const std::vector<double> pa = powerSpectrum(a), pb = powerSpectrum(b), pd = powerSpectrum(diff);
        auto bandEnergy = [&](const std::vector<double> &p, double lo, double hi) {
            double e = 0;
            for (size_t k = 0; k < p.size(); ++k) {
                const double f = k * binHz;
                if (f >= lo && f < hi)
                    e += p[k];
            }
            return e;
        };
        // Third-octave bands from 125 Hz; those from 4 kHz up are compared.
        struct Band { double lo, hi, ea, eb, ed; };
        std::vector<Band> bands;
        double strongest = 0;
        for (double lo = 125.0; lo < nyquist; lo *= std::cbrt(2.0)) {
            const double hi = std::min(lo * std::cbrt(2.0), nyquist + binHz);
            const double eb = bandEnergy(pb, lo, hi);
            strongest = std::max(strongest, eb);
            if (lo >= 4000.0 * 0.999)
                bands.push_back({lo, hi, bandEnergy(pa, lo, hi), eb, bandEnergy(pd, lo, hi)});
        }
        int compared = 0, random = 0;
        for (const Band &band : bands) {
            const bool used = band.eb > strongest * 1e-6;
            const double d = 10.0 * std::log10(std::max(band.ea, 1e-30) / std::max(band.eb, 1e-30));
            const double unlike = 10.0 * std::log10(std::max(band.ed, 1e-30) / std::max(band.eb, 1e-30));
            std::printf("[ noise  ] %-20s ch %d %6.0f-%6.0f Hz  decoder %7.1f dB  reference %7.1f dB  diff %+6.2f dB"
                        "  difference signal %+6.1f dB%s\n",
                        v.name.c_str(), ch, band.lo, std::min(band.hi, nyquist), 10.0 * std::log10(band.ea + 1e-30),
                        10.0 * std::log10(band.eb + 1e-30), d, unlike, used ? "" : "  (below floor, not compared)");
            if (used) {
                ++compared;
                random += unlike > -10.0;
                EXPECT_LE(std::fabs(d), 0.5) << v.name << " channel " << ch << " band " << band.lo << " Hz";
            }
        }
        EXPECT_GE(compared, 1) << "no band above 4 kHz carries signal";
        EXPECT_GE(random, 1) << "no compared band is mostly substituted noise: the stream does not test noise substitution";
        const double low = 10.0 * std::log10(bandEnergy(pa, 0.0, 4000.0) / bandEnergy(pb, 0.0, 4000.0));
        EXPECT_LE(std::fabs(low), 1.0) << "energy below 4 kHz differs by " << low << " dB";
        // Below the noise bands both decoders compute the same samples: the
        // difference there stays far below the signal.
        const double lowUnlike = 10.0 * std::log10(std::max(bandEnergy(pd, 0.0, 4000.0), 1e-30) /
                                                   bandEnergy(pb, 0.0, 4000.0));
        std::printf("[ noise  ] %-20s ch %d below 4 kHz: difference signal %+6.1f dB\n", v.name.c_str(), ch, lowUnlike);
        EXPECT_LE(lowUnlike, -60.0) << "below 4 kHz the samples differ from the reference";
    }
}

INSTANTIATE_TEST_SUITE_P(NoiseSubstitution, NoiseBandEnergy, testing::ValuesIn(readManifest("c")), vectorName);

} // namespace
