// SPDX-License-Identifier: BSD-2-Clause
// sbr_extension_data of one captured payload: CRC, header, sbr_data of a
// single channel or channel pair element, extended data.
//
// A payload is taken whole or not at all: it is read into the caller's frame
// and local copies of the header and tables, and the reader's state (header,
// tables, delta history) changes only when the whole payload read cleanly.
#include "sbr/payload_reader.h"

#include "bitstream/bit_reader.h"
#include "sbr/sbr_bits.h"
#include "sbr/sbr_crc.h"

namespace aacd::sbr {

namespace {

constexpr int32_t kExtSbrData = 13;     // extension_type of an SBR payload
constexpr int32_t kExtSbrDataCrc = 14;  // the same with a CRC
// Upper bound for byteCount, checked before the bit reader starts, so a count larger than the data
// array is refused.
constexpr int32_t kMaxPayloadBytes = static_cast<int32_t>(sizeof(AACD_SbrPayload::data));
// Bit positions in this file count from the top of data[0], so these skipped bits are included in
// br.pos, in end and in psBitOffset.
constexpr int kPayloadFirstBit = 4;     // data[0] holds 4 payload bits in its low half
constexpr int kPsExtensionId = 2;       // bs_extension_id of parametric stereo

// A channel's delta coding flags (not part of the frame: the reader undoes them).
struct DeltaFlags {
    uint8_t env[kMaxEnvelopes];
    uint8_t noise[kMaxNoiseEnvelopes];
};

// get does not compare against end. Callers read a group of fields and then test overrun, so until
// that test any value read must be harmless whatever its bits are. A position equal to end is
// still fine: it means the last bit was used.
struct Reader {
    AACD_BitReader br;
    uint32_t end;  // bit position after the payload's last bit
    bool overrun() const { return br.pos > end; }
    uint32_t get(int n) { return bitsRead(br, n); }
};

// Takes 16 bits, plus 5 when the first extra flag is set and 6 when the second is. h is the
// caller's working copy, so a false return leaves the stored header alone.
bool readHeader(Reader &r, SbrHeader &h) {
    h.ampRes = static_cast<uint8_t>(r.get(1));
    h.startFreq = static_cast<uint8_t>(r.get(4));
    h.stopFreq = static_cast<uint8_t>(r.get(4));
    h.xoverBand = static_cast<uint8_t>(r.get(3));
    r.get(2);  // bs_reserved
    // Both flags come before either optional group, so they must be read together here.
    const bool extra1 = r.get(1), extra2 = r.get(1);
    // An absent group means these defaults, not the values of the previous header. Since h starts
    // as a copy of the stored header, they must be assigned each time.
    h.freqScale = 2;
    h.alterScale = 1;
    h.noiseBands = 2;
    if (extra1) {
        h.freqScale = static_cast<uint8_t>(r.get(2));
        h.alterScale = static_cast<uint8_t>(r.get(1));
        h.noiseBands = static_cast<uint8_t>(r.get(2));
    }
    h.limiterBands = 2;
    h.limiterGains = 2;
    h.interpolFreq = 1;
    h.smoothingMode = 1;
    if (extra2) {
        h.limiterBands = static_cast<uint8_t>(r.get(2));
        h.limiterGains = static_cast<uint8_t>(r.get(2));
        h.interpolFreq = static_cast<uint8_t>(r.get(1));
        h.smoothingMode = static_cast<uint8_t>(r.get(1));
    }
    return !r.overrun();
}

// Fields whose change resets the decoder (new frequency tables).
bool resetFieldsDiffer(const SbrHeader &a, const SbrHeader &b) {
    // ampRes, limiterGains, interpolFreq and smoothingMode are left out: a change in them alone
    // keeps the tables and the delta history usable.
    return a.startFreq != b.startFreq || a.stopFreq != b.stopFreq || a.freqScale != b.freqScale ||
           a.alterScale != b.alterScale || a.xoverBand != b.xoverBand || a.noiseBands != b.noiseBands;
}

// Bits of bs_pointer: ceil(log2(numEnvelopes + 1)).
int pointerBits(int numEnvelopes) {
    // One envelope gives 1 bit (values 0..1), four give 3 bits. The field can hold more than
    // numEnvelopes, as 7 for four envelopes, which readGrid rejects.
    int bits = 0;
    while ((1 << bits) < numEnvelopes + 1) ++bits;
    return bits;
}

// The envelope of the noise floor's middle border, by frame class and bs_pointer.
int middleBorder(int frameClass, int numEnvelopes, int pointer) {
    // Called only with two or more envelopes and pointer <= numEnvelopes, which keeps the result
    // within 1..numEnvelopes - 1. With 4 envelopes and pointer 2, kVarFix gives 1 while kFixVar
    // and kVarVar give 3, because those count from the end.
    switch (frameClass) {
    case kFixFix: return numEnvelopes / 2;
    case kVarFix: return pointer == 0 ? 1 : pointer == 1 ? numEnvelopes - 1 : pointer - 1;
    default: return pointer > 1 ? numEnvelopes + 1 - pointer : numEnvelopes - 1;
    }
}

// Reads the class-specific fields into a first border, a last border and relative widths from
// either side, then builds all borders in one common step. transientEnvelope becomes -1 for none,
// but pointer 1 in kFixVar or kVarVar gives numEnvelopes, one past the last envelope, so it needs
// a range check before it is used as an index.
bool readGrid(Reader &r, uint8_t headerAmpRes, SbrGrid &g) {
    const int frameClass = static_cast<int>(r.get(2));
    int numEnv = 0, absLead = 0, absTrail = kTimeSlots, numLead = 0, numTrail = 0, pointer = 0;
    int relLead[kMaxEnvelopes] = {}, relTrail[kMaxEnvelopes] = {};
    g.frameClass = static_cast<uint8_t>(frameClass);
    g.ampRes = headerAmpRes;
    switch (frameClass) {
    case kFixFix: {
        numEnv = 1 << r.get(2);
        // The 2-bit field allows 1, 2, 4 or 8 envelopes; the limit must be tested before freqRes
        // and relLead are filled.
        if (numEnv > kMaxEnvelopes) return false;
        const uint8_t res = static_cast<uint8_t>(r.get(1));
        for (int l = 0; l < numEnv; ++l) g.freqRes[l] = res;
        if (numEnv == 1) g.ampRes = 0;  // one envelope: always 1.5 dB steps
        numLead = numEnv - 1;
        // Equal widths: with 16 slots and 4 envelopes each is 4. Only the inner borders are
        // derived this way; the last one comes from absTrail.
        for (int l = 0; l < numLead; ++l) relLead[l] = kTimeSlots / numEnv;
        break;
    }
    case kFixVar:
    case kVarFix: {
        const int varBorder = static_cast<int>(r.get(2));
        const int numRel = static_cast<int>(r.get(2));
        // At most 3 relative borders, so at most 4 envelopes; kMaxEnvelopes must not drop below
        // that, as this case has no check of its own.
        numEnv = numRel + 1;
        int *rel = frameClass == kFixVar ? relTrail : relLead;
        // The 2-bit code stands for a width of 2, 4, 6 or 8 slots.
        for (int l = 0; l < numRel; ++l) rel[l] = 2 * static_cast<int>(r.get(2)) + 2;
        pointer = static_cast<int>(r.get(pointerBits(numEnv)));
        if (frameClass == kFixVar) {
            absTrail = varBorder + kTimeSlots;
            numTrail = numRel;
            // In this class the resolution flags arrive last envelope first, so they are stored
            // backwards.
            for (int l = 0; l < numEnv; ++l) g.freqRes[numEnv - 1 - l] = static_cast<uint8_t>(r.get(1));
        } else {
            absLead = varBorder;
            numLead = numRel;
            for (int l = 0; l < numEnv; ++l) g.freqRes[l] = static_cast<uint8_t>(r.get(1));
        }
        break;
    }
    default: {  // kVarVar
        absLead = static_cast<int>(r.get(2));
        absTrail = static_cast<int>(r.get(2)) + kTimeSlots;
        numLead = static_cast<int>(r.get(2));
        numTrail = static_cast<int>(r.get(2));
        numEnv = numLead + numTrail + 1;
        // Up to 3 + 3 + 1 = 7 envelopes can be coded, so this test has to precede the loops that
        // fill the arrays.
        if (numEnv > kMaxEnvelopes) return false;
        for (int l = 0; l < numLead; ++l) relLead[l] = 2 * static_cast<int>(r.get(2)) + 2;
        for (int l = 0; l < numTrail; ++l) relTrail[l] = 2 * static_cast<int>(r.get(2)) + 2;
        pointer = static_cast<int>(r.get(pointerBits(numEnv)));
        for (int l = 0; l < numEnv; ++l) g.freqRes[l] = static_cast<uint8_t>(r.get(1));
        break;
    }
    }
    // Without this, 4 envelopes and pointer 7 would make middleBorder return -2 or 6 as an index
    // into the borders.
    if (pointer > numEnv) return false;
    g.numEnvelopes = static_cast<uint8_t>(numEnv);
    // Borders: the leading ones count up from the first, the trailing ones down from the last.
    int borders[kMaxEnvelopes + 1];
    // numLead + numTrail is numEnv - 1, so the two loops fill every inner border exactly once. For
    // example, a kVarVar grid with absLead 1, a leading width 4, a trailing width 6 and absTrail
    // 16 yields 1, 5, 10, 16.
    borders[0] = absLead;
    borders[numEnv] = absTrail;
    for (int l = 1; l <= numLead; ++l) borders[l] = borders[l - 1] + relLead[l - 1];
    for (int l = 1; l <= numTrail; ++l) borders[numEnv - l] = borders[numEnv - l + 1] - relTrail[l - 1];
    for (int l = 0; l <= numEnv; ++l) {
        // Leading and trailing widths are coded independently and may cross or even go below zero;
        // requiring a strict rise rejects both and leaves no empty envelope.
        if (l > 0 && borders[l] <= borders[l - 1]) return false;
        g.borders[l] = static_cast<uint8_t>(borders[l]);  // 0..19 once ascending from >= 0 to <= 19
    }
    // l_A: the envelope that starts at the transient.
    if (frameClass == kFixFix || pointer == 0 || (frameClass == kVarFix && pointer == 1))
        g.transientEnvelope = -1;
    else
        g.transientEnvelope = static_cast<int8_t>(frameClass == kVarFix ? pointer - 1 : numEnv + 1 - pointer);
    g.numNoiseEnvelopes = static_cast<uint8_t>(numEnv > 1 ? 2 : 1);
    g.noiseBorders[0] = g.borders[0];
    // The noise floor changes only at an envelope border, so its middle border is picked from
    // those already checked.
    if (numEnv > 1) g.noiseBorders[1] = g.borders[middleBorder(frameClass, numEnv, pointer)];
    g.noiseBorders[g.numNoiseEnvelopes] = g.borders[numEnv];
    return !r.overrun();
}

// Needs the grid first, since it gives the number of flags. A set flag means deltas against the
// previous envelope in time, a clear one deltas from band to band.
void readDeltaFlags(Reader &r, const SbrGrid &g, DeltaFlags &d) {
    for (int l = 0; l < g.numEnvelopes; ++l) d.env[l] = static_cast<uint8_t>(r.get(1));
    for (int l = 0; l < g.numNoiseEnvelopes; ++l) d.noise[l] = static_cast<uint8_t>(r.get(1));
}

void readInvf(Reader &r, int numNoise, SbrChannelFrame &c) {
    for (int n = 0; n < numNoise; ++n) c.invfMode[n] = static_cast<uint8_t>(r.get(2));
}

// Index in the previous envelope (resolution prevRes) of band k of
// resolution res: time deltas across a resolution change refer to the band
// with the same start (high to low) or the low band containing the high one.
int previousBand(const SbrFreqTables &t, int res, int prevRes, int k) {
    if (res == prevRes) return k;
    // Low band k starts at high band 2k, or 2k - 1 when the number of high bands is odd. With 7
    // high bands, low bands 0, 1, 2 map to 0, 1, 3; band 0 is handled apart because the formula
    // would give -1.
    if (res == 0) return k == 0 ? 0 : 2 * k - (t.numBands[1] & 1);
    // Finds the last low band starting at or below the high band. With low borders 10, 12, 16 and
    // a high band starting at 14, it stops at i = 1.
    int i = 0;
    while (i + 1 < t.numBands[0] && t.bands[0][i + 1] <= t.bands[1][k]) ++i;
    return i;
}

bool inRange(int v, int hi) { return v >= 0 && v <= hi; }

// One channel's envelopes. balance: the second channel of a coupled pair,
// whose coded steps are two units of the level scale.
bool readEnvelopes(Reader &r, const SbrFreqTables &t, bool balance, const DeltaFlags &d,
                   const SbrDeltaHistory &hist, bool histValid, SbrChannelFrame &c) {
    const SbrGrid &g = c.grid;
    const HuffTable *timeCode, *freqCode;
    int startBits;
    // The amplitude resolution selects the code tables and the start value width together; a
    // mismatched pair would put every later read out of step.
    if (balance) {
        timeCode = g.ampRes ? &kHuffBalance30Time : &kHuffBalance15Time;
        freqCode = g.ampRes ? &kHuffBalance30Freq : &kHuffBalance15Freq;
        startBits = g.ampRes ? 5 : 6;
    } else {
        timeCode = g.ampRes ? &kHuffEnvelope30Time : &kHuffEnvelope15Time;
        freqCode = g.ampRes ? &kHuffEnvelope30Freq : &kHuffEnvelope15Freq;
        startBits = g.ampRes ? 6 : 7;
    }
    // Applies to start values and deltas alike, so all values of a balance channel are even.
    const int step = balance ? 2 : 1;
    for (int l = 0; l < g.numEnvelopes; ++l) {
        const int res = g.freqRes[l];
        const int n = t.numBands[res];
        int16_t *e = c.envelope[l];
        if (!d.env[l]) {
            // The start value is bounded by its field width alone: 127 at most for a level, 2 * 63
            // = 126 for a balance.
            int v = step * static_cast<int>(r.get(startBits));
            e[0] = static_cast<int16_t>(v);
            for (int k = 1; k < n; ++k) {
                v += step * bitsReadHuff(r.br, *freqCode);
                if (!inRange(v, kMaxEnvelopeValue)) return false;
                e[k] = static_cast<int16_t>(v);
            }
        } else {
            // Only the first envelope can refer outside this payload; later ones use their
            // predecessor in the frame, so they work without history.
            if (l == 0 && !histValid) return false;  // nothing to refer to
            const int16_t *prev = l == 0 ? hist.envelope : c.envelope[l - 1];
            const int prevRes = l == 0 ? hist.freqRes : g.freqRes[l - 1];
            for (int k = 0; k < n; ++k) {
                // The previous envelope may have the other resolution, hence the index mapping.
                // From a previous value of 20, a delta of -3 gives 17 for a level and 14 for a
                // balance.
                const int v = prev[previousBand(t, res, prevRes, k)] + step * bitsReadHuff(r.br, *timeCode);
                if (!inRange(v, kMaxEnvelopeValue)) return false;
                e[k] = static_cast<int16_t>(v);
            }
        }
        // The Huffman reads do not know where the payload ends, so testing after each envelope
        // limits how far they can run on.
        if (r.overrun()) return false;
    }
    return true;
}

// Follows the scheme of readEnvelopes, but noise bands have a single resolution, so a time delta
// refers to the same index k. Amplitude resolution plays no part here.
bool readNoise(Reader &r, const SbrFreqTables &t, bool balance, const DeltaFlags &d, const SbrDeltaHistory &hist,
               bool histValid, SbrChannelFrame &c) {
    const HuffTable &timeCode = balance ? kHuffNoiseBalanceTime : kHuffNoiseTime;
    // Band-to-band noise deltas share the envelope tables of the coarser step; only the time
    // deltas have tables of their own.
    const HuffTable &freqCode = balance ? kHuffBalance30Freq : kHuffEnvelope30Freq;
    const int step = balance ? 2 : 1;
    const int n = t.numNoise;
    for (int l = 0; l < c.grid.numNoiseEnvelopes; ++l) {
        int16_t *q = c.noise[l];
        if (!d.noise[l]) {
            int v = step * static_cast<int>(r.get(kNoiseStartBits));
            q[0] = static_cast<int16_t>(v);
            for (int k = 1; k < n; ++k) {
                v += step * bitsReadHuff(r.br, freqCode);
                if (!inRange(v, kMaxNoiseValue)) return false;
                q[k] = static_cast<int16_t>(v);
            }
        } else {
            if (l == 0 && !histValid) return false;
            const int16_t *prev = l == 0 ? hist.noise : c.noise[l - 1];
            for (int k = 0; k < n; ++k) {
                const int v = prev[k] + step * bitsReadHuff(r.br, timeCode);
                if (!inRange(v, kMaxNoiseValue)) return false;
                q[k] = static_cast<int16_t>(v);
            }
        }
        if (r.overrun()) return false;
    }
    return true;
}

void readSinusoids(Reader &r, const SbrFreqTables &t, SbrChannelFrame &c) {
    c.addHarmonicFlag = static_cast<uint8_t>(r.get(1));
    // Clears the full array so that bands beyond the current table, or all bands when the flag is
    // off, do not keep values from an earlier frame.
    for (int k = 0; k < kMaxBands; ++k) c.addHarmonic[k] = 0;
    if (c.addHarmonicFlag)
        for (int k = 0; k < t.numBands[1]; ++k) c.addHarmonic[k] = static_cast<uint8_t>(r.get(1));
}

// bs_extended_data: parametric stereo is handed on as bits; any other
// extension, like the standard's, takes the rest of the extended data.
bool readExtendedData(Reader &r, const AACD_SbrPayload &payload, bool single, SbrFrame &frame) {
    if (!r.get(1)) return true;
    uint32_t count = r.get(4);
    // 15 is an escape: the size becomes 15 plus the next byte, up to 270 bytes.
    if (count == 15) count += r.get(8);
    uint32_t bitsLeft = 8 * count;
    // The overrun test must come first: the subtraction is unsigned and would wrap to a huge
    // number if pos were past end.
    if (r.overrun() || bitsLeft > r.end - r.br.pos) return false;
    while (bitsLeft > 7) {
        const int id = static_cast<int>(r.get(2));
        bitsLeft -= 2;
        if (id == kPsExtensionId && single && frame.psBits == 0) {
            // psData points into the caller's payload, so that buffer must outlive any use of the
            // frame's stereo bits. With a count of 3 bytes, 2 of the 24 bits are the id and psBits
            // is 22.
            frame.psData = payload.data;
            frame.psBitOffset = r.br.pos;
            frame.psBits = bitsLeft;
        }
        bitsSkip(r.br, bitsLeft);
        bitsLeft = 0;
    }
    bitsSkip(r.br, bitsLeft);
    return true;
}

// The frame is written as reading proceeds, so after a false return its contents are partial and
// must not be used. The order of the calls is the order of the bitstream, and it differs between
// coupled and separate channels.
bool readChannelPairOrSingle(Reader &r, const SbrFreqTables &t, uint8_t ampRes, int channels,
                             const SbrDeltaHistory *hist, bool histValid, SbrFrame &frame) {
    DeltaFlags d[2];
    if (r.get(1)) r.get(channels == 1 ? 4 : 8);  // bs_data_extra: bs_reserved
    frame.coupling = channels == 2 ? static_cast<uint8_t>(r.get(1)) : 0;
    SbrChannelFrame *c = frame.ch;
    if (frame.coupling) {
        if (!readGrid(r, ampRes, c[0].grid)) return false;
        // Coupled channels send one grid. The copy also carries ampRes over, including the value
        // forced for a single kFixFix envelope, so both channels pick matching tables.
        c[1].grid = c[0].grid;
        readDeltaFlags(r, c[0].grid, d[0]);
        readDeltaFlags(r, c[1].grid, d[1]);
        readInvf(r, t.numNoise, c[0]);
        for (int n = 0; n < t.numNoise; ++n) c[1].invfMode[n] = c[0].invfMode[n];
        // Coupled: all of channel 0, envelopes then noise, precedes channel 1, which is read as
        // balance.
        if (!readEnvelopes(r, t, false, d[0], hist[0], histValid, c[0]) ||
            !readNoise(r, t, false, d[0], hist[0], histValid, c[0]) ||
            !readEnvelopes(r, t, true, d[1], hist[1], histValid, c[1]) ||
            !readNoise(r, t, true, d[1], hist[1], histValid, c[1]))
            return false;
    } else {
        for (int ch = 0; ch < channels; ++ch)
            if (!readGrid(r, ampRes, c[ch].grid)) return false;
        for (int ch = 0; ch < channels; ++ch) readDeltaFlags(r, c[ch].grid, d[ch]);
        for (int ch = 0; ch < channels; ++ch) readInvf(r, t.numNoise, c[ch]);
        // Separate channels: the envelopes of both channels come before the noise of either, so
        // these two loops cannot be merged.
        for (int ch = 0; ch < channels; ++ch)
            if (!readEnvelopes(r, t, false, d[ch], hist[ch], histValid, c[ch])) return false;
        for (int ch = 0; ch < channels; ++ch)
            if (!readNoise(r, t, false, d[ch], hist[ch], histValid, c[ch])) return false;
    }
    for (int ch = 0; ch < channels; ++ch) readSinusoids(r, t, c[ch]);
    return !r.overrun();
}

// A new limiterBands needs rebuilt tables but is no reset: the delta history stays valid and
// headerChanged stays false.
bool tableFieldsDiffer(const SbrHeader &a, const SbrHeader &b) {
    return resetFieldsDiffer(a, b) || a.limiterBands != b.limiterBands;
}

} // namespace

// Header, tables and history are dropped together, as the history only has meaning with the tables
// it was read with.
void resetReader(SbrReaderState &state) { state = SbrReaderState{}; }

// Works on local copies of header and tables and commits at the end. Any result other than kOk
// leaves state untouched, but frame may be partly filled. headerChanged reports a reset, not the
// mere presence of a header.
PayloadResult readSbrPayload(const AACD_SbrPayload &payload, int32_t elementChannels, int32_t outputRate,
                             SbrReaderState &state, SbrFrame &frame, bool &headerChanged) {
    // These outputs are set before the first return, so they are defined even for a refused
    // payload.
    headerChanged = false;
    frame.numChannels = static_cast<uint8_t>(elementChannels);
    frame.coupling = 0;
    frame.psData = nullptr;
    frame.psBitOffset = 0;
    frame.psBits = 0;
    if ((elementChannels != 1 && elementChannels != 2) || payload.byteCount < 1 ||
        payload.byteCount > kMaxPayloadBytes ||
        (payload.extensionType != kExtSbrData && payload.extensionType != kExtSbrDataCrc))
        return PayloadResult::kDamaged;
    const uint32_t bytes = static_cast<uint32_t>(payload.byteCount);
    Reader r;
    bitsStart(r.br, payload.data, bytes);
    r.br.pos = kPayloadFirstBit;
    // Counts from the top of data[0] like pos, so the 4 skipped bits are included.
    r.end = 8 * bytes;

    if (payload.extensionType == kExtSbrDataCrc) {
        const uint32_t crc = r.get(kSbrCrcBits);
        // The check covers everything after the CRC field up to the end. Testing overrun first
        // ensures that the start of that range does not lie beyond its end.
        if (r.overrun() || sbrCrc(payload.data, r.br.pos, r.end) != crc) return PayloadResult::kDamaged;
    }

    // The header in force for this payload, with its tables.
    SbrHeader header = state.header;
    SbrFreqTables newTables;
    const SbrFreqTables *tables = &state.tables;
    bool haveHeader = state.haveHeader != 0, newTablesBuilt = false, reset = false;
    if (r.get(1)) {
        if (!readHeader(r, header)) return PayloadResult::kDamaged;
        // state.header is still the old one here, which makes the comparison possible. An
        // identical repeated header costs no rebuild and keeps the history.
        if (!haveHeader || tableFieldsDiffer(header, state.header)) {
            if (!buildFreqTables(header, outputRate, newTables)) return PayloadResult::kDamaged;
            tables = &newTables;
            newTablesBuilt = true;
            reset = !haveHeader || resetFieldsDiffer(header, state.header);
        }
        haveHeader = true;
    }
    // Without any header there are no band tables, so the rest of the payload cannot be parsed.
    if (!haveHeader) return PayloadResult::kNoHeader;

    // After a reset, time deltas have nothing to refer to.
    const bool histValid = !reset && state.history[0].valid && (elementChannels == 1 || state.history[1].valid);
    if (!readChannelPairOrSingle(r, *tables, header.ampRes, elementChannels, state.history, histValid, frame) ||
        !readExtendedData(r, payload, elementChannels == 1, frame) || r.overrun())
        return PayloadResult::kDamaged;

    // The payload read cleanly: it takes effect.
    state.header = header;
    state.haveHeader = 1;
    // Must precede the loop below, which takes its band counts from state.tables.
    if (newTablesBuilt) state.tables = newTables;
    headerChanged = reset;
    for (int ch = 0; ch < elementChannels; ++ch) {
        const SbrChannelFrame &c = frame.ch[ch];
        SbrDeltaHistory &h = state.history[ch];
        // The last envelope is what a time delta at the start of the next payload refers to; its
        // resolution is kept for previousBand.
        const int last = c.grid.numEnvelopes - 1;
        h.freqRes = c.grid.freqRes[last];
        // Bands above the current count are zeroed rather than copied, since the frame's entries
        // there were not written by this payload.
        for (int k = 0; k < kMaxBands; ++k) h.envelope[k] = k < state.tables.numBands[h.freqRes] ? c.envelope[last][k] : 0;
        for (int k = 0; k < kMaxNoiseBands; ++k)
            h.noise[k] = k < state.tables.numNoise ? c.noise[c.grid.numNoiseEnvelopes - 1][k] : 0;
        h.valid = 1;
    }
    return PayloadResult::kOk;
}

} // namespace aacd::sbr
