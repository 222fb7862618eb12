// SPDX-License-Identifier: BSD-2-Clause
// aacddec: AAC LC and HE-AAC (SBR and parametric stereo, found as aacdec
// finds them: see host/he_aac_core.h; the output then at twice the core's
// rate, 2048 samples per frame). The library outputs each frame one call late; the element keeps
// every input frame queued in the base class until the audio of all the
// frames it brought in has come out, so that each output is stamped from the
// input frame it belongs to and GstAudioDecoder's sample counting gives exact
// timestamps and durations. A drain (EOS) makes the extra call, flagged lost,
// that brings out the last frame.
#include "gst/aacd_dec.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <exception>
#include <string>
#include <vector>

#include "gst/output_format.h"
#include "host/input/adif.h"
#include "host/input/adts.h"
#include "host/input/adts_blocks.h"
#include "host/input/adts_crc.h"
#include "host/input/audio_config.h"
#include "host/decoder_instance.h"
#include "host/he_aac_core.h"

GST_DEBUG_CATEGORY_STATIC(aacd_dec_debug);
#define GST_CAT_DEFAULT aacd_dec_debug

namespace {

constexpr size_t kMaxChannels = 6;
constexpr size_t kPadBytes = 8;        // zero bytes after every block (the decoder may read 4)
// Largest raw_data_block: 6144 bits per channel.
constexpr size_t kMaxBlockBytes = 6144 / 8 * kMaxChannels;
// A DISCONT whose timestamps show at most this many missing frames is packet
// loss that concealment bridges; a longer jump starts the stream afresh.
constexpr uint64_t kMaxBridgedFrames = 64;
// Consecutive damaged frames before the pipeline stops (about half a second
// at 48 kHz); fewer are concealed and logged as warnings.
constexpr int kDefaultMaxErrors = 25;
constexpr int kDefaultPcmBits = 16;

enum class InputFormat { Raw, Adts, Adif };

// One input frame queued in the base class: how many decoder frames it
// brought in and how many of their outputs have gone out.
struct QueuedInput {
    uint32_t frames = 0;
    uint32_t emitted = 0;
    bool closed = false;  // handle_frame is done with it: no more frames join
};

} // namespace

// Decoder state of one element, alive between start and stop.
struct AacdStream {
    host::HeAacCore decoder{host::libraryDecoder()};
    InputFormat format = InputFormat::Adts;
    host::AudioSpecificConfig asc;     // raw input: the header record points into it
    AACD_StreamHeader rawHeader{};
    host::AdifHeader adif;
    bool adifHeaderRead = false;
    std::vector<uint8_t> adifData;     // ADIF bytes not yet decoded
    int pcmBits = kDefaultPcmBits;
    bool crcCheck = false;

    std::deque<QueuedInput> queue;
    uint32_t callsSinceReset = 0;      // 0: the decoder holds no frame
    uint32_t lostBefore = 0;           // frames lost ahead of the next buffer (DISCONT gap)
    uint32_t badRun = 0;               // damaged frames in a row
    GstClockTime expectedPts = GST_CLOCK_TIME_NONE;  // where the next buffer should start
    bool haveFormat = false;
    aacdgst::OutputFormat out;
    std::vector<int32_t> silence;
    bool held = false;                 // a frame of another format waits for the next
    aacdgst::OutputFormat heldFormat;
    std::vector<int32_t> heldSamples;
    std::vector<uint8_t> block;
    std::vector<uint8_t> packed;
};

struct _GstAacdDec {
    GstAudioDecoder parent;
    AacdStream *stream;
    int pcmBits;              // property; takes effect at the next start or flush
    gboolean crcCheck;        // property: ADTS CRC words checked; also from the next start or flush
    guint64 badFrames;        // frames the library or the framing found damaged
    guint64 lostFrames;       // frames signalled missing upstream and concealed
};

G_DEFINE_TYPE(GstAacdDec, gst_aacd_dec, GST_TYPE_AUDIO_DECODER)

enum { PROP_0, PROP_PCM_BITS, PROP_CRC_CHECK, PROP_BAD_FRAMES, PROP_LOST_FRAMES };

// Only what the library decodes: AAC LC of up to six channels, also as the
// core of HE-AAC (v1 and v2; demuxers often call those "lc" too). Caps that
// name another profile (Main, LTP, SSR) or more channels are left to other
// decoders; caps that do not say are taken (the sink pad accepts caps that
// intersect these), and the stream decides. ADIF carries no profile limit:
// aacparse names every ADIF stream "main".
static GstStaticPadTemplate sink_template =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS,
                            GST_STATIC_CAPS("audio/mpeg, mpegversion = (int) { 2, 4 }, "
                                            "stream-format = (string) { raw, adts }, "
                                            "profile = (string) { lc, he-aac, he-aac-v2 }, channels = (int) [ 1, 6 ]; "
                                            "audio/mpeg, mpegversion = (int) { 2, 4 }, "
                                            "stream-format = (string) adif, channels = (int) [ 1, 6 ]"));

