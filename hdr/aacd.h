// SPDX-License-Identifier: BSD-2-Clause
/*
 * aacd - fixed-point MPEG-2/MPEG-4 AAC Low Complexity decoder.
 *
 * Public interface. The caller owns every byte: the setup record, the five
 * memory chunks, the header record, the report, input and output buffers.
 * Usable from C and C++. The library allocates nothing and keeps no global
 * state; one setup record and its chunks make one decoder, which must not be
 * entered by two threads at once.
 *
 * Use:
 *   1. aacd_query_dec_mem(&setup) fills setup.numMemRows and memTable.
 *   2. For each row with size > 0, store in base the address of a chunk of
 *      at least size bytes (any alignment: the library rounds up inside the
 *      chunk); set pcmBits; call aacd_decoder_init(&setup).
 *   3. Point setup.header at a header record, set checkFrameLength = 1
 *      unless every block is known to be complete and well formed (below),
 *      and call aacd_decode_frame once per raw_data_block, updating the
 *      header record before each call.
 *
 * One frame of delay: each call decodes the block it is given and outputs
 * the frame decoded by the call before (the first call outputs silence; a
 * last call with frameLost = 1 outputs the last frame). The output frame
 * keeps the channel layout it was decoded with: when the layout changes
 * between blocks, the call after the change still outputs the old layout,
 * and its report (numChannels) and channelEntries describe that layout.
 * A channel that the previous frame did not carry starts from silence.
 */
#ifndef AACD_H
#define AACD_H

#include <stdint.h>

#if defined(_WIN32)
#define AACD_API
#else
#define AACD_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Status codes of the entry points.
 *
 * Frame statuses: the call completed, the output holds a concealed frame
 * (the block was not used), the frame counts, and the next call decodes
 * normally:
 *   32 a channel element could not be decoded;
 *   33 a coupling channel element (not supported);
 *   34 under the frame-length check, the block's elements ran past
 *      header->frameLength;
 *   35 a bad sampling-frequency index in the header record, or a bad
 *      program_config_element in the block;
 *   36 program-config mode: no record array, a bad sampling-frequency
 *      index in the matching record, or a layout the six channels cannot
 *      hold.
 * Call statuses: the call was abandoned; nothing was written to the output
 * and the report's numChannels, samplesPerChannel and consumedBits are 0,
 * the frame is not counted:
 *   44, 45, 46 a stereo tool or the short-window deinterleaving rejected the
 *      decoded values; the next call decodes into the same working buffers,
 *      so a caller should write a frame of silence and go on;
 *   48 the synthesis failed (the output may be partly written); the
 *      filterbank of this build never fails;
 *   53 a null setup, report, output, input or header pointer, a record whose
 *      initialisation failed or never ran, or an SBR link that is not
 *      complete; nothing was written.
 * Set-up statuses (aacd_query_dec_mem, aacd_decoder_init):
 *   39 pcmBits is neither 16 nor 24;
 *   51 a null setup record, or a memory row 0..4 with a null base or a
 *      size below the one the query gave.
 * After a failed initialisation the record holds no instance (instance,
 * frameCounter and channelEntries are null) and every frame call on it
 * returns 53.
 * AACD_END_OF_STREAM (1) is never returned: the caller knows where its
 * stream ends. */
enum {
    AACD_OK = 0,
    AACD_END_OF_STREAM = 1,
    AACD_ERR_CHANNEL_ELEMENT = 32,
    AACD_ERR_COUPLING_ELEMENT = 33,
    AACD_ERR_FRAME_LENGTH = 34,  /* under the frame-length check, the block ran past frameLength: concealed */
    AACD_ERR_CONFIG = 35,
    AACD_ERR_CHANNEL_MAP = 36,
    AACD_ERR_PCM_BITS = 39,
    AACD_ERR_MS_STEREO = 44,
    AACD_ERR_IS_STEREO = 45,
    AACD_ERR_DEINTERLEAVE = 46,
    AACD_ERR_SYNTHESIS = 48,
    AACD_ERR_NULL_SETUP = 51,
    AACD_ERR_NULL_ARGUMENT = 53
};

/* One row of the memory table (20 bytes on 32-bit targets). Rows 0..4
 * request chunks; rows 5..7 have size 0. */
