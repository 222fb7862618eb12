// SPDX-License-Identifier: BSD-2-Clause
// The frequency band tables an SBR header implies: master table, high and
// low resolution envelope bands, noise floor bands, limiter bands, and the
// patches of HF generation. All entries are QMF band numbers (0..64).
#ifndef AACD_SBR_FREQ_TABLES_H
#define AACD_SBR_FREQ_TABLES_H

#include <cstdint>

#include "sbr/sbr_data.h"

namespace aacd::sbr {

struct SbrFreqTables {
    uint8_t k0;                                     // first band of the master table
    uint8_t k2;                                     // band past its end
    uint8_t kx;                                     // first band SBR generates (f_high[0])
    uint8_t m;                                      // bands SBR generates: k2 - kx
    uint8_t numMaster;                              // N_master
    uint8_t master[kMaxBands + 1];                  // f_master
    uint8_t numBands[2];                            // n[0] = N_low, n[1] = N_high
    uint8_t bands[2][kMaxBands + 1];                // f_low, f_high (index by the envelope's freqRes)
    uint8_t numNoise;                               // N_Q
    uint8_t noise[kMaxNoiseBands + 1];              // f_noise
    uint8_t numLimiter;                             // N_L
    uint8_t limiter[kMaxLimiterBands + 1];          // f_lim
    uint8_t numPatches;
    uint8_t patchNumSubbands[kMaxPatches];
    uint8_t patchStartSubband[kMaxPatches];
};

// Builds the tables for a header at an SBR output rate (twice the core
// rate: 16000, 22050, 24000, 32000, 44100, 48000, 64000, 88200 or 96000).
// False when the header gives no valid table at that rate: the standard's
// limits on k2 - k0 (48 up to 32 kHz, 35 at 44.1 kHz, 32 above), the
// crossover inside the master table, at most 5 noise bands and
// kMaxLimiterBands limiter bands; and what no stage could use: kx above 32
// (the analysis bank's bands), a band of width 0, more than kMaxPatches
// patches, a patch whose source would start below band 0. out is then
// unspecified and the header must not be used. Integer arithmetic only (see
// freq_tables.cpp).
bool buildFreqTables(const SbrHeader &header, int32_t outputRate, SbrFreqTables &out);

} // namespace aacd::sbr

#endif
