// SPDX-License-Identifier: BSD-2-Clause
// aacdec's decoding loop as a library for the tool and the tests: reads the
// stream through its demuxer (ADTS, ADIF, LOAS/LATM, MP4, MPEG-TS), drives the
// decoder one raw_data_block per call and collects sample-aligned PCM.
#ifndef AACD_HOST_DECODE_SESSION_H
#define AACD_HOST_DECODE_SESSION_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "aacd.h"
#include "host/input/byte_source.h"
#include "host/frame_ranges.h"

namespace host {

struct DecodeResult;
class InputReader;
struct AccessUnit;
struct InputReport;
struct InputStart;

// Receives each output frame: `sampleFrames` (1024, or 2048 with SBR; fewer
// where an MP4 edit list cuts a frame) interleaved sample frames of result.channels channels
// in decoder order, in the format of result.segments.back(). Returning false stops the decoding with an error.
using FrameSink = std::function<bool(const int32_t *pcm, size_t sampleFrames, const DecodeResult &result)>;

struct DecodeOptions {
    int bits = 16;                      // 16 or 24
    FrameRanges dropFrames;             // frame numbers (0-based) to flag as lost
    double lossRate = 0.0;              // probability of flagging a frame lost
    uint32_t seed = 1;                  // seed of the loss generator
    FrameSink sink;                     // if set, frames go here and `pcm` stays empty
    bool split = false;                 // a format change starts a new segment instead of ending the output
    unsigned splitMax = 100;            // with `split`: the most segments; one more format ends the output with an error
    bool downmix = false;               // frames of more than two channels mixed down to stereo (host/downmix.h)
    bool crcCheck = false;              // ADTS CRC words checked, a block that fails concealed (host/input/adts_crc.h)
    unsigned track = 0;                 // the audio track of a container (1-based, as --info lists them); 0: the first AAC one
    bool coreOnly = false;              // HE-AAC: only the AAC core, at its own rate, without SBR and PS
    int32_t sbrCpuPath = -1;            // kernel path of the SBR decoder (decoder/cpu_paths.h), -1: the fastest
};

// A stretch of output in one format (sampling rate and channels).
struct OutputSegment {
    int sampleRate = 0;
    std::vector<int> channelIndices;    // decoder channel indices, ascending
    uint32_t frames = 0;                // output frames
    uint64_t inputOffset = 0;           // input byte of its first frame
    uint32_t frameSamples = 1024;       // samples per channel of each output frame (2048 with SBR)
};

struct DecodeResult {
    bool ok = false;
    std::string error;                  // one line naming the problem and the byte offset
    int sampleRate = 0;                 // of the current (last) segment
    int channels = 0;
    uint32_t frames = 0;                // raw_data_blocks decoded
    uint32_t badFrames = 0;             // frames the library reported as damaged
    uint32_t concealedFrames = 0;       // frames flagged lost by the options
    std::vector<int32_t> pcm;           // interleaved, library channel order (C, L, R, Ls, Rs, LFE; absent ones left out), frames x 1024 (SBR: 2048) per channel