static GstStaticPadTemplate src_template =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS,
                            GST_STATIC_CAPS("audio/x-raw, format = (string) { S16LE, S32LE }, "
                                            "layout = (string) interleaved, rate = (int) [ 8000, 96000 ], "
                                            "channels = (int) [ 1, 6 ]"));

namespace {

bool openDecoder(GstAacdDec *self) {
    AacdStream &s = *self->stream;
    std::string error;
    GST_OBJECT_LOCK(self);
    s.pcmBits = self->pcmBits;
    s.crcCheck = self->crcCheck;
    GST_OBJECT_UNLOCK(self);
    // Raw AAC: SBR as its codec_data signals it; else found from the frames.
    const bool raw = s.format == InputFormat::Raw;
    if (!s.decoder.open(s.pcmBits, false, raw && s.asc.sbrSignalled, raw && s.asc.psSignalled, 0, -1, error)) {
        GST_ELEMENT_ERROR(self, LIBRARY, INIT, (NULL), ("%s", error.c_str()));
        return false;
    }
    s.callsSinceReset = 0;
    s.lostBefore = 0;
    s.expectedPts = GST_CLOCK_TIME_NONE;
    s.adifData.clear();
    s.adifHeaderRead = false;
    s.held = false;
    return true;
}

GParamSpec *counterSpecs[PROP_LOST_FRAMES + 1];

// Adds to a counter property and notifies it (gst-launch-1.0 -v prints it).
void addTo(GstAacdDec *self, guint64 &counter, guint64 n, int property) {
    if (n == 0) return;
    GST_OBJECT_LOCK(self);
    counter += n;
    GST_OBJECT_UNLOCK(self);
    g_object_notify_by_pspec(G_OBJECT(self), counterSpecs[property]);
}

// A damaged frame is concealed and logged as a decoding glitch. The base
// class forgets its error count whenever a frame is finished with output,
// and every concealed frame has output, so the element counts the run of
// damaged frames itself: more than max-errors in a row stop the pipeline.
GstFlowReturn countBadFrame(GstAacdDec *self, int status, const char *what) {
    addTo(self, self->badFrames, 1, PROP_BAD_FRAMES);
    AacdStream &s = *self->stream;
    ++s.badRun;
    GstFlowReturn ret = GST_FLOW_OK;
    GST_AUDIO_DECODER_ERROR(self, 1, STREAM, DECODE, ("damaged frame concealed"), ("%s (status %d)", what, status),
                            ret);
    const int maxErrors = gst_audio_decoder_get_max_errors(GST_AUDIO_DECODER(self));
    if (ret == GST_FLOW_OK && maxErrors >= 0 && s.badRun > static_cast<uint32_t>(maxErrors)) {
        GST_ELEMENT_ERROR(self, STREAM, DECODE, ("too many damaged frames"),
                          ("%u damaged frames in a row (max-errors %d); last: %s (status %d)", s.badRun, maxErrors,
                           what, status));
        ret = GST_FLOW_ERROR;
    }
    return ret;
}

// Finishes queued input frames from the oldest while all their output is out.
GstFlowReturn finishCompleted(GstAacdDec *self) {
    AacdStream &s = *self->stream;
    GstAudioDecoder *dec = GST_AUDIO_DECODER(self);
    GstFlowReturn ret = GST_FLOW_OK;
    while (!s.queue.empty() && s.queue.front().closed && s.queue.front().emitted == s.queue.front().frames) {
        s.queue.pop_front();
        const GstFlowReturn r = gst_audio_decoder_finish_subframe(dec, NULL);
        if (ret == GST_FLOW_OK) ret = r;
    }
    return ret;
}

// Pushes one frame, `samples` in format `f` or silence in the current format
// (samples null), to the oldest queued input frame still waiting for one.
GstFlowReturn push(GstAacdDec *self, const aacdgst::OutputFormat &f, const int32_t *samples) {
    AacdStream &s = *self->stream;
    GstAudioDecoder *dec = GST_AUDIO_DECODER(self);
    auto owner = std::find_if(s.queue.begin(), s.queue.end(),
                              [](const QueuedInput &q) { return q.emitted < q.frames; });
    if (owner == s.queue.end()) return GST_FLOW_OK;  // after a flush: nobody waits for it
    ++owner->emitted;
    if (samples == nullptr && !s.haveFormat) return finishCompleted(self);  // no format to fill yet
    if (samples != nullptr && (!s.haveFormat || !(f == s.out))) {
        GstAudioInfo info;
        aacdgst::describe(f, info);
        if (!gst_audio_decoder_set_output_format(dec, &info)) return GST_FLOW_NOT_NEGOTIATED;
        const GstClockTime frame = gst_util_uint64_scale_int(static_cast<int>(f.frameSamples), GST_SECOND, f.sampleRate);
        gst_audio_decoder_set_latency(dec, frame, frame);
        s.out = f;
        s.haveFormat = true;
    }
    if (samples == nullptr) {
        s.silence.assign(s.out.frameSamples * static_cast<size_t>(s.out.channels()), 0);
        samples = s.silence.data();
    }
    aacdgst::packSamples(s.out, samples, s.out.frameSamples, s.packed);
    GstBuffer *buf = gst_audio_decoder_allocate_output_buffer(dec, s.packed.size());
    gst_buffer_fill(buf, 0, s.packed.data(), s.packed.size());
    const GstFlowReturn ret = gst_audio_decoder_finish_subframe(dec, buf);
    const GstFlowReturn done = finishCompleted(self);
    return ret != GST_FLOW_OK ? ret : done;
}

// A frame held back because its format differs from the current one goes
// out as a change of format.
GstFlowReturn releaseHeld(GstAacdDec *self) {
    AacdStream &s = *self->stream;
    if (!s.held) return GST_FLOW_OK;
    s.held = false;
    return push(self, s.heldFormat, s.heldSamples.data());
}

// One output frame: `channels` interleaved channels of `frameSamples`
// decoder samples, or nothing (0: e.g. an abandoned call) for silence. As in
// aacdec, a frame whose format differs from the current one waits for the
// next: a single odd frame between two of the same format is damage and
// becomes silence, otherwise the format changes.
GstFlowReturn emit(GstAacdDec *self, int channels, uint32_t presentMask, int sampleRate, const int32_t *samples,
                   size_t frameSamples) {
    AacdStream &s = *self->stream;
    const int present = __builtin_popcount(presentMask);
    if (channels > 0 && (present != channels || sampleRate <= 0)) {
        GST_WARNING_OBJECT(self, "frame of %d channels with %d channel entries present: silence", channels, present);
        channels = 0;
    }
    aacdgst::OutputFormat f;
    if (channels > 0) {
        f = aacdgst::outputFormatOf(sampleRate, s.pcmBits, presentMask);
        f.frameSamples = frameSamples;
    }
    GstFlowReturn ret = GST_FLOW_OK;
    if (s.held && channels > 0 && f == s.out) {
        s.held = false;
        GST_WARNING_OBJECT(self, "one frame with other channels or rate between two alike: silence");
        ret = push(self, s.out, nullptr);
    } else {
        ret = releaseHeld(self);
    }
    if (ret != GST_FLOW_OK) return ret;
    if (channels == 0) return push(self, s.out, nullptr);
    if (!s.haveFormat || f == s.out) return push(self, f, samples);
    s.held = true;
    s.heldFormat = f;
    s.heldSamples.assign(samples, samples + f.frameSamples * f.channelIndices.size());
    return GST_FLOW_OK;
}

// One decoder call. `input` is a padded block or nullptr for a lost frame;
// `joins` says whether the call brings a new frame into the current input
// frame (false only for the drain call, whose frame is nobody's). The call
// completes no frame (the first of a run, or while SBR is looked for), one,
// or the frames held until SBR was decided.
GstFlowReturn decodeCall(GstAacdDec *self, const uint8_t *input, bool joins) {
    AacdStream &s = *self->stream;
    static const uint8_t kNothing[kPadBytes] = {};
    if (joins && !s.queue.empty()) ++s.queue.back().frames;
    const int status = joins ? s.decoder.decode(input ? input : kNothing, input == nullptr, 0, 0) : s.decoder.finish(0, 0);
    ++s.callsSinceReset;
    GstFlowReturn ret = GST_FLOW_OK;
    if (status != AACD_OK && input != nullptr) {
        ret = countBadFrame(self, status, "the decoder rejected the frame");
    } else if (input != nullptr) {
        s.badRun = 0;
    }
    for (const std::string &w : s.decoder.takeWarnings()) GST_ELEMENT_WARNING(self, STREAM, DECODE, (NULL), ("%s", w.c_str()));
    if (!s.decoder.error().empty()) {
        GST_ELEMENT_ERROR(self, LIBRARY, FAILED, (NULL), ("%s", s.decoder.error().c_str()));
        return GST_FLOW_ERROR;
    }
    for (const host::CoreOutput &o : s.decoder.outputs()) {
        const GstFlowReturn r = o.silent ? emit(self, 0, 0, 0, nullptr, 0)
                                         : emit(self, o.format.numChannels, o.format.presentMask, o.format.sampleRate,
                                                o.samples, o.format.frameSamples);
        if (ret == GST_FLOW_OK) ret = r;
    }
    return ret;
}

const uint8_t *padded(AacdStream &s, const uint8_t *data, size_t size) {
    s.block.assign(size + kPadBytes, 0);
    if (size > 0) std::memcpy(s.block.data(), data, size);
    return s.block.data();
}

GstFlowReturn lostCalls(GstAacdDec *self, uint32_t count) {
    GstFlowReturn ret = GST_FLOW_OK;
    for (uint32_t i = 0; i < count && ret == GST_FLOW_OK; ++i) ret = decodeCall(self, nullptr, true);
    return ret;
}

GstFlowReturn decodeRaw(GstAacdDec *self, const uint8_t *data, size_t size) {
    AacdStream &s = *self->stream;
    s.decoder.header() = s.rawHeader;
    s.decoder.header().frameLength = static_cast<int32_t>(size);
    return decodeCall(self, padded(s, data, size), true);
}

// The raw_data_blocks of the ADTS frame(s) in one buffer, with the header
// record each one needs; a frame whose header the decoder cannot use, and
// with crc-check a block that a failed CRC word covers, is decoded as lost
// and counted as damaged.
GstFlowReturn decodeAdts(GstAacdDec *self, const uint8_t *data, size_t size) {
    AacdStream &s = *self->stream;
    const host::AdtsStream adts = host::parseAdtsStream(data, size);
    if (adts.frames.empty()) {
        const GstFlowReturn ret = countBadFrame(self, 0, "no ADTS frame in the buffer");
        return ret != GST_FLOW_OK ? ret : decodeCall(self, nullptr, true);
    }
    // Bytes outside whole frames mean the buffers are not framed as ADTS
    // frames; what they held cannot be decoded and counts as damage.
    GstFlowReturn ret = GST_FLOW_OK;
    if (adts.truncated || adts.skippedBytes > 0) ret = countBadFrame(self, 0, "bytes outside whole ADTS frames");
    if (ret != GST_FLOW_OK) return ret;
    for (const host::AdtsFrame &f : adts.frames) {
        const bool damaged = !host::adtsHeaderDecodable(f.header);
        const bool checked = s.crcCheck && !f.header.protectionAbsent;
        const host::AdtsCrcVerdict crc = checked ? host::checkAdtsCrc(data + f.offset, f) : host::AdtsCrcVerdict{};
        host::AdtsBlockWalk walk(f);
        for (size_t i = 0; i < f.blocks.size(); ++i) {
            const host::AdtsBlock &b = f.blocks[i];
            const host::ByteSpan span = walk.span(b);
            s.decoder.header() = host::adtsStreamHeader(f.header, span.size());
            const bool crcFailed = checked && !crc.blockOk[i];
            if (damaged || !walk.located() || crcFailed) {
                const char *why = damaged ? "ADTS header not AAC LC" : crcFailed ? "ADTS CRC mismatch" : "ADTS block not located";
                ret = countBadFrame(self, 0, why);
                if (ret == GST_FLOW_OK) ret = decodeCall(self, nullptr, true);
            } else {
                ret = decodeCall(self, padded(s, data + span.begin, span.size()), true);
                walk.decoded(b, span, static_cast<size_t>(std::max(s.decoder.report().consumedBits, 0)) / 8);
            }
            if (ret != GST_FLOW_OK) return ret;
        }
    }
    return ret;
}

// ADIF: one header, then raw_data_blocks back to back with no length. A block
// is decoded once enough bytes for the largest block are buffered (or at the
// end of the stream); the decoder's consumed bits locate the next one.
GstFlowReturn decodeAdif(GstAacdDec *self, const uint8_t *data, size_t size, bool atEnd) {
    AacdStream &s = *self->stream;
    s.adifData.insert(s.adifData.end(), data, data + size);
    if (!s.adifHeaderRead) {
        std::string error;
        if (!host::parseAdifHeader(s.adifData.data(), s.adifData.size(), s.adif, error)) {
            if (!atEnd && s.adifData.size() < kMaxBlockBytes) return GST_FLOW_OK;  // header may be incomplete
            GST_ELEMENT_ERROR(self, STREAM, DECODE, (NULL), ("%s", error.c_str()));
            return GST_FLOW_ERROR;
        }
        s.adifHeaderRead = true;
        s.adifData.erase(s.adifData.begin(), s.adifData.begin() + static_cast<std::ptrdiff_t>(s.adif.headerBytes));
    }
    GstFlowReturn ret = GST_FLOW_OK;
    size_t pos = 0;
    while (ret == GST_FLOW_OK && pos < s.adifData.size() && (atEnd || s.adifData.size() - pos >= kMaxBlockBytes)) {
        AACD_StreamHeader &h = s.decoder.header();
        h = AACD_StreamHeader{};
        h.numProgramConfigs = static_cast<int32_t>(s.adif.programConfigs.size());
        h.programConfigs = s.adif.programConfigs.data();
        // No block is longer than kMaxBlockBytes: copying only that much keeps
        // one large buffer linear in its size.
        const size_t avail = std::min(s.adifData.size() - pos, kMaxBlockBytes);
        h.frameLength = static_cast<int32_t>(avail);
        ret = decodeCall(self, padded(s, s.adifData.data() + pos, avail), true);
        const size_t used = static_cast<size_t>(std::max(s.decoder.report().consumedBits, 0)) / 8;
        if (used == 0 || used > avail) {
            GST_ELEMENT_ERROR(self, STREAM, DECODE, (NULL),
                              ("cannot locate the next ADIF raw data block (the decoder consumed nothing)"));
            return GST_FLOW_ERROR;
        }
        pos += used;
    }
    s.adifData.erase(s.adifData.begin(), s.adifData.begin() + static_cast<std::ptrdiff_t>(pos));
    return ret;
}

// Brings out the frame still inside the decoder and starts afresh.
GstFlowReturn drain(GstAacdDec *self) {
    AacdStream &s = *self->stream;
    GstFlowReturn ret = GST_FLOW_OK;
    if (s.format == InputFormat::Adif && !s.adifData.empty()) {
        // The last blocks belong to the newest input frame still queued.
        if (!s.queue.empty()) s.queue.back().closed = false;
        ret = decodeAdif(self, nullptr, 0, true);
    }
    if (ret == GST_FLOW_OK && s.callsSinceReset > 0) ret = decodeCall(self, nullptr, false);
    if (ret == GST_FLOW_OK) ret = releaseHeld(self);
    for (QueuedInput &q : s.queue) {
        q.closed = true;
        q.emitted = q.frames;
    }
    const GstFlowReturn done = finishCompleted(self);
    if (!openDecoder(self)) return GST_FLOW_ERROR;
    return ret != GST_FLOW_OK ? ret : done;
}

// Frames the timestamps show missing before a DISCONT buffer: 0 when it
// follows on from the data before (e.g. after a GAP event that covered the
// loss), -1 when it is no packet loss concealment can bridge (no timestamps,
// a jump back, or a longer jump forward).
int64_t framesLostBefore(const AacdStream &s, GstBuffer *buf) {
    const GstClockTime pts = GST_BUFFER_PTS(buf);
    if (!s.haveFormat || !GST_CLOCK_TIME_IS_VALID(pts) || !GST_CLOCK_TIME_IS_VALID(s.expectedPts)) return -1;
    const GstClockTime halfFrame =
        gst_util_uint64_scale_int(static_cast<int>(s.out.frameSamples / 2), GST_SECOND, s.out.sampleRate);
    if (pts + halfFrame < s.expectedPts) return -1;
    const guint64 lost = pts <= s.expectedPts ? 0
                         : gst_util_uint64_scale_round(pts - s.expectedPts, s.out.sampleRate, GST_SECOND * s.out.frameSamples);
    return lost <= kMaxBridgedFrames ? static_cast<int64_t>(lost) : -1;
}

// Runs before the base class sees a buffer or event. GstAudioDecoder drains
// and restarts at every DISCONT; where the timestamps show that at most a few
// frames are missing, the element takes the flag off and conceals those
// frames instead, so that the output stays continuous and is interpolated
// across the loss. GAP events move the expected timestamp on (the base class
// hands their span over for concealment).
GstPadProbeReturn sinkProbe(GstPad *, GstPadProbeInfo *info, gpointer user) {
    GstAacdDec *self = GST_AACD_DEC(user);
    AacdStream *s = self->stream;
    if (s == nullptr) return GST_PAD_PROBE_OK;
    if (info->type & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
        GstEvent *event = GST_PAD_PROBE_INFO_EVENT(info);
        if (GST_EVENT_TYPE(event) == GST_EVENT_GAP) {
            GstClockTime ts, duration;
            gst_event_parse_gap(event, &ts, &duration);
            if (GST_CLOCK_TIME_IS_VALID(ts) && GST_CLOCK_TIME_IS_VALID(duration)) s->expectedPts = ts + duration;
        }
        return GST_PAD_PROBE_OK;
    }
    GstBuffer *buf = GST_PAD_PROBE_INFO_BUFFER(info);
    if (buf == nullptr) return GST_PAD_PROBE_OK;
    if (GST_BUFFER_FLAG_IS_SET(buf, GST_BUFFER_FLAG_DISCONT) && s->callsSinceReset > 0) {
        const int64_t lost = framesLostBefore(*s, buf);
        if (lost >= 0) {
            GST_DEBUG_OBJECT(self, "DISCONT after %" G_GINT64_FORMAT " lost frame(s): concealed", lost);
            s->lostBefore += static_cast<uint32_t>(lost);
            buf = gst_buffer_make_writable(buf);
            GST_BUFFER_FLAG_UNSET(buf, GST_BUFFER_FLAG_DISCONT);
            GST_PAD_PROBE_INFO_DATA(info) = buf;
        }
    }
    const GstClockTime pts = GST_BUFFER_PTS(buf), duration = GST_BUFFER_DURATION(buf);
    s->expectedPts = GST_CLOCK_TIME_IS_VALID(pts) && GST_CLOCK_TIME_IS_VALID(duration) ? pts + duration
                                                                                      : GST_CLOCK_TIME_NONE;
    return GST_PAD_PROBE_OK;
}

} // namespace

