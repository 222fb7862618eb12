// SPDX-License-Identifier: BSD-2-Clause
// ps_data: the header fields, the envelope borders, IID and ICC with their
// delta coding, and the extension (IPD/OPD read and dropped: the baseline
// decoder does not apply them). Everything is read into a local record and
// taken over only when the whole ps_data checked out, so damaged data never
// reaches the state.
#include <cstring>

#include "bitstream/bit_reader.h"
#include "sbr/ps_decoder.h"
#include "sbr/sbr_bits.h"

namespace aacd::sbr {

namespace {

constexpr int kModes = 6;                            // iid_mode / icc_mode 0..5; 6 and 7 are reserved
constexpr uint8_t kNumEnvFixed[4] = {0, 1, 2, 4};    // num_env of frame_class 0 per num_env_idx
constexpr uint8_t kParBandsOfMode[3] = {10, 20, 34}; // per mode % 3
constexpr uint8_t kIpdBandsOfMode[3] = {5, 11, 17};
constexpr int kIidMaxDefault = 7;
constexpr int kIidMaxFine = 15;
constexpr int kIccMax = 7;
constexpr int kExtIpdOpd = 0;                        // ps_extension_id of the IPD/OPD data
constexpr int kExtSizeEscape = 15;

// A reader bounded to [pos, end): bits past end read as whatever the byte
// holds, or zero past the data, and make the data damaged.
struct PsBits {
    AACD_BitReader br;
    uint32_t end;
    bool overrun() const { return br.pos > end; }
    uint32_t read(int n) { return bitsRead(br, n); }
    uint32_t left() const { return br.pos < end ? end - br.pos : 0; }
};

int readCode(PsBits &in, const HuffTable &code) { return bitsReadHuff(in.br, code); }

// Reads one envelope of bands values, delta coded along frequency (from 0)
// or along time (from prev, mapped by position when its resolution
// differs); false when a value leaves [lo, hi].
bool readEnvelope(PsBits &in, bool alongTime, const HuffTable &freq, const HuffTable &time, int bands,
                  const int8_t *prev, int prevBands, int lo, int hi, int8_t *out) {
    int value = 0;
    for (int b = 0; b < bands; ++b) {
        if (alongTime)
            value = prev[b * prevBands / bands] + readCode(in, time);
        else
            value += readCode(in, freq);
        if (value < lo || value > hi) return false;
        out[b] = static_cast<int8_t>(value);
    }
    return true;
}

// Skips an envelope of IPD or OPD codes: decoded only to find what follows,
// neither range-checked nor kept (the baseline decoder applies no phases, so
// their time deltas need no previous values either).
void skipPhases(PsBits &in, const HuffTable &freq, const HuffTable &time, int bands) {
    const bool alongTime = in.read(1);
    for (int b = 0; b < bands; ++b) readCode(in, alongTime ? time : freq);
}

// Parameters at 34-band resolution onto the 20 processing bands: each of
// these is the average of the 34-band ones it covers (weights by overlap,
// truncated toward zero as integer division does).
void map34To20(const int8_t *v, int8_t *out) {
    out[0] = static_cast<int8_t>((2 * v[0] + v[1]) / 3);
    out[1] = static_cast<int8_t>((v[1] + 2 * v[2]) / 3);
    out[2] = static_cast<int8_t>((2 * v[3] + v[4]) / 3);
    out[3] = static_cast<int8_t>((v[4] + 2 * v[5]) / 3);
    out[4] = static_cast<int8_t>((v[6] + v[7]) / 2);
    out[5] = static_cast<int8_t>((v[8] + v[9]) / 2);
    out[6] = v[10];
    out[7] = v[11];
    out[8] = static_cast<int8_t>((v[12] + v[13]) / 2);
    out[9] = static_cast<int8_t>((v[14] + v[15]) / 2);
    out[10] = v[16];
    out[11] = v[17];
    out[12] = v[18];
    out[13] = v[19];
    out[14] = static_cast<int8_t>((v[20] + v[21]) / 2);
    out[15] = static_cast<int8_t>((v[22] + v[23]) / 2);
    out[16] = static_cast<int8_t>((v[24] + v[25]) / 2);
    out[17] = static_cast<int8_t>((v[26] + v[27]) / 2);
    out[18] = static_cast<int8_t>((v[28] + v[29] + v[30] + v[31]) / 4);
    out[19] = static_cast<int8_t>((v[32] + v[33]) / 2);
}

// Sent values onto the 20 processing bands.
void toProcessingBands(const int8_t *v, int bands, int8_t *out) {
    if (bands == 34) {
        map34To20(v, out);
    } else if (bands == 10) {
        for (int b = 0; b < kPsParBands; ++b) out[b] = v[b / 2];
    } else {
        std::memcpy(out, v, kPsParBands);
    }
}

struct Parsed {
    uint8_t enableIid, iidMode, enableIcc, iccMode, enableExt;
    int numEnv;
    int8_t borders[kPsMaxEnvelopes + 1];
    int8_t iid[kPsMaxEnvelopes][kPsMaxParBands];
    int8_t icc[kPsMaxEnvelopes][kPsMaxParBands];
};

bool parse(PsBits &in, const PsState &state, Parsed &p) {
    p.enableIid = state.enableIid;
    p.iidMode = state.iidMode;
    p.enableIcc = state.enableIcc;
    p.iccMode = state.iccMode;
    p.enableExt = state.enableExt;
    if (in.read(1)) {  // enable_ps_header
        p.enableIid = static_cast<uint8_t>(in.read(1));
        p.iidMode = p.enableIid ? static_cast<uint8_t>(in.read(3)) : 0;
        p.enableIcc = static_cast<uint8_t>(in.read(1));
        p.iccMode = p.enableIcc ? static_cast<uint8_t>(in.read(3)) : 0;
        p.enableExt = static_cast<uint8_t>(in.read(1));
        if (p.iidMode >= kModes || p.iccMode >= kModes) return false;
    } else if (!state.haveHeader) {
        return false;  // nothing says how to read the rest
    }
    const int frameClass = static_cast<int>(in.read(1));
    const int numEnvIdx = static_cast<int>(in.read(2));
    p.numEnv = frameClass ? numEnvIdx + 1 : kNumEnvFixed[numEnvIdx];
    p.borders[0] = -1;
    for (int e = 1; e <= p.numEnv; ++e) {
        if (frameClass) {
            p.borders[e] = static_cast<int8_t>(in.read(5));
            if (p.borders[e] < p.borders[e - 1]) return false;
        } else {
            p.borders[e] = static_cast<int8_t>(e * kQmfSlots / p.numEnv - 1);
        }
    }

    const int iidBands = kParBandsOfMode[p.iidMode % 3];
    const bool fine = p.iidMode >= 3;
    const int iidMax = fine ? kIidMaxFine : kIidMaxDefault;
    const HuffTable &iidFreq = fine ? kHuffPsIidFineFreq : kHuffPsIidFreq;
    const HuffTable &iidTime = fine ? kHuffPsIidFineTime : kHuffPsIidTime;
    const int iccBands = kParBandsOfMode[p.iccMode % 3];
    for (int e = 0; e < p.numEnv; ++e) {
        const int8_t *prev = e ? p.iid[e - 1] : state.prevIid;
        const int prevBands = e ? iidBands : state.prevIidBands;
        if (p.enableIid) {
            const bool dt = in.read(1);
            if (!readEnvelope(in, dt, iidFreq, iidTime, iidBands, prev, prevBands, -iidMax, iidMax, p.iid[e]))
                return false;
        }
    }
    for (int e = 0; e < p.numEnv; ++e) {
        const int8_t *prev = e ? p.icc[e - 1] : state.prevIcc;
        const int prevBands = e ? iccBands : state.prevIccBands;
        if (p.enableIcc) {
            const bool dt = in.read(1);
            if (!readEnvelope(in, dt, kHuffPsIccFreq, kHuffPsIccTime, iccBands, prev, prevBands, 0, kIccMax, p.icc[e]))
                return false;
        }
    }

    if (p.enableExt) {
        uint32_t size = in.read(4);
        if (size == kExtSizeEscape) size += in.read(8);
        uint32_t left = 8 * size;
        if (left > in.left()) return false;
        const uint32_t extEnd = in.br.pos + left;
        while (left > 7) {
            const int id = static_cast<int>(in.read(2));
            if (id != kExtIpdOpd) break;  // an extension this decoder does not know: skipped by the length
            const uint32_t start = in.br.pos;
            if (in.read(1)) {  // enable_ipdopd
                const int ipdBands = kIpdBandsOfMode[p.iidMode % 3];
                for (int e = 0; e < p.numEnv; ++e) {
                    skipPhases(in, kHuffPsIpdFreq, kHuffPsIpdTime, ipdBands);
                    skipPhases(in, kHuffPsOpdFreq, kHuffPsOpdTime, ipdBands);
                }
            }
            in.read(1);  // reserved_ps
            const uint32_t used = 2 + (in.br.pos - start);
            if (used > left) return false;
            left -= used;
        }
        in.br.pos = extEnd;
    }
    return !in.overrun();
}

// One envelope over the whole frame with the last parameters: what a frame
// without new data, or with damaged data, keeps.
void holdLast(PsFrameParams &f) {
    const int last = f.numEnvelopes - 1;
    if (last > 0) {
        std::memcpy(f.iid[0], f.iid[last], kPsParBands);
        std::memcpy(f.icc[0], f.icc[last], kPsParBands);
    }
    f.numEnvelopes = 1;
    f.borders[0] = -1;
    f.borders[1] = kQmfSlots - 1;
}

} // namespace

void resetPsParams(PsState &state) {
    state.haveHeader = 0;
    state.enableIid = state.iidMode = state.enableIcc = state.iccMode = state.enableExt = 0;
    state.prevIidBands = state.prevIccBands = kPsParBands;
    std::memset(state.prevIid, 0, sizeof(state.prevIid));
    std::memset(state.prevIcc, 0, sizeof(state.prevIcc));
    state.haveData = 0;
    state.failures = 0;
    std::memset(&state.frame, 0, sizeof(state.frame));
    state.frame.numEnvelopes = 1;
    state.frame.borders[0] = -1;
    state.frame.borders[1] = kQmfSlots - 1;
}

void holdPsParams(PsState &state) { holdLast(state.frame); }

bool readPsData(const uint8_t *data, uint32_t bitOffset, uint32_t bits, PsState &state) {
    Parsed p{};
    bool ok = data != nullptr && bits <= UINT32_MAX - bitOffset;
    if (ok) {
        PsBits in;
        const uint32_t firstByte = bitOffset >> 3;
        const uint32_t endBit = (bitOffset & 7u) + bits;
        bitsStart(in.br, data + firstByte, (endBit + 7) >> 3);
        in.br.pos = bitOffset & 7u;
        in.end = endBit;
        ok = parse(in, state, p);
    }
    if (!ok) {
        holdLast(state.frame);
        if (state.failures < kPsFailuresToMono) ++state.failures;
        if (state.failures >= kPsFailuresToMono) {  // mono: no level difference, full coherence
            std::memset(state.frame.iid, 0, sizeof(state.frame.iid));
            std::memset(state.frame.icc, 0, sizeof(state.frame.icc));
        }
        return false;
    }

    state.haveHeader = 1;
    state.enableIid = p.enableIid;
    state.iidMode = p.iidMode;
    state.enableIcc = p.enableIcc;
    state.iccMode = p.iccMode;
    state.enableExt = p.enableExt;
    state.haveData = 1;
    state.failures = 0;
    PsFrameParams &f = state.frame;
    if (p.numEnv == 0) {  // no new parameters: the last ones hold
        holdLast(f);
        return true;
    }
    const int iidBands = kParBandsOfMode[p.iidMode % 3];
    const int iccBands = kParBandsOfMode[p.iccMode % 3];
    if (!p.enableIid) std::memset(p.iid, 0, sizeof(p.iid));
    if (!p.enableIcc) std::memset(p.icc, 0, sizeof(p.icc));
    f.fineIid = p.iidMode >= 3;
    f.numEnvelopes = static_cast<uint8_t>(p.numEnv);
    std::memcpy(f.borders, p.borders, sizeof(f.borders));
    for (int e = 0; e < p.numEnv; ++e) {
        toProcessingBands(p.iid[e], iidBands, f.iid[e]);
        toProcessingBands(p.icc[e], iccBands, f.icc[e]);
    }
    // The last envelope ends before the frame does: one more, with its values, closes the frame.
    if (f.borders[p.numEnv] < kQmfSlots - 1) {
        std::memcpy(f.iid[p.numEnv], f.iid[p.numEnv - 1], kPsParBands);
        std::memcpy(f.icc[p.numEnv], f.icc[p.numEnv - 1], kPsParBands);
        f.borders[p.numEnv + 1] = kQmfSlots - 1;
        ++f.numEnvelopes;
    }
    std::memcpy(state.prevIid, p.iid[p.numEnv - 1], kPsMaxParBands);
    std::memcpy(state.prevIcc, p.icc[p.numEnv - 1], kPsMaxParBands);
    state.prevIidBands = static_cast<uint8_t>(p.enableIid ? iidBands : kPsMaxParBands);
    state.prevIccBands = static_cast<uint8_t>(p.enableIcc ? iccBands : kPsMaxParBands);
    return true;
}

} // namespace aacd::sbr
