/*
 * aacd - fixed-point MPEG-2/MPEG-4 AAC Low Complexity decoder.
 *
 * Public interface. The caller owns every byte: the setup record, the five
 * memory chunks, the header record, the report, input and output buffers.
 * Usable from C and C++.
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

/* Status codes of the entry points. */
enum {
    AACD_OK = 0,
    AACD_END_OF_STREAM = 1,
    AACD_ERR_CHANNEL_ELEMENT = 32,
    AACD_ERR_COUPLING_ELEMENT = 33,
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

/* One row of the memory table (20 bytes on 32-bit targets). */
typedef struct AACD_MemRequest {
    int32_t size;   /* bytes requested; 0 for an unused row */
    int32_t attr1;
    int32_t attr2;
    int32_t attr3;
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

/* Stream header kept up to date by the caller (40 bytes on 32-bit). */
typedef struct AACD_StreamHeader {
    int32_t numProgramConfigs;           /* 0: ADTS-style fields below */
    AACD_ProgramConfig *programConfigs;  /* program-config mode */
    int32_t channelConfig;
    int32_t samplingFrequencyIndex;
    int32_t reserved10;
    int32_t headerValue;                 /* handed back in the report */
    int32_t reserved18;
    int32_t reserved1C;
    int32_t reserved20;
    int32_t frameLength;                 /* bytes of the block, for the length check */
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

/* Link to the host's SBR decoder (20 bytes on 32-bit). */
typedef struct AACD_SbrLink {
    void *decoder;                       /* must hold AACD_Setup.instance */
    AACD_SbrPayloadBuffer *payloads;     /* after a call: previous call's payloads */
    int32_t *timeSignal;                 /* channel i at timeSignal + 2048 * i words */
    AACD_SbrPayloadBuffer *newPayloads;
    AACD_SbrPayloadBuffer *heldPayloads;
} AACD_SbrLink;

/* The setup record, one per decoder (304 bytes on 32-bit). */
typedef struct AACD_Setup {
    int32_t numMemRows;
    AACD_MemRequest memTable[8];
    void *instance;
    uint8_t pcmBits;                     /* 16 or 24 */
    uint8_t reserved169[3];
    uint32_t *frameCounter;
    AACD_StreamHeader *header;
    int32_t *channelEntries[6][3];       /* present, reservedA, reservedB */
    int32_t checkFrameLength;
    int32_t frameLost;
    uint8_t reserved260[20];
    AACD_SbrLink sbrLink;
    int32_t sbrMode;
} AACD_Setup;

/* Filled by every frame call (164 bytes). */
typedef struct AACD_FrameReport {
    int32_t sampleRate;
    int32_t numChannels;
    int32_t headerValue;
    int32_t samplesPerChannel;
    uint8_t reserved16[132];
    int32_t consumedBits;
    uint8_t reserved152[8];
    uint32_t frameCount;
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