static gboolean gst_aacd_dec_start(GstAudioDecoder *dec) {
    GstAacdDec *self = GST_AACD_DEC(dec);
    GST_OBJECT_LOCK(self);
    self->stream = new AacdStream();
    self->badFrames = 0;
    self->lostFrames = 0;
    GST_OBJECT_UNLOCK(self);
    return openDecoder(self);
}

static gboolean gst_aacd_dec_stop(GstAudioDecoder *dec) {
    GstAacdDec *self = GST_AACD_DEC(dec);
    GST_OBJECT_LOCK(self);
    delete self->stream;
    self->stream = nullptr;
    GST_OBJECT_UNLOCK(self);
    return TRUE;
}

static gboolean setFormat(GstAudioDecoder *dec, GstCaps *caps) {
    GstAacdDec *self = GST_AACD_DEC(dec);
    AacdStream &s = *self->stream;
    // Gaps are concealed by the decoder, not filled with silence by the base
    // class (which forgets this at every stream start).
    gst_audio_decoder_set_plc_aware(dec, TRUE);
    const GstStructure *st = gst_caps_get_structure(caps, 0);
    const char *format = gst_structure_get_string(st, "stream-format");
    gboolean framed = TRUE;
    if (format == nullptr || std::strcmp(format, "adts") == 0) {
        s.format = InputFormat::Adts;
        if (gst_structure_get_boolean(st, "framed", &framed) && !framed) {
            GST_ELEMENT_ERROR(self, STREAM, FORMAT, (NULL),
                              ("ADTS not split into frames: put aacparse before aacddec"));
            return FALSE;
        }
    } else if (std::strcmp(format, "adif") == 0) {
        s.format = InputFormat::Adif;
    } else {
        s.format = InputFormat::Raw;
        const GValue *value = gst_structure_get_value(st, "codec_data");
        if (value == nullptr || !GST_VALUE_HOLDS_BUFFER(value)) {
            GST_ELEMENT_ERROR(self, STREAM, FORMAT, (NULL), ("raw AAC without codec_data"));
            return FALSE;
        }
        GstMapInfo map;
        GstBuffer *config = gst_value_get_buffer(value);
        if (!gst_buffer_map(config, &map, GST_MAP_READ)) return FALSE;
        std::string error;
        const bool ok = host::parseAudioSpecificConfig(map.data, map.size, s.asc, error) &&
                        host::checkDecodable(s.asc, error);
        gst_buffer_unmap(config, &map);
        if (!ok) {
            GST_ELEMENT_ERROR(self, STREAM, FORMAT, (NULL), ("codec_data: %s", error.c_str()));
            return FALSE;
        }
        host::fillStreamHeader(s.asc, s.rawHeader);
        // SBR signalled in codec_data: the decoder starts with it in mind.
        if (s.asc.sbrSignalled && !openDecoder(self)) return FALSE;
    }
    return TRUE;
}

