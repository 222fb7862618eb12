// SPDX-License-Identifier: BSD-2-Clause
/* The public header used from C: records, constants and entry points. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "aacd.h"

// Runs the decoder once through its C interface: query the memory, supply it, initialise, attach a
// header, decode one block. A failed CHECK prints and counts here but does not stop the run, so
// later checks still execute and may fail as a consequence.
static int failures = 0;
#define CHECK(c)                                                   \
    do {                                                           \
        if (!(c)) {                                                \
            fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #c); \
            ++failures;                                            \
        }                                                          \
    } while (0)

int main(void) {
    AACD_Setup setup;
    AACD_StreamHeader header;
    AACD_FrameReport report;
    void *chunks[5];
    int32_t output[6 * 1024];
    const uint8_t block[8] = {0xE0, 0, 0, 0, 0, 0, 0, 0}; /* END */
    int r;

    memset(&setup, 0, sizeof setup);
    memset(&header, 0, sizeof header);
    CHECK(aacd_query_dec_mem(NULL) == AACD_ERR_NULL_SETUP);
    CHECK(aacd_query_dec_mem(&setup) == AACD_OK);
    CHECK(setup.numMemRows == 8);
    // Only the first five of the eight rows reported get memory here.
    for (r = 0; r < 5; ++r) {
        chunks[r] = malloc((size_t)setup.memTable[r].size);
        setup.memTable[r].base = chunks[r];
    }
    setup.pcmBits = 16;
    CHECK(aacd_decoder_init(&setup) == AACD_OK);
    header.samplingFrequencyIndex = 3;
    header.channelConfig = 2;
    setup.header = &header;
    CHECK(aacd_decode_frame(&setup, &report, output, block, NULL) == AACD_OK);
    // 0xE0 is the 3-bit END element 111 followed by five bits of alignment, so one byte is
    // consumed.
    CHECK(report.consumedBits == 8);
    CHECK(report.sampleRate == 48000);
    CHECK(report.frameCount == 1);
    CHECK(*setup.frameCounter == 1);
    // Only the input pointer differs from the successful call, so the error must come from it.
    CHECK(aacd_decode_frame(&setup, &report, output, NULL, NULL) == AACD_ERR_NULL_ARGUMENT);
    CHECK(strlen(aacd_decode_versionInfo()) == 75);
    for (r = 0; r < 5; ++r) free(chunks[r]);
    // The whole program counts as one test, however many checks failed.
    printf("%d passed, %d failed\n", failures ? 0 : 1, failures ? 1 : 0);
    return failures ? 1 : 0;
}
