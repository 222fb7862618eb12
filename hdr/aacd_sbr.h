// SPDX-License-Identifier: BSD-2-Clause
/* aacd SBR decoder: spectral band replication (HE-AAC) on what the AAC
 * decoder hands over in SBR mode (AACD_SbrLink).
 *
 * The AAC decoder, in SBR mode and initialised with pcmBits = 24, leaves
 * each channel's 1024 core samples (24-bit values in 32-bit words) at
 * AACD_SbrLink.timeSignal + 2048 * channel index, and in
 * AACD_SbrLink.payloads the SBR payloads of the same frame. One call of
 * sbrd_decode_frame turns them into 2048 samples per channel at twice the
 * core rate, written interleaved to the caller's output buffer.
 *
 * Like the AAC decoder it allocates nothing, starts no thread, does no I/O
 * and keeps all its state in the memory the caller provides: ask
 * sbrd_query_mem for the size, pass a block of that size aligned to 32
 * bytes to sbrd_init. Integer arithmetic only: the output is the same on
 * every target and kernel path.
 */
#ifndef AACD_SBR_H
#define AACD_SBR_H

#include <stdint.h>

#include "aacd.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SBRD_MAX_ELEMENTS 2      /* the AAC decoder captures at most two SBR payloads per frame */
#define SBRD_FRAME_SAMPLES 2048  /* output samples per channel and frame */
#define SBRD_MEMORY_ALIGN 32     /* alignment of the caller's memory block */

/* Statuses of the entry points. */
#define SBRD_OK 0
#define SBRD_ERR_ARGUMENT 1      /* a null pointer, or memory too small or misaligned */
#define SBRD_ERR_CONFIG 2        /* the configuration is outside what the decoder supports */

/* Flags of SBRD_FrameReport.flags. */
#define SBRD_FLAG_CONCEALED 1    /* an element's SBR data was missing or damaged: its envelopes went on
                                    from the previous ones */
#define SBRD_FLAG_NO_HEADER 2    /* an element has had no SBR header yet: its core only, at the output rate */
#define SBRD_FLAG_PS 4           /* parametric stereo made the stereo image of this frame */

/* What the stream holds, as the host found it from its signalling. */
typedef struct SBRD_Config {
    int32_t coreSampleRate;     /* Hz, of the AAC core: 8000..48000 (output twice that) */
    int32_t numElements;        /* SBR elements, in stream order: 1 or 2 */
    int32_t elementChannels[SBRD_MAX_ELEMENTS];   /* 1: single channel element, 2: channel pair */
    int32_t coreChannel[SBRD_MAX_ELEMENTS][2];    /* AAC channel index (0..5) of each element channel */
    int32_t outChannel[SBRD_MAX_ELEMENTS][2];     /* interleaved output slot of each element channel */
    int32_t psChannel;          /* output slot of the right channel made by parametric stereo from a
                                   single channel element; -1: parametric stereo is not decoded */
    int32_t numOutChannels;     /* interleaved output channels, 1..6 */
    int32_t pcmBits;            /* output sample width: 16 or 24 */
} SBRD_Config;

typedef struct SBRD_FrameReport {
    int32_t sampleRate;         /* Hz: twice the core rate */
    int32_t numChannels;        /* interleaved channels written: SBRD_Config.numOutChannels */
    int32_t samplesPerChannel;  /* SBRD_FRAME_SAMPLES */
    int32_t flags;              /* SBRD_FLAG_* */
} SBRD_FrameReport;

typedef struct SBRD_Decoder SBRD_Decoder;

/* Bytes of memory a decoder of this configuration needs. */
AACD_API int32_t sbrd_query_mem(const SBRD_Config *config, uint32_t *bytes);

/* Lays out a decoder in the caller's memory (SBRD_MEMORY_ALIGN-aligned, at
 * least the queried size) and points *decoder at it. */
AACD_API int32_t sbrd_init(const SBRD_Config *config, void *memory, uint32_t bytes, SBRD_Decoder **decoder);

/* Decodes one frame: payloads and timeSignal as the AAC decoder's call left
 * them in AACD_SbrLink; coreFrameBad non-zero when that call reported the
 * frame as damaged or lost (its payloads are then not used). Writes
 * 2048 x numOutChannels interleaved words to out, each a pcmBits-bit sample. */
AACD_API int32_t sbrd_decode_frame(SBRD_Decoder *decoder, const AACD_SbrPayloadBuffer *payloads,
                                   const int32_t *timeSignal, int32_t coreFrameBad, int32_t *out,
                                   SBRD_FrameReport *report);

#ifdef __cplusplus
}
#endif

#endif