// The stream, not the caps, decides rate and channels (aacparse reads wrong
// ones from ADTS headers with channel_configuration 0), so the sink accepts
// any rate and channel count instead of those downstream would take.
static GstCaps *gst_aacd_dec_getcaps(GstAudioDecoder *dec, GstCaps *filter) {
    GstCaps *caps = gst_pad_get_pad_template_caps(GST_AUDIO_DECODER_SINK_PAD(dec));
    if (filter != nullptr) {
        GstCaps *both = gst_caps_intersect_full(filter, caps, GST_CAPS_INTERSECT_FIRST);
        gst_caps_unref(caps);
        caps = both;
    }
    return caps;
}

// Data in bytes, not in frames with times (filesrc straight into the
// decoder): the base class would drop it with no more than "Internal data
// stream error"; say what is missing instead.
static gboolean gst_aacd_dec_sink_event(GstAudioDecoder *dec, GstEvent *event) {
    if (GST_EVENT_TYPE(event) == GST_EVENT_SEGMENT) {
        const GstSegment *segment = nullptr;
        gst_event_parse_segment(event, &segment);
        if (segment->format != GST_FORMAT_TIME) {
            GST_ELEMENT_ERROR(dec, STREAM, FORMAT, ("aacddec needs AAC split into frames"),
                              ("unframed data (a %s segment): put aacparse before aacddec, or a demuxer "
                               "(qtdemux, tsdemux) for a container",
                               gst_format_get_name(segment->format)));
            gst_event_unref(event);
            return FALSE;
        }
    }
    return GST_AUDIO_DECODER_CLASS(gst_aacd_dec_parent_class)->sink_event(dec, event);
}