    std::string container;              // name of the input's demuxer: "adts", "adif", "mp4", "ts", "loas"
    uint32_t lostFrames = 0;            // frames the container lost (TS packet loss, damaged LATM): concealed
    uint32_t containerDamage = 0;       // places where the container lost or cut data
    bool sbr = false;                   // decoded with SBR, at twice the core's rate (HE-AAC)
    bool ps = false;                    // and with parametric stereo (HE-AAC v2): a mono core output as stereo
    bool sbrFound = false;              // the stream signals or carries SBR (even when decoded without it)
    int coreSampleRate = 0;             // of the AAC core (with SBR half of sampleRate)
    bool adif = false;                  // ADIF stream
    bool mp4 = false;                   // the AAC track of an MP4/M4A/MOV file
    uint64_t sampleFrames = 0;          // sample frames handed out (MP4: as the edit list presents them)
    std::vector<int> channelIndices;    // decoder channel indices of the output channels, ascending
    std::vector<OutputSegment> segments; // one per output format (several only with `split`)
    uint32_t outputFrames = 0;          // frames handed to the sink or `pcm`
    uint64_t inputPosition = 0;         // input byte of the last output frame
    uint32_t silencedFrames = 0;        // frames written as silence (abandoned calls, no channels, format glitches)
    uint32_t formatGlitches = 0;        // single frames whose format matched neither neighbour
    uint32_t repairedFrames = 0;        // ADTS frames whose block positions contradicted the frame: blocks located by decoding
    uint32_t damagedHeaders = 0;        // frames flagged lost because their ADTS header was unusable
    bool crcChecked = false;            // the options asked for CRC checking
    uint32_t crcFrames = 0;             // ADTS frames whose CRC words were checked
    uint32_t crcFailedBlocks = 0;       // blocks flagged lost because a CRC word covering them failed
    uint32_t crcFailedHeaders = 0;      // frames of several blocks whose header CRC failed (all their blocks lost)
    AACD_Mixdown matrixMixdown{};       // of the stream's program configuration, if it has one (for the downmix)
    size_t skippedBytes = 0;            // garbage skipped between ADTS frames
    size_t streamBytes = 0;             // bytes of the input read
    std::vector<std::string> warnings;
};

// Decodes a whole stream held in memory.
DecodeResult decodeStream(const std::vector<uint8_t> &stream, const DecodeOptions &options);
// Decodes a stream of any format the demuxers read, through `source` (a file
// or a pipe, in bounded memory, or a buffer).
DecodeResult decodeSource(ByteSource &source, const DecodeOptions &options);
// Decodes the access units `reader` hands out, for a caller that splits the
// input itself (units fed one at a time, each may be flagged lost); `start`
// is what a demuxer's open would have found.
DecodeResult decodeUnits(InputReader &reader, const InputStart &start, const DecodeOptions &options);

// The decoding loop for a caller that hands it access units as they come
// (its own demuxing, pushed one at a time) instead of a reader it pulls them
// from: each unit is decoded when it is given, its frames to options.sink.
class UnitLoop {
public:
    // `start`: what a demuxer's open would have found.
    UnitLoop(const InputStart &start, const DecodeOptions &options);
    ~UnitLoop();
    UnitLoop(const UnitLoop &) = delete;
    UnitLoop &operator=(const UnitLoop &) = delete;

    // Decodes one unit; false once the loop has stopped (finish() tells why).
    bool decode(const AccessUnit &unit);
    // False once the loop has stopped, also when it could not start.
    bool running() const;
    // The library's status of the last unit: 0, or that of a damaged unit (concealed).
    int status() const;
    // Ends the input: the frame the decoder still holds comes out, then the
    // result; `report` holds the caller's counts (InputReader::finish's).
    DecodeResult finish(const InputReport &report);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The decoder entry points the loop calls, each handed `context` first: the
// library's by default, the library pinned to a kernel path, or a scripted
// stand-in in tests of the loop itself.
struct DecoderApi {
    int (*query)(void *context, AACD_Setup *);
    int (*init)(void *context, AACD_Setup *);
    int (*decode)(void *context, AACD_Setup *, AACD_FrameReport *, int32_t *, const uint8_t *, void *);
    void *context = nullptr;
};
const DecoderApi &libraryDecoder();

// The library with every decoder it initialises pinned to one kernel path
// (decoder/cpu_paths.h); initialisation fails with kPathRefused where the
// build or the CPU lacks the path. Must outlive the decoding.
struct PinnedDecoder {
    int32_t path;
    DecoderApi api();
};
constexpr int kPathRefused = -1;

DecodeResult decodeStream(const std::vector<uint8_t> &stream, const DecodeOptions &options, const DecoderApi &api);
DecodeResult decodeSource(ByteSource &source, const DecodeOptions &options, const DecoderApi &api);

} // namespace host

#endif
