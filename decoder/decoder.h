// SPDX-License-Identifier: BSD-2-Clause
// Set-up steps and the frame driver behind the four entry points.
#ifndef AACD_DECODER_H
#define AACD_DECODER_H

#include "aacd.h"
#include "decoder/instance.h"

extern "C" {
AACD_API int AACD_decode_init(void *unused1, void *unused2, AACD_Instance *inst);
AACD_API void AACD_init_globals(AACD_Instance *inst);
AACD_API int AACD_reset_decoder(AACD_Instance *inst);
AACD_API int AACD_initio(AACD_Instance *inst);
AACD_API AACD_Instance *AACD_init(AACD_Instance *inst);

// Decodes one raw_data_block and outputs the frame before it.
AACD_API int AACD_decoder_frame(int32_t *output, AACD_FrameReport *report, int32_t *headerValue, int32_t *numChannels,
                                int32_t *samplesPerChannel, int32_t *consumedBits, AACD_Instance *inst,
                                AACD_SbrLink *link, const uint8_t *input, void *unused,
                                const AACD_StreamHeader *header, int32_t sbrMode);
}

namespace aacd {

// What the channel tools of an element leave the frame call to do.
enum class ToolsVerdict : uint8_t {
    kGoOn,      // every tool ran
    kFrameBad,  // noise substitution or TNS refused the element: the frame is concealed
    kAbandon    // a stereo tool or deinterleaving refused its arguments: the call returns at once
};

struct ToolsResult {
    ToolsVerdict verdict;
    int status;  // with kAbandon, the call's status
};

// Runs M/S, noise substitution, intensity stereo, deinterleaving and TNS
// over channels first..last of the element just decoded, one tool at a time.
ToolsResult runChannelTools(AACD_Instance *inst, int first, int last);

} // namespace aacd

#endif