static GstFlowReturn handleFrame(GstAudioDecoder *dec, GstBuffer *buffer) {
    GstAacdDec *self = GST_AACD_DEC(dec);
    AacdStream &s = *self->stream;
    if (buffer == nullptr) return drain(self);

    // Frames lost before this buffer belong to the input frame before it,
    // which is still queued (its last output comes with the next call): their
    // concealed output then follows it in time, not this buffer's timestamp.
    const uint32_t lost = s.lostBefore;
    s.lostBefore = 0;
    addTo(self, self->lostFrames, lost, PROP_LOST_FRAMES);
    // An ADIF buffer that held no whole block left its input frame open for
    // the blocks that the bytes after it complete; this buffer takes those.
    if (!s.queue.empty() && !s.queue.back().closed) {
        s.queue.back().closed = true;
        const GstFlowReturn r = finishCompleted(self);
        if (r != GST_FLOW_OK) return r;
    }
    const bool ownsLost = s.queue.empty();  // nothing queued before: this buffer takes them
    if (ownsLost) s.queue.push_back(QueuedInput{});
    GstFlowReturn ret = lostCalls(self, lost);
    if (!ownsLost) s.queue.push_back(QueuedInput{});

    GstMapInfo map;
    if (ret == GST_FLOW_OK && gst_buffer_get_size(buffer) == 0) {
        // A gap the base class hands over for concealment: its duration in frames.
        const GstClockTime duration = GST_BUFFER_DURATION(buffer);
        if (s.haveFormat && GST_CLOCK_TIME_IS_VALID(duration)) {
            const guint64 frames =
                gst_util_uint64_scale_round(duration, s.out.sampleRate, GST_SECOND * s.out.frameSamples);
            const uint32_t bridged = static_cast<uint32_t>(std::min<guint64>(frames, kMaxBridgedFrames));
            addTo(self, self->lostFrames, bridged, PROP_LOST_FRAMES);
            ret = lostCalls(self, bridged);
        }
    } else if (ret == GST_FLOW_OK && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        switch (s.format) {
        case InputFormat::Raw: ret = decodeRaw(self, map.data, map.size); break;
        case InputFormat::Adts: ret = decodeAdts(self, map.data, map.size); break;
        case InputFormat::Adif: ret = decodeAdif(self, map.data, map.size, false); break;
        }
        gst_buffer_unmap(buffer, &map);
    }
    s.queue.back().closed = !(s.format == InputFormat::Adif && s.queue.back().frames == 0);
    const GstFlowReturn done = finishCompleted(self);
    return ret != GST_FLOW_OK ? ret : done;
}

