// SPDX-License-Identifier: BSD-2-Clause
// ADIF: the adif_header and its program_config_elements.
#ifndef AACD_HOST_ADIF_H
#define AACD_HOST_ADIF_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "aacd.h"
#include "host/input/bit_source.h"

namespace host {

struct AdifHeader {
    int copyrightIdPresent = 0;
    uint8_t copyrightId[9] = {};
    int originalCopy = 0;
    int home = 0;
    int bitstreamType = 0;       // 0: constant rate, 1: variable rate
    uint32_t bitrate = 0;        // bits per second (0: not given)
    std::vector<uint32_t> bufferFullness;        // per config, constant rate only
    std::vector<AACD_ProgramConfig> programConfigs;
    std::vector<size_t> configOffsets;           // byte offset of each config
    size_t headerBytes = 0;      // raw data blocks start here (byte aligned)
};

bool looksLikeAdif(const uint8_t *data, size_t size);

// Reads a program_config_element (without its element id) at the reader's
// position into `pc`, field for field as the decoder's in-band parser stores
// them, and sets `elementInstanceTag`. The comment bytes are skipped;
// `comment` byte 0 is 0. Unused list entries are 0.
void readProgramConfig(BitSource &bs, AACD_ProgramConfig &pc);

// Parses the header at the start of `data`. On failure returns false with a
// one-line message in `error`.
bool parseAdifHeader(const uint8_t *data, size_t size, AdifHeader &h, std::string &error);

// Number of audio channels a configuration describes (pairs count two).
int channelsOfConfig(const AACD_ProgramConfig &pc);

} // namespace host

#endif
