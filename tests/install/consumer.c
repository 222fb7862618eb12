// SPDX-License-Identifier: BSD-2-Clause
/*
 * A program built against the installed library, as a user of the package
 * writes it: decodes an ADTS stream with one raw_data_block per frame to
 * raw 16-bit little-endian PCM in the library's channel order.
 *
 * Usage: consumer INPUT.aac OUTPUT.raw
 */
#ifdef CONSUMER_DIR_INCLUDE
#include <aacd/aacd.h>
#else
#include <aacd.h>
#endif

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// The pcm buffer in main is sized from these: 1024 samples times 6 channels gives room for 6144
// values per call. kPadBytes is zeroed room that readFile leaves behind the last stream byte.
enum { kAdtsHeaderBytes = 7, kCrcBytes = 2, kFrameSamples = 1024, kMaxChannels = 6, kPadBytes = 8 };

// Returns a buffer the caller owns, or NULL if the open, the allocation or a full read fails.
// *size is written once the file is open, so main starts it at zero.
static unsigned char *readFile(const char *path, long *size) {
    FILE *f = fopen(path, "rb");
    if (!f) return NULL;
    fseek(f, 0, SEEK_END);
    *size = ftell(f);
    fseek(f, 0, SEEK_SET);
    unsigned char *data = calloc((size_t)*size + kPadBytes, 1);
    if (data && fread(data, 1, (size_t)*size, f) != (size_t)*size) {
        free(data);
        data = NULL;
    }
    fclose(f);
    return data;
}

// Writes the low 16 bits of a sample, low byte first whatever the host's byte order: -2 becomes FE
// FF. Nothing is clamped here, so this relies on pcmBits being 16.
static void writePcm(FILE *out, const int32_t *pcm, const AACD_FrameReport *report) {
    const int count = report->samplesPerChannel * report->numChannels;
    for (int i = 0; i < count; ++i) {
        const unsigned v = (unsigned)pcm[i];
        const unsigned char bytes[2] = {(unsigned char)(v & 0xFF), (unsigned char)((v >> 8) & 0xFF)};
        fwrite(bytes, 1, 2, out);
    }
}

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: consumer INPUT.aac OUTPUT.raw\n");
        return 2;
    }
    long size = 0;
    unsigned char *stream = readFile(argv[1], &size);
    FILE *out = fopen(argv[2], "wb");
    if (!stream || !out) {
        fprintf(stderr, "consumer: cannot open %s\n", stream ? argv[2] : argv[1]);
        return 1;
    }
    printf("%s\n", aacd_decode_versionInfo());

    AACD_Setup setup;
    memset(&setup, 0, sizeof setup);
    // The order matters: the query fills memTable, the non-empty rows then get zeroed memory, and
    // init runs on that memory.
    if (aacd_query_dec_mem(&setup) != AACD_OK) return 1;
    for (int r = 0; r < setup.numMemRows; ++r)
        if (setup.memTable[r].size > 0) setup.memTable[r].base = calloc((size_t)setup.memTable[r].size, 1);
    setup.pcmBits = 16;
    if (aacd_decoder_init(&setup) != AACD_OK) return 1;
    AACD_StreamHeader header;
    memset(&header, 0, sizeof header);
    setup.header = &header;
    setup.checkFrameLength = 1;

    static int32_t pcm[kFrameSamples * kMaxChannels];
    AACD_FrameReport report;
    int frames = 0;
    long pos = 0;
    // A tail shorter than one header ends the loop without an error.
    while (pos + kAdtsHeaderBytes <= size) {
        const unsigned char *h = stream + pos;
        // Mask F6 tests the low four sync bits and the two layer bits; the MPEG version and
        // protection bits may take either value, so F0, F1, F8 and F9 pass.
        if (h[0] != 0xFF || (h[1] & 0xF6) != 0xF0) {
            fprintf(stderr, "consumer: lost ADTS sync at byte %ld\n", pos);
            return 1;
        }
        const int protectionAbsent = h[1] & 1;
        // The 13-bit length counts the header too: h[4] = 46 and h[5] = 0x60, with the low bits of
        // h[3] zero, give 46 * 8 + 3 = 371, or 364 payload bytes after a 7-byte header.
        const long frameLength = ((long)(h[3] & 3) << 11) | ((long)h[4] << 3) | (h[5] >> 5);
        const long headerBytes = kAdtsHeaderBytes + (protectionAbsent ? 0 : kCrcBytes);
        // Keeps the payload non-empty and inside the buffer, and pos moving forward.
        if (frameLength <= headerBytes || pos + frameLength > size) {
            fprintf(stderr, "consumer: bad frame length at byte %ld\n", pos);
            return 1;
        }
        header.samplingFrequencyIndex = (h[2] >> 2) & 15;
        header.channelConfig = ((h[2] & 1) << 2) | (h[3] >> 6);
        header.frameLength = (int32_t)(frameLength - headerBytes);
        setup.frameLost = 0;
        aacd_decode_frame(&setup, &report, pcm, h + headerBytes, NULL);
        /* The output of a call is the previous block's: the first is dropped. */
        if (frames++ > 0) writePcm(out, pcm, &report);
        pos += frameLength;
    }
    /* The last block comes out of one more call, flagged lost. */
    setup.frameLost = 1;
    aacd_decode_frame(&setup, &report, pcm, stream, NULL);
    // N frames take N + 1 calls and yield N written blocks.
    if (frames > 0) writePcm(out, pcm, &report);
    fclose(out);
    printf("%d frames\n", frames);
    return frames > 0 ? 0 : 1;
}
