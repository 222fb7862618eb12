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

#endif