// No exception leaves the element: a failed allocation in the readers ends
// the stream with an error message instead of terminating the application.
static gboolean gst_aacd_dec_set_format(GstAudioDecoder *dec, GstCaps *caps) {
    try {
        return setFormat(dec, caps);
    } catch (const std::exception &e) {
        GST_ELEMENT_ERROR(GST_AACD_DEC(dec), CORE, FAILED, (NULL), ("%s", e.what()));
        return FALSE;
    }
}

static GstFlowReturn gst_aacd_dec_handle_frame(GstAudioDecoder *dec, GstBuffer *buffer) {
    try {
        return handleFrame(dec, buffer);
    } catch (const std::exception &e) {
        GST_ELEMENT_ERROR(GST_AACD_DEC(dec), CORE, FAILED, (NULL), ("%s", e.what()));
        return GST_FLOW_ERROR;
    }
}

static void gst_aacd_dec_flush(GstAudioDecoder *dec, gboolean hard) {
    GstAacdDec *self = GST_AACD_DEC(dec);
    GST_DEBUG_OBJECT(self, "flush (hard %d): decoder restarts", hard);
    self->stream->queue.clear();
    openDecoder(self);
}

static void gst_aacd_dec_set_property(GObject *object, guint id, const GValue *value, GParamSpec *pspec) {
    GstAacdDec *self = GST_AACD_DEC(object);
    switch (id) {
    case PROP_PCM_BITS: {
        const int bits = g_value_get_int(value);
        if (bits != 16 && bits != 24) {
            GST_WARNING_OBJECT(self, "pcm-bits %d ignored: 16 or 24", bits);
            break;
        }
        GST_OBJECT_LOCK(self);
        self->pcmBits = bits;
        GST_OBJECT_UNLOCK(self);
        break;
    }
    case PROP_CRC_CHECK:
        GST_OBJECT_LOCK(self);
        self->crcCheck = g_value_get_boolean(value);
        GST_OBJECT_UNLOCK(self);
        break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec); break;
    }
}

