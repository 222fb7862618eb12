// SPDX-License-Identifier: BSD-2-Clause
// What one SBR payload says, after reading: the header, and per channel the
// time grid, the inverse filtering modes, the envelope and noise floor
// values (absolute, delta coding undone, not yet dequantised) and the
// sinusoids. The payload reader fills these; the decoding stages read them.
#ifndef AACD_SBR_DATA_H
#define AACD_SBR_DATA_H

#include <cstdint>

#include "sbr/sbr_limits.h"

namespace aacd::sbr {

// sbr_header, with the defaults of its optional parts filled in.
struct SbrHeader {
    uint8_t ampRes;        // bs_amp_res: 0 1.5 dB, 1 3.0 dB
    uint8_t startFreq;     // bs_start_freq
    uint8_t stopFreq;      // bs_stop_freq
    uint8_t xoverBand;     // bs_xover_band
    uint8_t freqScale;     // bs_freq_scale (default 2)
    uint8_t alterScale;    // bs_alter_scale (default 1)
    uint8_t noiseBands;    // bs_noise_bands (default 2)
    uint8_t limiterBands;  // bs_limiter_bands (default 2)
    uint8_t limiterGains;  // bs_limiter_gains (default 2)
    uint8_t interpolFreq;  // bs_interpol_freq (default 1)
    uint8_t smoothingMode; // bs_smoothing_mode (default 1)
};

enum FrameClass : uint8_t { kFixFix = 0, kFixVar = 1, kVarFix = 2, kVarVar = 3 };

// sbr_grid, resolved into borders.
struct SbrGrid {
    uint8_t frameClass;                            // FrameClass
    uint8_t numEnvelopes;                          // L_E, 1..kMaxEnvelopes
    uint8_t numNoiseEnvelopes;                     // L_Q, 1..2
    uint8_t ampRes;                                // in effect: FIXFIX with one envelope uses 1.5 dB
    uint8_t borders[kMaxEnvelopes + 1];            // t_E in time slots, ascending (the last may pass 16)
    uint8_t noiseBorders[kMaxNoiseEnvelopes + 1];  // t_Q in time slots
    uint8_t freqRes[kMaxEnvelopes];                // r(l): 0 low, 1 high frequency resolution
    int8_t transientEnvelope;                      // l_A; -1 when there is none
};

// Ranges the reader guarantees for the values of SbrChannelFrame (a payload
// whose values leave them is damaged). The second channel of a coupled pair
// holds balance values on the level channel's scale: the coded steps count
// two units each (start value and deltas), so its centre is 24 (1.5 dB) or
// 12 (3.0 dB) like the pan offset of the dequantisation.
constexpr int kMaxEnvelopeValue = 127;  // envelope values: 0..127
constexpr int kMaxNoiseValue = 63;      // noise floor values: 0..63
constexpr int kNoiseStartBits = 5;      // bits of a noise floor's first value

// One channel's data of a frame.
struct SbrChannelFrame {
    SbrGrid grid;
    uint8_t invfMode[kMaxNoiseBands];                   // bs_invf_mode per noise floor band
    uint8_t addHarmonicFlag;                            // bs_add_harmonic_flag
    uint8_t addHarmonic[kMaxBands];                     // bs_add_harmonic per high resolution band
    int16_t envelope[kMaxEnvelopes][kMaxBands];         // E: per band of the envelope's resolution
    int16_t noise[kMaxNoiseEnvelopes][kMaxNoiseBands];  // Q: per noise floor band
};

// The data of one SBR payload: a single channel (1) or a channel pair (2).
struct SbrFrame {
    uint8_t numChannels;
    uint8_t coupling;      // bs_coupling: ch[0] holds the level, ch[1] the balance values
    SbrChannelFrame ch[2];
    // Extended data with id 2 (parametric stereo), as bits of the payload;
    // psBits 0 when the payload carries none.
    const uint8_t *psData;
    uint32_t psBitOffset;  // first bit of ps_data, counted from psData[0]'s most significant bit
    uint32_t psBits;       // bits the extension's own length gives it
};

// What delta coding in time refers to: the last envelope and noise floor of
// the previous frame, per channel. The reader updates it after each frame it
// reads; concealment writes what it made of a lost frame.
struct SbrDeltaHistory {
    int16_t envelope[kMaxBands];         // last envelope, per band of its resolution
    uint8_t freqRes;                     // its resolution
    int16_t noise[kMaxNoiseBands];       // last noise floor
    uint8_t valid;                       // 0 until a frame has been read since the last reset
};

} // namespace aacd::sbr

#endif
