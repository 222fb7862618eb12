/* Decodes an ADTS AAC-LC file to raw 16-bit little-endian PCM in WAV channel
 * order: example IN.aac OUT.raw (frames of one raw data block each). */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "aacd.h"

enum {
    MAX_CHANNELS = 6,
    FRAME_SAMPLES = 1024,
    TAIL_BYTES = 4,      /* readable bytes the decoder may need after a block */
    ADTS_HEADER = 7,
    ADTS_CRC = 2
};

/* The library writes the channels present in index order: 0 C, 1 L, 2 R,
 * 3 Ls, 4 Rs, 5 LFE (the elements in stream order, e.g. C L R Ls Rs LFE for
 * 5.1). WAV wants FL FR FC LFE BL BR: the rank of each index in WAV order. */
static const int kWavRank[MAX_CHANNELS] = {2, 0, 1, 4, 5, 3};

static int32_t pcm[MAX_CHANNELS * FRAME_SAMPLES]; /* 6 x 1024 words, the most one call writes */

/* Writes one output frame of the channels the entries mark present;
 * `silent` for a call that wrote no samples. */
static void writeFrame(FILE *out, const AACD_Setup *setup, int numChannels, int silent) {
    int index[MAX_CHANNELS], order[MAX_CHANNELS], n = 0, m = 0;
    for (int i = 0; i < MAX_CHANNELS; ++i)
        if (*setup->channelEntries[i][0]) index[n++] = i;
    if (n == 0 || (!silent && n != numChannels)) return; /* no channels decoded yet */
    for (int rank = 0; rank < MAX_CHANNELS; ++rank)
        for (int k = 0; k < n; ++k)
            if (kWavRank[index[k]] == rank) order[m++] = k;
    for (int s = 0; s < FRAME_SAMPLES; ++s) {
        for (int k = 0; k < n; ++k) {
            const int32_t v = silent ? 0 : pcm[s * n + order[k]];
            const uint8_t bytes[2] = {(uint8_t)(v & 0xFF), (uint8_t)((v >> 8) & 0xFF)};
            fwrite(bytes, 1, 2, out);
        }
    }
}

/* The statuses after which the call wrote no output. */
static int abandoned(int status) {
    return status == AACD_ERR_MS_STEREO || status == AACD_ERR_IS_STEREO || status == AACD_ERR_DEINTERLEAVE ||
           status == AACD_ERR_SYNTHESIS;
}

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: example IN.aac OUT.raw\n");
        return 1;
    }
    FILE *in = fopen(argv[1], "rb");
    FILE *out = fopen(argv[2], "wb");
    if (in == NULL || out == NULL) {
        fprintf(stderr, "cannot open the files\n");
        return 1;
    }
    fseek(in, 0, SEEK_END);
    const long size = ftell(in);
    rewind(in);
    uint8_t *data = calloc((size_t)size + TAIL_BYTES, 1);
    if (data == NULL || fread(data, 1, (size_t)size, in) != (size_t)size) return 1;

    /* Memory: the library asks, the caller provides. */
    AACD_Setup setup;
    memset(&setup, 0, sizeof setup);
    if (aacd_query_dec_mem(&setup) != AACD_OK) return 1;
    for (int r = 0; r < setup.numMemRows; ++r)
        if (setup.memTable[r].size > 0) setup.memTable[r].base = malloc((size_t)setup.memTable[r].size);
    setup.pcmBits = 16;
    if (aacd_decoder_init(&setup) != AACD_OK) return 1;

    AACD_StreamHeader header;
    memset(&header, 0, sizeof header);
    setup.header = &header;
    setup.checkFrameLength = 1; /* never read beyond the block and its 4 tail bytes */
    AACD_FrameReport report;
    long pos = 0, calls = 0, bad = 0;
    while (pos + ADTS_HEADER <= size) {
        const uint8_t *h = data + pos;
        if (h[0] != 0xFF || (h[1] & 0xF6) != 0xF0) {
            fprintf(stderr, "no ADTS sync at byte %ld\n", pos);
            break;
        }
        const int crc = (h[1] & 1) ? 0 : ADTS_CRC;
        const long frameLength = ((h[3] & 3) << 11) | (h[4] << 3) | (h[5] >> 5);
        if (frameLength < ADTS_HEADER + crc || pos + frameLength > size) break;
        header.numProgramConfigs = 0; /* ADTS: the configuration comes from these fields */
        header.samplingFrequencyIndex = (h[2] >> 2) & 0xF;
        header.channelConfig = ((h[2] & 1) << 2) | (h[3] >> 6);
        header.frameLength = (int32_t)(frameLength - ADTS_HEADER - crc);
        const int status = aacd_decode_frame(&setup, &report, pcm, h + ADTS_HEADER + crc, NULL);
        if (status != AACD_OK) ++bad; /* damaged block: its output is concealed */
        /* Each call outputs the frame before the one it decodes. */
        if (calls++ > 0) writeFrame(out, &setup, report.numChannels, abandoned(status));
        pos += frameLength;
    }
    /* End of stream: one more call, flagged lost, gives the last frame. */
    static const uint8_t nothing[TAIL_BYTES];
    setup.frameLost = 1;
    const int status = aacd_decode_frame(&setup, &report, pcm, nothing, NULL);
    if (calls > 0) writeFrame(out, &setup, report.numChannels, abandoned(status));

    fprintf(stderr, "%ld frames, %ld bad\n", calls, bad);
    for (int r = 0; r < setup.numMemRows; ++r) free(setup.memTable[r].base);
    free(data);
    fclose(in);
    return fclose(out) == 0 ? 0 : 1;
}