typedef struct AACD_MemRequest {
    int32_t size;   /* bytes requested; 0 for an unused row; must not be lowered */
    int32_t attr1;  /* 0 */
    int32_t attr2;  /* 1 for row 0 (the instance), else 0 */
    int32_t attr3;  /* 0 */
    void *base;     /* filled in by the caller before initialisation */
} AACD_MemRequest;

/* A list of program-configuration elements (132 bytes). */
typedef struct AACD_ElementList {
    int32_t count;
    int32_t isCpe[16];
    int32_t tagSelect[16];
} AACD_ElementList;

/* A mixdown description (12 bytes); stored, never used. */
typedef struct AACD_Mixdown {
    int32_t present;
    int32_t elementNumber;
    int32_t pseudoSurround;
} AACD_Mixdown;

/* One program configuration (848 bytes). */
typedef struct AACD_ProgramConfig {
    int32_t profile;
    int32_t samplingFrequencyIndex;
    AACD_ElementList front;
    AACD_ElementList side;
    AACD_ElementList back;
    AACD_ElementList lfe;
    AACD_ElementList assocData;
    AACD_ElementList validCc;
    AACD_Mixdown monoMixdown;
    AACD_Mixdown stereoMixdown;
    AACD_Mixdown matrixMixdown;
    uint8_t comment[8];
    int32_t elementInstanceTag;
} AACD_ProgramConfig;

/* Stream header kept up to date by the caller (40 bytes on 32-bit); read at
 * the start of every call that decodes a block (not on a lost frame).
 *
 * Two modes:
 *   numProgramConfigs = 0 (ADTS style): channelConfig and
 *     samplingFrequencyIndex are the ADTS header's fields. On the first
 *     block and whenever channelConfig changes, the channel map is rebuilt
 *     from the channel elements of the block (a program_config_element in a
 *     block rebuilds it too); later blocks' elements are looked up in it by
 *     element tag. An index above 11 makes the frame bad with status 35.
 *   numProgramConfigs > 0 (program-config mode, e.g. ADIF): programConfigs
 *     points at that many records; the decoder follows the program whose
 *     elementInstanceTag is that of the first record it took, and takes the
 *     layout and sampling-frequency index from it on every call
 *     (channelConfig and samplingFrequencyIndex are not read). A null
 *     pointer, or a matching record with an index above 11 or a layout of
 *     more than six channels, makes the frame bad with status 36.
 */
typedef struct AACD_StreamHeader {
    int32_t numProgramConfigs;           /* 0: ADTS-style fields below */
    AACD_ProgramConfig *programConfigs;  /* program-config mode */
    int32_t channelConfig;               /* ADTS channel_configuration, 0..6 */
    int32_t samplingFrequencyIndex;      /* ADTS sampling_frequency_index, 0..11 */
    int32_t reserved10;                  /* copied into the instance, not used */
    int32_t headerValue;                 /* any value; handed back in the report of the call */
    int32_t reserved18;                  /* copied into the instance, not used */
    int32_t reserved1C;                  /* copied into the instance, not used */
    int32_t reserved20;                  /* copied into the instance, not used */
    int32_t frameLength;                 /* bytes of the block (>= 0), for the length check */
} AACD_StreamHeader;

/* One captured SBR payload (284 bytes). */
typedef struct AACD_SbrPayload {
    int32_t reserved;
    int32_t elementId;
    int32_t extensionType;
    int32_t byteCount;
    uint8_t data[268];
} AACD_SbrPayload;

/* The SBR payloads of one frame (576 bytes). */
typedef struct AACD_SbrPayloadBuffer {
    int32_t count;
    AACD_SbrPayload entries[2];
    int32_t reserved;
} AACD_SbrPayloadBuffer;

/* Link to the host's SBR decoder (20 bytes on 32-bit), used while
 * AACD_Setup.sbrMode is non-zero. Every pointer must be set, else the frame
 * call returns 53. In SBR mode the SBR extension payloads (types 13 and 14,
 * at most 268 bytes, after a single channel or channel pair element; at most
 * two per frame) are captured instead of skipped, and the synthesis writes
 * 32-bit time signals instead of the output buffer. */