static void gst_aacd_dec_get_property(GObject *object, guint id, GValue *value, GParamSpec *pspec) {
    GstAacdDec *self = GST_AACD_DEC(object);
    GST_OBJECT_LOCK(self);
    switch (id) {
    case PROP_PCM_BITS: g_value_set_int(value, self->pcmBits); break;
    case PROP_CRC_CHECK: g_value_set_boolean(value, self->crcCheck); break;
    case PROP_BAD_FRAMES: g_value_set_uint64(value, self->badFrames); break;
    case PROP_LOST_FRAMES: g_value_set_uint64(value, self->lostFrames); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec); break;
    }
    GST_OBJECT_UNLOCK(self);
}

static void gst_aacd_dec_class_init(GstAacdDecClass *klass) {
    GObjectClass *object = G_OBJECT_CLASS(klass);
    GstElementClass *element = GST_ELEMENT_CLASS(klass);
    GstAudioDecoderClass *base = GST_AUDIO_DECODER_CLASS(klass);
    object->set_property = gst_aacd_dec_set_property;
    object->get_property = gst_aacd_dec_get_property;
    const GParamFlags rw = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
    const GParamFlags ro = static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS);
    g_object_class_install_property(
        object, PROP_PCM_BITS,
        g_param_spec_int("pcm-bits", "PCM bits",
                         "Significant bits per output sample: 16 (S16LE) or 24 (S32LE, low 8 bits zero); "
                         "takes effect at the next start or flush",
                         16, 24, kDefaultPcmBits, rw));
    g_object_class_install_property(
        object, PROP_CRC_CHECK,
        g_param_spec_boolean("crc-check", "CRC check",
                             "Check the CRC words of ADTS frames that carry them and conceal each block that fails, "
                             "as aacdec --crc-check (off: the words are skipped); takes effect at the next start or "
                             "flush",
                             FALSE, rw));
    counterSpecs[PROP_BAD_FRAMES] =
        g_param_spec_uint64("bad-frames", "Bad frames", "Damaged frames concealed so far", 0, G_MAXUINT64, 0, ro);
    counterSpecs[PROP_LOST_FRAMES] =
        g_param_spec_uint64("lost-frames", "Lost frames",
                            "Frames signalled missing upstream (DISCONT gap or GAP event) and concealed so far", 0,
                            G_MAXUINT64, 0, ro);
    g_object_class_install_property(object, PROP_BAD_FRAMES, counterSpecs[PROP_BAD_FRAMES]);
    g_object_class_install_property(object, PROP_LOST_FRAMES, counterSpecs[PROP_LOST_FRAMES]);

    gst_element_class_add_static_pad_template(element, &sink_template);
    gst_element_class_add_static_pad_template(element, &src_template);
    gst_element_class_set_static_metadata(element, "AAC LC and HE-AAC decoder (aacd)", "Codec/Decoder/Audio",
                                          "Decodes MPEG-2/MPEG-4 AAC Low Complexity and HE-AAC v1/v2 with the "
                                          "fixed-point aacd library",
                                          "aacd");
    base->start = GST_DEBUG_FUNCPTR(gst_aacd_dec_start);
    base->stop = GST_DEBUG_FUNCPTR(gst_aacd_dec_stop);
    base->set_format = GST_DEBUG_FUNCPTR(gst_aacd_dec_set_format);
    base->handle_frame = GST_DEBUG_FUNCPTR(gst_aacd_dec_handle_frame);
    base->flush = GST_DEBUG_FUNCPTR(gst_aacd_dec_flush);
    base->getcaps = GST_DEBUG_FUNCPTR(gst_aacd_dec_getcaps);
    base->sink_event = GST_DEBUG_FUNCPTR(gst_aacd_dec_sink_event);
    GST_DEBUG_CATEGORY_INIT(aacd_dec_debug, "aacddec", 0, "aacd AAC decoder");
}

static void gst_aacd_dec_init(GstAacdDec *self) {
    GstAudioDecoder *dec = GST_AUDIO_DECODER(self);
    self->stream = nullptr;
    self->pcmBits = kDefaultPcmBits;
    self->crcCheck = FALSE;
    self->badFrames = 0;
    self->lostFrames = 0;
    gst_audio_decoder_set_drainable(dec, TRUE);
    gst_audio_decoder_set_needs_format(dec, TRUE);
    gst_audio_decoder_set_use_default_pad_acceptcaps(dec, TRUE);
    GST_PAD_SET_ACCEPT_INTERSECT(GST_AUDIO_DECODER_SINK_PAD(dec));
    gst_audio_decoder_set_plc(dec, TRUE);
    gst_audio_decoder_set_max_errors(dec, kDefaultMaxErrors);
    gst_pad_add_probe(GST_AUDIO_DECODER_SINK_PAD(dec),
                      static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                      sinkProbe, self, nullptr);
}
