// SPDX-License-Identifier: BSD-2-Clause
// Reads one captured SBR payload (sbr_extension_data): the CRC of the
// checked variant, the header when one is sent, and sbr_data of a single
// channel or a channel pair element, undoing the delta coding.
#ifndef AACD_SBR_PAYLOAD_READER_H
#define AACD_SBR_PAYLOAD_READER_H

#include <cstdint>

#include "aacd.h"
#include "sbr/freq_tables.h"
#include "sbr/sbr_data.h"

namespace aacd::sbr {

enum class PayloadResult : uint8_t {
    kOk,        // frame filled
    kNoHeader,  // no usable header yet: nothing to decode, the element passes its core through
    kDamaged,   // CRC failed, a field out of range, or the data ran past the payload: conceal
};

// What the reader keeps per SBR element from payload to payload.
struct SbrReaderState {
    SbrHeader header;                  // the header in force
    uint8_t haveHeader;                // a valid header has been read (and tables built from it)
    SbrFreqTables tables;              // built from header
    SbrDeltaHistory history[2];        // per channel of the element
};

// Clears the state: no header, no history.
void resetReader(SbrReaderState &state);

// Reads the payload of an element with elementChannels channels (1 or 2) at
// the SBR output rate. On kOk, frame holds the frame's data and
// headerChanged tells whether a header with new frequency tables took effect
// with this payload (the decoding stages then start afresh). The reader
// never reads outside payload.data[0..byteCount-1].
//
// A payload takes effect whole or not at all: state (header, tables,
// history) changes only on kOk; on kDamaged and kNoHeader it is as before
// and frame is unspecified. A changed header whose only change is outside
// the reset fields (amplitude resolution, limiter gains, interpolation,
// smoothing, limiter bands) gives headerChanged false; the limiter table in
// state.tables is rebuilt for a new bs_limiter_bands. After a reset, a first
// envelope or noise floor coded in time is damage (nothing to refer to).
PayloadResult readSbrPayload(const AACD_SbrPayload &payload, int32_t elementChannels, int32_t outputRate,
                             SbrReaderState &state, SbrFrame &frame, bool &headerChanged);

} // namespace aacd::sbr

#endif