typedef struct AACD_SbrLink {
    void *decoder;                       /* must hold AACD_Setup.instance */
    AACD_SbrPayloadBuffer *payloads;     /* after a call: the payloads of the output frame */
    int32_t *timeSignal;                 /* 6 x 2048 words: channel i at timeSignal + 2048 * i */
    AACD_SbrPayloadBuffer *newPayloads;  /* the library's working copy */
    AACD_SbrPayloadBuffer *heldPayloads; /* the library's copy held for the next call */
} AACD_SbrLink;

/* The setup record, one per decoder (304 bytes on 32-bit).
 *
 * Channel indices: the decoder places channels at six indices: 0 the front
 * centre (a lone front channel), 1 and 2 the front pair (left, right), 3 and
 * 4 the back or surround channels (left, right), 5 the LFE. Mono uses 0,
 * stereo 1 and 2, 5.1 all six.
 *
 * checkFrameLength (set it to 1; it stays on until aacd_decoder_init):
 *   on:  the block is header->frameLength bytes; the decoder never reads at
 *        or beyond input + frameLength + 4 (those 4 bytes must be readable),
 *        and a block whose elements run past frameLength is a bad frame
 *        (concealed). Use it for every stream that can be damaged or
 *        hostile.
 *   off: the caller guarantees a complete, well-formed raw_data_block
 *        followed by 4 readable bytes: the block's own fields decide how far
 *        the decoder reads (a data_stream_element or fill element may skip
 *        hundreds of bytes ahead). A caller who cannot guarantee that must
 *        turn the check on.
 *
 * Output buffer of aacd_decode_frame (normal mode): 6 x 1024 int32_t words
 * (24576 bytes), aligned as int32_t (4 bytes). A call writes
 * report.numChannels x 1024 words, interleaved: sample s of the k-th present
 * channel (ascending channel index) at output[s * numChannels + k]. Each
 * word holds a sample of pcmBits bits: -32768..32767 or -8388608..8388607.
 * In SBR mode the output pointer must still be non-null but is not written;
 * see AACD_SbrLink.timeSignal (1024 words written per present channel, same
 * range, the other 1024 of each 2048 untouched).
 *
 * The input pointer is the first byte of the raw_data_block, any alignment,
 * followed by 4 readable bytes (see checkFrameLength); it must be non-null
 * also for a lost frame, from which nothing is read.
 */
typedef struct AACD_Setup {
    int32_t numMemRows;                  /* written by the query: 8 */
    AACD_MemRequest memTable[8];         /* written by the query; bases by the caller */
    void *instance;                      /* written by the initialisation; null after a failed one */
    uint8_t pcmBits;                     /* 16 or 24, set before the initialisation */
    uint8_t reserved169[3];
    uint32_t *frameCounter;              /* -> frame count: calls that completed (not 44, 45, 46, 53) */
    AACD_StreamHeader *header;           /* set by the caller before each frame call */
    /* channelEntries[i][0] -> non-zero if channel index i is in the frame the
     * last call output; [i][1] and [i][2] -> reserved words (0). Written by the
     * initialisation; read after each frame call. */
    int32_t *channelEntries[6][3];
    int32_t checkFrameLength;            /* 1: the frame-length check (above) */
    int32_t frameLost;                   /* 1: the block is lost, conceal it; reset to 0 by the call */
    uint8_t reserved260[20];
    AACD_SbrLink sbrLink;
    int32_t sbrMode;                     /* non-zero: SBR mode (read on every call; init clears it) */
} AACD_Setup;

/* Filled by every frame call that passes the argument checks (164 bytes);
 * the reserved bytes keep what the caller put there. */
typedef struct AACD_FrameReport {
    int32_t sampleRate;         /* Hz, of the output frame: the rate it was decoded at (on the
                                   first call, of the current sampling-frequency index) */
    int32_t numChannels;        /* channels in the output frame, 0..6 (0 on 44, 45, 46) */
    int32_t headerValue;        /* header->headerValue as last taken in (a lost frame keeps the previous) */
    int32_t samplesPerChannel;  /* 1024 (0 on 44, 45, 46) */
    uint8_t reserved16[132];
    int32_t consumedBits;       /* bits of this call's block used, a multiple of 8; 0 for a lost
                                   frame; at most 8 x frameLength under the length check */
    uint8_t reserved152[8];
    uint32_t frameCount;        /* the frame count after the call */
} AACD_FrameReport;

