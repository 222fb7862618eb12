// SPDX-License-Identifier: BSD-2-Clause
// Test support for concealment: an instance with the band tables in place,
// a one-channel frame driver that switches the two spectrum buffers the way
// the frame decoder does, and a plain reference of the band arithmetic.
#ifndef AACD_TESTS_CONCEAL_SUPPORT_H
#define AACD_TESTS_CONCEAL_SUPPORT_H

#include <cstdint>
#include <memory>
#include <vector>

#include "conceal/concealment.h"
#include "decoder/instance.h"
#include "syntax/band_tables.h"

namespace concealtest {

constexpr int kLines = 1024;

inline std::unique_ptr<AACD_Instance> makeInstance(int sfIndex = 4) {
    auto inst = std::make_unique<AACD_Instance>();  // value-initialised: all zero
    aacd::completeSampRateCopy(inst->sampRateCopy);
    inst->sampRateTable = inst->sampRateCopy;
    inst->randomPhase = AACD_randomPhase;
    inst->mcInfo.samplingFrequencyIndex = sfIndex;
    return inst;
}

struct Frame {
    std::vector<int32_t> x = std::vector<int32_t>(kLines, 0);
    uint8_t sequence = 0;
    uint8_t shape = 0;
};

struct Output {
    std::vector<int32_t> x;
    uint8_t sequence;
    uint8_t shape;
};

// One channel as the frame decoder runs it: decoding writes into the working
// buffer; at the end of a good frame the buffers switch and lastSpectrum is
// the one just decoded; after a bad frame lastSpectrum is the other buffer.
class ChannelDriver {
public:
    explicit ChannelDriver(int sfIndex = 4) : inst_(makeInstance(sfIndex)), bufs_(std::make_unique<Buffers>()) {
        for (int i = 0; i < kLines; ++i) bufs_->second[i] = 0x13572468 + i;  // must be cleared by Init
        rec_.spectrumBuffer = bufs_->second;
        CConcealment_Init(&rec_);
        spectrum_ = bufs_->home;
    }

    // frame == nullptr: a bad frame whose partial decoding left rubbish.
    Output call(const Frame *frame) {
        const int32_t ok = frame != nullptr;
        if (ok) {
            for (int i = 0; i < kLines; ++i) spectrum_[i] = frame->x[i];
            sequence_ = frame->sequence;
            shape_ = frame->shape;
        } else {
            for (int i = 0; i < kLines; ++i) spectrum_[i] = 0x7EADBEEF - 3 * i;
            sequence_ = 2;
            shape_ = 1;
        }
        int32_t *other = spectrum_ == bufs_->home ? bufs_->second : bufs_->home;
        if (ok) {
            rec_.lastSpectrum = spectrum_;
            spectrum_ = other;
        } else {
            rec_.lastSpectrum = other;
        }
        const uint8_t keptSequence = sequence_, keptShape = shape_;
        CConcealment_Apply(&rec_, spectrum_, &sequence_, &shape_, inst_.get(), ok);
        Output out{std::vector<int32_t>(spectrum_, spectrum_ + kLines), sequence_, shape_};
        sequence_ = keptSequence;
        shape_ = keptShape;
        return out;
    }

