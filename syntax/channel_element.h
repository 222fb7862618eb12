// SPDX-License-Identifier: BSD-2-Clause
// Decoding of single channel, channel pair and LFE elements.
#ifndef AACD_CHANNEL_ELEMENT_H
#define AACD_CHANNEL_ELEMENT_H

#include <cstdint>

#include "aacd.h"
#include "config/channel_map.h"

struct AACD_Instance;

extern "C" {
// Decodes the element after its 3-bit id into dequantised spectra and the
// per-channel results of the instance. 0 on success, -1 on any failure.
AACD_API int AACD_huffdecode(int32_t id, AACD_McInfo *map, uint8_t *windowSequence, uint8_t (*windowShape)[2],
                             uint8_t *msMode, int32_t **spectrum, int32_t *first, int32_t *last, AACD_Instance *inst);
}

#endif