AACD_API int aacd_query_dec_mem(AACD_Setup *setup);
AACD_API int aacd_decoder_init(AACD_Setup *setup);
AACD_API int aacd_decode_frame(AACD_Setup *setup, AACD_FrameReport *report, int32_t *output,
                               const uint8_t *input, void *unused);
AACD_API const char *aacd_decode_versionInfo(void);

#ifdef __cplusplus
}
#endif

#if defined(__cplusplus) && __cplusplus >= 201103L
#define AACD_STATIC_ASSERT(c, m) static_assert(c, m)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define AACD_STATIC_ASSERT(c, m) _Static_assert(c, m)
#else
#define AACD_CAT2_(a, b) a##b
#define AACD_CAT_(a, b) AACD_CAT2_(a, b)
#define AACD_STATIC_ASSERT(c, m) typedef char AACD_CAT_(aacd_layout_check_, __LINE__)[(c) ? 1 : -1]
#endif

#include <stddef.h>
AACD_STATIC_ASSERT(sizeof(AACD_ElementList) == 132, "AACD_ElementList layout");
AACD_STATIC_ASSERT(offsetof(AACD_ElementList, tagSelect) == 68, "AACD_ElementList layout");
AACD_STATIC_ASSERT(sizeof(AACD_Mixdown) == 12, "AACD_Mixdown layout");
AACD_STATIC_ASSERT(sizeof(AACD_ProgramConfig) == 848, "AACD_ProgramConfig layout");
AACD_STATIC_ASSERT(offsetof(AACD_ProgramConfig, front) == 8, "AACD_ProgramConfig layout");
AACD_STATIC_ASSERT(offsetof(AACD_ProgramConfig, side) == 140, "AACD_ProgramConfig layout");
AACD_STATIC_ASSERT(offsetof(AACD_ProgramConfig, back) == 272, "AACD_ProgramConfig layout");
AACD_STATIC_ASSERT(offsetof(AACD_ProgramConfig, lfe) == 404, "AACD_ProgramConfig layout");
AACD_STATIC_ASSERT(offsetof(AACD_ProgramConfig, assocData) == 536, "AACD_ProgramConfig layout");
AACD_STATIC_ASSERT(offsetof(AACD_ProgramConfig, validCc) == 668, "AACD_ProgramConfig layout");
AACD_STATIC_ASSERT(offsetof(AACD_ProgramConfig, stereoMixdown) == 812, "AACD_ProgramConfig layout");
AACD_STATIC_ASSERT(offsetof(AACD_ProgramConfig, matrixMixdown) == 824, "AACD_ProgramConfig layout");
AACD_STATIC_ASSERT(offsetof(AACD_ProgramConfig, comment) == 836, "AACD_ProgramConfig layout");
AACD_STATIC_ASSERT(offsetof(AACD_SbrPayload, elementId) == 4, "AACD_SbrPayload layout");
AACD_STATIC_ASSERT(offsetof(AACD_SbrPayload, extensionType) == 8, "AACD_SbrPayload layout");
AACD_STATIC_ASSERT(offsetof(AACD_SbrPayload, byteCount) == 12, "AACD_SbrPayload layout");
AACD_STATIC_ASSERT(offsetof(AACD_SbrPayload, data) == 16, "AACD_SbrPayload layout");
AACD_STATIC_ASSERT(offsetof(AACD_SbrPayloadBuffer, entries) == 4, "AACD_SbrPayloadBuffer layout");
AACD_STATIC_ASSERT(offsetof(AACD_FrameReport, numChannels) == 4, "AACD_FrameReport layout");
AACD_STATIC_ASSERT(offsetof(AACD_FrameReport, headerValue) == 8, "AACD_FrameReport layout");
AACD_STATIC_ASSERT(offsetof(AACD_FrameReport, samplesPerChannel) == 12, "AACD_FrameReport layout");
AACD_STATIC_ASSERT(offsetof(AACD_ProgramConfig, elementInstanceTag) == 844, "AACD_ProgramConfig layout");
AACD_STATIC_ASSERT(offsetof(AACD_ProgramConfig, monoMixdown) == 800, "AACD_ProgramConfig layout");
AACD_STATIC_ASSERT(sizeof(AACD_SbrPayload) == 284, "AACD_SbrPayload layout");
AACD_STATIC_ASSERT(sizeof(AACD_SbrPayloadBuffer) == 576, "AACD_SbrPayloadBuffer layout");
AACD_STATIC_ASSERT(offsetof(AACD_SbrPayloadBuffer, entries[1]) == 288, "AACD_SbrPayloadBuffer layout");
AACD_STATIC_ASSERT(offsetof(AACD_FrameReport, consumedBits) == 148, "AACD_FrameReport layout");
AACD_STATIC_ASSERT(offsetof(AACD_FrameReport, frameCount) == 160, "AACD_FrameReport layout");
#if UINTPTR_MAX == 0xFFFFFFFFu
AACD_STATIC_ASSERT(sizeof(AACD_MemRequest) == 20, "AACD_MemRequest layout");
AACD_STATIC_ASSERT(offsetof(AACD_MemRequest, base) == 16, "AACD_MemRequest layout");
AACD_STATIC_ASSERT(offsetof(AACD_SbrLink, payloads) == 4, "AACD_SbrLink layout");
AACD_STATIC_ASSERT(offsetof(AACD_SbrLink, timeSignal) == 8, "AACD_SbrLink layout");
AACD_STATIC_ASSERT(offsetof(AACD_SbrLink, newPayloads) == 12, "AACD_SbrLink layout");
AACD_STATIC_ASSERT(offsetof(AACD_SbrLink, heldPayloads) == 16, "AACD_SbrLink layout");
AACD_STATIC_ASSERT(offsetof(AACD_StreamHeader, programConfigs) == 4, "AACD_StreamHeader layout");
AACD_STATIC_ASSERT(offsetof(AACD_StreamHeader, channelConfig) == 8, "AACD_StreamHeader layout");
AACD_STATIC_ASSERT(offsetof(AACD_StreamHeader, samplingFrequencyIndex) == 12, "AACD_StreamHeader layout");
AACD_STATIC_ASSERT(offsetof(AACD_StreamHeader, headerValue) == 20, "AACD_StreamHeader layout");
AACD_STATIC_ASSERT(offsetof(AACD_Setup, memTable) == 4, "AACD_Setup layout");
AACD_STATIC_ASSERT(offsetof(AACD_Setup, instance) == 164, "AACD_Setup layout");
AACD_STATIC_ASSERT(offsetof(AACD_Setup, pcmBits) == 168, "AACD_Setup layout");
AACD_STATIC_ASSERT(offsetof(AACD_Setup, frameCounter) == 172, "AACD_Setup layout");
AACD_STATIC_ASSERT(offsetof(AACD_Setup, header) == 176, "AACD_Setup layout");
AACD_STATIC_ASSERT(offsetof(AACD_Setup, channelEntries) == 180, "AACD_Setup layout");
AACD_STATIC_ASSERT(offsetof(AACD_Setup, checkFrameLength) == 252, "AACD_Setup layout");
AACD_STATIC_ASSERT(offsetof(AACD_Setup, frameLost) == 256, "AACD_Setup layout");
AACD_STATIC_ASSERT(offsetof(AACD_Setup, sbrLink) == 280, "AACD_Setup layout");
AACD_STATIC_ASSERT(offsetof(AACD_Setup, sbrMode) == 300, "AACD_Setup layout");
AACD_STATIC_ASSERT(sizeof(AACD_Setup) == 304, "AACD_Setup layout");
AACD_STATIC_ASSERT(sizeof(AACD_SbrLink) == 20, "AACD_SbrLink layout");
AACD_STATIC_ASSERT(sizeof(AACD_StreamHeader) == 40, "AACD_StreamHeader layout");
AACD_STATIC_ASSERT(offsetof(AACD_StreamHeader, frameLength) == 36, "AACD_StreamHeader layout");
AACD_STATIC_ASSERT(sizeof(AACD_FrameReport) == 164, "AACD_FrameReport layout");
#endif

#endif /* AACD_H */