    const CConcealment &record() const { return rec_; }
    AACD_Instance *instance() { return inst_.get(); }

private:
    struct Buffers {
        alignas(32) int32_t home[kLines];
        alignas(32) int32_t second[kLines];
    };
    std::unique_ptr<AACD_Instance> inst_;
    std::unique_ptr<Buffers> bufs_;
    CConcealment rec_{};
    int32_t *spectrum_ = nullptr;
    uint8_t sequence_ = 0, shape_ = 0;
};

// ---- reference arithmetic, written straight from the formulas ----

inline const int32_t kPow2Q30[4] = {1073741824, 1276901422, 1518500247, 1805811312};

// floor(log2 e) - 30 for e >= 1.
inline int32_t refLevel(int64_t e) {
    int32_t l = -1;
    while (e > 0) {
        e >>= 1;
        ++l;
    }
    return l - 30;
}

// Band levels over bands given by start offsets (count + 1 entries).
inline std::vector<int32_t> refLevels(const int32_t *x, const uint16_t *offsets, int count) {
    std::vector<int32_t> lv;
    for (int b = 0; b < count; ++b) {
        int64_t e = 1;
        for (int k = offsets[b]; k < offsets[b + 1]; ++k) {
            const int64_t h = x[k] >> 1;
            e += (h * h + (int64_t(1) << 30)) >> 31;
        }
        lv.push_back(refLevel(e));
    }
    return lv;
}

// Long-band levels of a 128-value window, each value standing for 8 lines.
inline std::vector<int32_t> refRepeatedLevels(const int32_t *w, const uint16_t *offsets, int count) {
    std::vector<int32_t> lv;
    for (int b = 0; b < count; ++b) {
        int64_t e = 1;
        for (int k = offsets[b]; k < offsets[b + 1]; ++k) {
            const int64_t y = w[k / 8];
            e += ((((y >> 1) * y) >> 1) + (int64_t(1) << 30)) >> 31;
        }
        lv.push_back(refLevel(e));
    }
    return lv;
}

inline int32_t refScale(int32_t x, int64_t d) {
    if (d < -4) return 0;
    const int64_t y = (int64_t(x) * kPow2Q30[d & 3] + (int64_t(1) << 30)) >> 31;
    const int64_t s = 1 + (d >> 2);
    if (s >= 64) return 0;
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(y) << s));
}

inline void refRescale(int32_t *x, const std::vector<int32_t> &a, const std::vector<int32_t> &b,
                       const uint16_t *offsets, int count) {
    for (int band = 0; band < count; ++band)
        for (int k = offsets[band]; k < offsets[band + 1]; ++k) x[k] = refScale(x[k], int64_t(b[band]) - a[band]);
}

inline int32_t refNegate(int32_t x) { return static_cast<int32_t>(0u - static_cast<uint32_t>(x)); }

// Random signs from table position 0 (a full spectrum is 2 x 512 signs).
inline std::vector<int32_t> refSigned(std::vector<int32_t> x) {
    for (int i = 0; i < kLines; ++i)
        if (AACD_randomPhase[i % 512] == -1) x[i] = refNegate(x[i]);
    return x;
}

inline std::vector<int32_t> refShifted(std::vector<int32_t> x, int s) {
    for (auto &v : x) v >>= s;
    return x;
}

// The interpolated replacement of one lost frame between p and n, before
// random signs, with the output window sequence and shape.
inline Output refInterpolated(const Frame &p, const Frame &n, int sf) {
    const uint16_t *lo = swbOffsetLong[sf];
    const uint16_t *so = swbOffsetShort[sf];
    const int nl = numSwbLong[sf], ns = numSwbShort[sf];
    const bool ps = p.sequence == 2, nsh = n.sequence == 2;
    Output out{p.x, 0, 0};
    if (ps && nsh) {
        for (int w = 0; w < 8; ++w)
            refRescale(out.x.data() + 128 * w, refLevels(p.x.data() + 128 * w, so, ns), refLevels(n.x.data() + 128 * w, so, ns),
                       so, ns);
        out.sequence = 2;
        out.shape = 1;
    } else if (ps) {
        out.x = n.x;
        refRescale(out.x.data(), refLevels(n.x.data(), lo, nl), refRepeatedLevels(p.x.data() + 7 * 128, lo, nl), lo, nl);
        out.sequence = 3;
        out.shape = 0;
    } else if (nsh) {
        refRescale(out.x.data(), refLevels(p.x.data(), lo, nl), refRepeatedLevels(n.x.data(), lo, nl), lo, nl);
        out.sequence = 1;
        out.shape = 1;
    } else {
        refRescale(out.x.data(), refLevels(p.x.data(), lo, nl), refLevels(n.x.data(), lo, nl), lo, nl);
        out.sequence = 0;
        out.shape = 0;
    }
    return out;
}

} // namespace concealtest

#endif
