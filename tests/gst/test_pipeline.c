// SPDX-License-Identifier: BSD-2-Clause
/*
 * aacddec in pipelines driven through the GStreamer API, for what
 * gst-launch-1.0 cannot do: read output timestamps, seek, lose packets.
 * The reference is always aacdec's raw output of an ADTS stream.
 *
 *   test_gst_pipeline m4a  AACDEC FILE.m4a TWIN.aac
 *       qtdemux ! aacddec gives, at every output timestamp, the samples of
 *       the ADTS twin's decode at that position; the output starts where
 *       the edit list starts and ends where it (or the demuxed data) ends
 *       (qtdemux 1.22 does not push a last sample shorter than a frame).
 *   test_gst_pipeline seek AACDEC FILE.m4a TWIN.aac MILLISECONDS
 *       after an accurate flushing seek the output starts at the target,
 *       runs on without gaps, and after the first decoded frame has the
 *       twin's samples at its timestamps.
 *   test_gst_pipeline loss AACDEC FILE.aac FRAME discont|gap
 *       frame FRAME taken out after aacparse (the next buffer flagged
 *       DISCONT; with "gap" a GAP event in its place) gives exactly
 *       `aacdec --drop FRAME`, timestamps without a hole, lost-frames = 1.
 *
 *   test_gst_pipeline unframed FILE.aac
 *       ADTS straight from typefind (framed=false) is refused with an error
 *       that names aacparse, not decoded with frames cut at buffer edges.
 *       (Here rather than in gst-launch-1.0, which now and then stays in
 *       PAUSED for good when errors arrive while the sink prerolls on the
 *       EOS that follows them.)
 *
 *   test_gst_pipeline noparser FILE.aac
 *       the same straight from filesrc (no caps, a bytes segment): refused
 *       with an error from aacddec that names aacparse.
 *   test_gst_pipeline adif_buffer AACDEC FILE.aac REPEAT
 *       an ADIF stream of the blocks of a stereo ADTS stream, REPEAT times
 *       over, pushed from appsrc as one buffer, decodes to aacdec's output
 *       of the same file in time linear in its size: at most twice aacdec's
 *       time and a second (an element that copied the rest of the buffer for
 *       each block took quadratic time).
 *   test_gst_pipeline caps
 *       the sink pad takes the caps of AAC LC of up to six channels and caps
 *       that leave profile or channels out, not Main, LTP, SSR or 7.1, so
 *       that another decoder gets those streams.
 *
 * GST_PLUGIN_PATH and GST_REGISTRY select the element under test.
 */
#include <glib/gstdio.h>
#include <gst/gst.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { kFrameSamples = 1024, kBytesPerSample = 2 };

static int failures = 0;

#define CHECK(cond, ...)                                   \
    do {                                                   \
        if (!(cond)) {                                     \
            fprintf(stderr, "FAILED: " __VA_ARGS__);       \
            fprintf(stderr, "\n");                         \
            ++failures;                                    \
        }                                                  \
    } while (0)

/* ---------------------------------------------------------------- reference */

typedef struct {
    guint8 *data;
    gsize bytes;
} Pcm;

/* aacdec --raw (16 bits, WAV channel order = GStreamer's) of `stream`. */
static Pcm reference(const char *aacdec, const char *stream, const char *drop) {
    char out[] = "/tmp/aacd_gst_ref_XXXXXX";
    const int fd = g_mkstemp(out);
    if (fd < 0) g_error("cannot create a temporary file");
    close(fd);
    const char *argv[8];
    int n = 0;
    argv[n++] = aacdec;
    argv[n++] = "-q";
    argv[n++] = "--raw";
    if (drop) {
        argv[n++] = "--drop";
        argv[n++] = drop;
    }
    argv[n++] = stream;
    argv[n++] = out;
    argv[n] = NULL;
    gint status = 0;
    GError *error = NULL;
    if (!g_spawn_sync(NULL, (gchar **)argv, NULL, G_SPAWN_DEFAULT, NULL, NULL, NULL, NULL, &status, &error) ||
        !g_spawn_check_wait_status(status, &error))
        g_error("aacdec failed on %s: %s", stream, error ? error->message : "?");
    Pcm pcm = {NULL, 0};
    if (!g_file_get_contents(out, (gchar **)&pcm.data, &pcm.bytes, &error)) g_error("%s", error->message);
    g_unlink(out);
    return pcm;
}

/* ---------------------------------------------------------------- output */

typedef struct {
    GstClockTime pts;
    GstBuffer *buffer;
} Chunk;

typedef struct {
    GArray *chunks;      /* Chunk, in arrival order */
    int rate;
    int channels;
    GstClockTime inputEnd;  /* where the data entering the decoder ends */
} Output;

static void onHandoff(GstElement *sink, GstBuffer *buffer, GstPad *pad, gpointer user) {
    (void)sink;
    Output *o = user;
    if (o->rate == 0) {
        GstCaps *caps = gst_pad_get_current_caps(pad);
        const GstStructure *s = gst_caps_get_structure(caps, 0);
        gst_structure_get_int(s, "rate", &o->rate);
        gst_structure_get_int(s, "channels", &o->channels);
        gst_caps_unref(caps);
    }
    Chunk c = {GST_BUFFER_PTS(buffer), gst_buffer_ref(buffer)};
    g_array_append_val(o->chunks, c);
}

static void clearOutput(Output *o) {
    for (guint i = 0; i < o->chunks->len; ++i) gst_buffer_unref(g_array_index(o->chunks, Chunk, i).buffer);
    g_array_set_size(o->chunks, 0);
}

/* A flush (seek) restarts the collection. */
static GstPadProbeReturn onSinkEvent(GstPad *pad, GstPadProbeInfo *info, gpointer user) {
    (void)pad;
    if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_FLUSH_STOP) clearOutput(user);
    return GST_PAD_PROBE_OK;
}

/* Records where the data entering the decoder ends. */
static GstPadProbeReturn onDecoderInput(GstPad *pad, GstPadProbeInfo *info, gpointer user) {
    (void)pad;
    Output *o = user;
    GstBuffer *b = GST_PAD_PROBE_INFO_BUFFER(info);
    if (GST_BUFFER_PTS_IS_VALID(b) && GST_BUFFER_DURATION_IS_VALID(b))
        o->inputEnd = GST_BUFFER_PTS(b) + GST_BUFFER_DURATION(b);
    return GST_PAD_PROBE_OK;
}

static guint64 positionOf(const Output *o, GstClockTime pts) {
    return gst_util_uint64_scale_round(pts, (guint64)o->rate, GST_SECOND);
}

/* Checks that consecutive output buffers have no hole or overlap and that
 * samples from sample position `exactFrom` on equal the reference at their
 * positions. Returns the position after the last sample. */
static guint64 compareWithReference(const Output *o, const Pcm *ref, guint64 exactFrom, const char *what,
                                    guint64 *first) {
    const gsize frameBytes = (gsize)o->channels * kBytesPerSample;
    guint64 next = 0, compared = 0;
    for (guint i = 0; i < o->chunks->len; ++i) {
        const Chunk *c = &g_array_index(o->chunks, Chunk, i);
        const gsize bytes = gst_buffer_get_size(c->buffer);
        guint64 pos = positionOf(o, c->pts);
        if (i == 0 && o->chunks->len > 1) {
            /* A buffer clipped to the segment start carries that start, a
             * whole nanosecond that may lie inside its first sample; the
             * following buffer's timestamp places it exactly. */
            pos = positionOf(o, g_array_index(o->chunks, Chunk, 1).pts) - bytes / frameBytes;
        }
        if (i == 0) *first = pos;
        if (i > 0) CHECK(pos == next, "%s: buffer %u starts at sample %" G_GUINT64_FORMAT ", expected %"
                         G_GUINT64_FORMAT, what, i, pos, next);
        next = pos + bytes / frameBytes;
        GstMapInfo map;
        gst_buffer_map(c->buffer, &map, GST_MAP_READ);
        for (gsize k = 0; k < bytes / frameBytes; ++k) {
            const guint64 p = pos + k;
            if (p < exactFrom) continue;
            const gsize at = (gsize)p * frameBytes;
            if (at + frameBytes > ref->bytes) {
                CHECK(FALSE, "%s: output sample %" G_GUINT64_FORMAT " beyond the reference", what, p);
                break;
            }
            if (memcmp(map.data + k * frameBytes, ref->data + at, frameBytes) != 0) {
                CHECK(FALSE, "%s: sample %" G_GUINT64_FORMAT " differs from the reference", what, p);
                break;
            }
            ++compared;
        }
        gst_buffer_unmap(c->buffer, &map);
    }
    printf("%s: %" G_GUINT64_FORMAT " sample frames compared, exact\n", what, compared);
    CHECK(compared > 0, "%s: nothing compared", what);
    return next;
}

/* ---------------------------------------------------------------- pipelines */

static GstElement *makePipeline(const char *description, Output *o) {
    GError *error = NULL;
    GstElement *p = gst_parse_launch(description, &error);
    if (!p) g_error("%s: %s", description, error->message);
    GstElement *sink = gst_bin_get_by_name(GST_BIN(p), "sink");
    g_object_set(sink, "signal-handoffs", TRUE, "sync", FALSE, NULL);
    g_signal_connect(sink, "handoff", G_CALLBACK(onHandoff), o);
    GstPad *pad = gst_element_get_static_pad(sink, "sink");
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_EVENT_FLUSH, onSinkEvent, o, NULL);
    gst_object_unref(pad);
    gst_object_unref(sink);
    GstElement *dec = gst_bin_get_by_name(GST_BIN(p), "dec");
    pad = gst_element_get_static_pad(dec, "sink");
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, onDecoderInput, o, NULL);
    gst_object_unref(pad);
    gst_object_unref(dec);
    o->chunks = g_array_new(FALSE, FALSE, sizeof(Chunk));
    return p;
}

/* Waits for EOS (TRUE) or an error (FALSE). */
static gboolean waitForEnd(GstElement *p) {
    GstBus *bus = gst_element_get_bus(p);
    GstMessage *m = gst_bus_timed_pop_filtered(bus, 120 * GST_SECOND, GST_MESSAGE_EOS | GST_MESSAGE_ERROR);
    gboolean ok = m && GST_MESSAGE_TYPE(m) == GST_MESSAGE_EOS;
    if (m && !ok) {
        GError *e = NULL;
        gst_message_parse_error(m, &e, NULL);
        fprintf(stderr, "pipeline error: %s\n", e->message);
        g_error_free(e);
    }
    if (m) gst_message_unref(m);
    gst_object_unref(bus);
    return ok;
}

static guint64 dec_property(GstElement *p, const char *name) {
    GstElement *dec = gst_bin_get_by_name(GST_BIN(p), "dec");
    guint64 v = 0;
    g_object_get(dec, name, &v, NULL);
    gst_object_unref(dec);
    return v;
}

static guint32 readBe32(const guint8 *b) {
    return ((guint32)b[0] << 24) | ((guint32)b[1] << 16) | ((guint32)b[2] << 8) | b[3];
}

/* The edit list of the first track: where the presentation starts in the
 * media (in samples) and how long it runs (in samples at `rate`). */
static gboolean readEditList(const char *path, int rate, guint64 *start, guint64 *duration) {
    gchar *data;
    gsize size;
    if (!g_file_get_contents(path, &data, &size, NULL)) return FALSE;
    guint32 movieScale = 0;
    gboolean found = FALSE;
    for (gsize i = 4; i + 24 <= size && !found; ++i) {
        const guint8 *b = (const guint8 *)data + i;
        if (memcmp(b, "mvhd", 4) == 0 && b[4] == 0) movieScale = readBe32(b + 16);
        if (memcmp(b, "elst", 4) == 0 && b[4] == 0 && movieScale > 0) {
            *duration = gst_util_uint64_scale_round(readBe32(b + 12), (guint64)rate, movieScale);
            *start = readBe32(b + 16);
            found = TRUE;
        }
    }
    g_free(data);
    return found;
}

static const char *kDemux = "filesrc location=%s ! qtdemux ! aacddec name=dec ! fakesink name=sink";

static void testM4a(const char *aacdec, const char *m4a, const char *twin) {
    Pcm ref = reference(aacdec, twin, NULL);
    Output o = {0};
    gchar *desc = g_strdup_printf(kDemux, m4a);
    GstElement *p = makePipeline(desc, &o);
    gst_element_set_state(p, GST_STATE_PLAYING);
    CHECK(waitForEnd(p), "%s did not play to the end", m4a);
    gst_element_set_state(p, GST_STATE_NULL);
    guint64 editStart = 0, editLength = 0;
    CHECK(o.chunks->len > 0 && readEditList(m4a, o.rate, &editStart, &editLength), "%s: no output or edit list", m4a);
    if (failures == 0) {
        guint64 first = 0;
        const guint64 end = compareWithReference(&o, &ref, 0, m4a, &first);
        const guint64 editEnd = editStart + editLength;
        const guint64 expectedEnd = MIN(editEnd, positionOf(&o, o.inputEnd));
        /* One sample of slack: the segment start is a whole nanosecond. */
        CHECK(first + 1 >= editStart && first <= editStart, "%s: output starts at sample %" G_GUINT64_FORMAT
              ", the edit list at %" G_GUINT64_FORMAT, m4a, first, editStart);
        CHECK(end == expectedEnd, "%s: output ends at sample %" G_GUINT64_FORMAT ", expected %" G_GUINT64_FORMAT
              " (edit list end %" G_GUINT64_FORMAT ", input end %" G_GUINT64_FORMAT ")", m4a, end, expectedEnd,
              editEnd, positionOf(&o, o.inputEnd));
        printf("%s: samples %" G_GUINT64_FORMAT "..%" G_GUINT64_FORMAT " (edit list %" G_GUINT64_FORMAT "..%"
               G_GUINT64_FORMAT ", demuxed data up to %" G_GUINT64_FORMAT ")\n",
               m4a, first, end, editStart, editEnd, positionOf(&o, o.inputEnd));
    }
    gst_object_unref(p);
    g_free(desc);
}

static void testSeek(const char *aacdec, const char *m4a, const char *twin, int milliseconds) {
    Pcm ref = reference(aacdec, twin, NULL);
    Output o = {0};
    gchar *desc = g_strdup_printf(kDemux, m4a);
    GstElement *p = makePipeline(desc, &o);
    gst_element_set_state(p, GST_STATE_PAUSED);
    gst_element_get_state(p, NULL, NULL, GST_CLOCK_TIME_NONE);
    const GstClockTime target = (GstClockTime)milliseconds * GST_MSECOND;
    CHECK(gst_element_seek_simple(p, GST_FORMAT_TIME, GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE, target),
          "seek refused");
    gst_element_get_state(p, NULL, NULL, GST_CLOCK_TIME_NONE);
    gst_element_set_state(p, GST_STATE_PLAYING);
    CHECK(waitForEnd(p), "%s did not play to the end after the seek", m4a);
    gst_element_set_state(p, GST_STATE_NULL);
    CHECK(o.chunks->len > 0, "no output after the seek");
    if (failures == 0) {
        guint64 editStart = 0, editLength = 0;
        readEditList(m4a, o.rate, &editStart, &editLength);
        const guint64 clippedStart = positionOf(&o, g_array_index(o.chunks, Chunk, 0).pts);
        const guint64 wanted = editStart + gst_util_uint64_scale_round(target, (guint64)o.rate, GST_SECOND);
        /* The first frame decoded after the flush has no overlap from the one
         * before it; from the next frame boundary on the output is exact. */
        const guint64 exactFrom = (clippedStart / kFrameSamples + 1) * kFrameSamples;
        guint64 first = 0;
        const guint64 end = compareWithReference(&o, &ref, exactFrom, "after the seek", &first);
        CHECK(first + 1 >= wanted && first <= wanted, "output after the seek starts at sample %" G_GUINT64_FORMAT
              ", the target is %" G_GUINT64_FORMAT, first, wanted);
        CHECK(end == MIN(editStart + editLength, positionOf(&o, o.inputEnd)), "output after the seek ends at %" G_GUINT64_FORMAT, end);
        printf("seek to %d ms: output from sample %" G_GUINT64_FORMAT " (target %" G_GUINT64_FORMAT
               "), exact from %" G_GUINT64_FORMAT " to %" G_GUINT64_FORMAT "\n",
               milliseconds, first, wanted, exactFrom, end);
    }
    gst_object_unref(p);
    g_free(desc);
}

typedef struct {
    guint index;     /* buffers seen */
    guint drop;      /* the one to take out */
    gboolean gap;    /* send a GAP event in its place */
} Loss;

static GstPadProbeReturn onParsed(GstPad *pad, GstPadProbeInfo *info, gpointer user) {
    Loss *l = user;
    GstBuffer *b = GST_PAD_PROBE_INFO_BUFFER(info);
    const guint n = l->index++;
    if (n == l->drop) {
        if (l->gap) gst_pad_push_event(pad, gst_event_new_gap(GST_BUFFER_PTS(b), GST_BUFFER_DURATION(b)));
        return GST_PAD_PROBE_DROP;
    }
    if (n == l->drop + 1) {
        b = gst_buffer_make_writable(b);
        GST_BUFFER_FLAG_SET(b, GST_BUFFER_FLAG_DISCONT);
        GST_PAD_PROBE_INFO_DATA(info) = b;
    }
    return GST_PAD_PROBE_OK;
}

static void testLoss(const char *aacdec, const char *stream, guint frame, gboolean gap) {
    gchar *drop = g_strdup_printf("%u", frame);
    Pcm ref = reference(aacdec, stream, drop);
    Output o = {0};
    gchar *desc = g_strdup_printf("filesrc location=%s ! aacparse name=parse ! aacddec name=dec ! fakesink name=sink",
                                  stream);
    GstElement *p = makePipeline(desc, &o);
    Loss loss = {0, frame, gap};
    GstElement *parse = gst_bin_get_by_name(GST_BIN(p), "parse");
    GstPad *pad = gst_element_get_static_pad(parse, "src");
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, onParsed, &loss, NULL);
    gst_object_unref(pad);
    gst_object_unref(parse);
    gst_element_set_state(p, GST_STATE_PLAYING);
    CHECK(waitForEnd(p), "%s did not play to the end", stream);
    const guint64 lost = dec_property(p, "lost-frames"), bad = dec_property(p, "bad-frames");
    gst_element_set_state(p, GST_STATE_NULL);
    const char *what = gap ? "GAP event" : "DISCONT";
    CHECK(lost == 1 && bad == 0, "%s: lost-frames %" G_GUINT64_FORMAT ", bad-frames %" G_GUINT64_FORMAT, what, lost,
          bad);
    if (o.chunks->len > 0) {
        guint64 first = 0;
        const guint64 end = compareWithReference(&o, &ref, 0, what, &first);
        CHECK(first == 0, "%s: output starts at sample %" G_GUINT64_FORMAT, what, first);
        CHECK(end * (guint64)o.channels * kBytesPerSample == ref.bytes,
              "%s: output ends at sample %" G_GUINT64_FORMAT ", aacdec --drop gives %" G_GSIZE_FORMAT, what, end,
              ref.bytes / ((gsize)o.channels * kBytesPerSample));
    } else {
        CHECK(FALSE, "%s: no output", what);
    }
    gst_object_unref(p);
    g_free(desc);
    g_free(drop);
}

static void testUnframed(const char *stream, gboolean typefind) {
    gchar *desc = g_strdup_printf("filesrc location=%s ! %s aacddec ! fakesink", stream, typefind ? "typefind !" : "");
    GError *error = NULL;
    GstElement *p = gst_parse_launch(desc, &error);
    if (!p) g_error("%s: %s", desc, error->message);
    gst_element_set_state(p, GST_STATE_PLAYING);
    GstBus *bus = gst_element_get_bus(p);
    GstMessage *m = gst_bus_timed_pop_filtered(bus, 120 * GST_SECOND, GST_MESSAGE_EOS | GST_MESSAGE_ERROR);
    CHECK(m && GST_MESSAGE_TYPE(m) == GST_MESSAGE_ERROR, "unframed ADTS was not refused");
    if (m && GST_MESSAGE_TYPE(m) == GST_MESSAGE_ERROR) {
        GError *e = NULL;
        gchar *debug = NULL;
        gst_message_parse_error(m, &e, &debug);
        CHECK(GST_MESSAGE_SRC(m) && strcmp(GST_OBJECT_NAME(GST_MESSAGE_SRC(m)), "aacddec0") == 0,
              "the first error comes from %s, not aacddec", GST_OBJECT_NAME(GST_MESSAGE_SRC(m)));
        CHECK(debug && strstr(debug, "put aacparse before aacddec"), "the error does not name aacparse: %s",
              debug ? debug : e->message);
        CHECK(typefind || (debug && strstr(debug, "unframed data")), "the error does not say the data is unframed: %s",
              debug ? debug : e->message);
        g_error_free(e);
        g_free(debug);
    }
    if (m) gst_message_unref(m);
    gst_object_unref(bus);
    gst_element_set_state(p, GST_STATE_NULL);
    gst_object_unref(p);
    g_free(desc);
    if (failures == 0) printf("unframed ADTS refused with a message naming aacparse\n");
}

/* Appends `n` bits of `value`, most significant first. */
static void putBits(GByteArray *out, guint *bitPos, guint32 value, int n) {
    for (int i = n - 1; i >= 0; --i) {
        if (*bitPos % 8 == 0) {
            const guint8 zero = 0;
            g_byte_array_append(out, &zero, 1);
        }
        if ((value >> i) & 1) out->data[out->len - 1] |= (guint8)(0x80 >> (*bitPos % 8));
        ++*bitPos;
    }
}

/* ADIF of a stereo ADTS stream's blocks, `repeat` times over: variable
 * rate, one program config with one front channel pair. */
static GByteArray *adifOf(const char *adtsPath, int repeat) {
    gchar *adts = NULL;
    gsize size = 0;
    GError *error = NULL;
    if (!g_file_get_contents(adtsPath, &adts, &size, &error)) g_error("%s", error->message);
    const guint8 *d = (const guint8 *)adts;
    GByteArray *blocks = g_byte_array_new();
    int samplingIndex = 0;
    for (gsize at = 0; at + 7 <= size;) {
        const gsize length = (gsize)(d[at + 3] & 3) << 11 | (gsize)d[at + 4] << 3 | d[at + 5] >> 5;
        const gsize header = (d[at + 1] & 1) ? 7 : 9;
        if (d[at] != 0xFF || length <= header || at + length > size || (d[at + 6] & 3) != 0)
            g_error("%s: not ADTS of one block per frame at byte %" G_GSIZE_FORMAT, adtsPath, at);
        samplingIndex = (d[at + 2] >> 2) & 15;
        g_byte_array_append(blocks, d + at + header, (guint)(length - header));
        at += length;
    }
    GByteArray *out = g_byte_array_new();
    guint bit = 0;
    for (const char *c = "ADIF"; *c; ++c) putBits(out, &bit, (guint8)*c, 8);
    putBits(out, &bit, 0, 3);                     /* no copyright id, copy, not home */
    putBits(out, &bit, 1, 1);                     /* variable rate */
    putBits(out, &bit, 128000, 23);               /* bitrate */
    putBits(out, &bit, 0, 4);                     /* one program config */
    putBits(out, &bit, 0, 4);                     /* its tag */
    putBits(out, &bit, 1, 2);                     /* LC */
    putBits(out, &bit, (guint32)samplingIndex, 4);
    putBits(out, &bit, 1, 4);                     /* one front element, nothing else */
    putBits(out, &bit, 0, 4 + 4 + 2 + 3 + 4);
    putBits(out, &bit, 0, 3);                     /* no mixdowns */
    putBits(out, &bit, 1, 1);                     /* front: channel pair 0 */
    putBits(out, &bit, 0, 4);
    bit = (bit + 7) / 8 * 8;                      /* byte aligned */
    putBits(out, &bit, 0, 8);                     /* no comment */
    for (int r = 0; r < repeat; ++r) g_byte_array_append(out, blocks->data, blocks->len);
    g_byte_array_unref(blocks);
    g_free(adts);
    return out;
}

static void testAdifBuffer(const char *aacdec, const char *adtsPath, int repeat) {
    GByteArray *adif = adifOf(adtsPath, repeat);
    gchar *path = NULL;
    GError *error = NULL;
    const int fd = g_file_open_tmp("aacd_gst_adif_XXXXXX", &path, &error);
    if (fd < 0) g_error("%s", error->message);
    close(fd);
    if (!g_file_set_contents(path, (const gchar *)adif->data, adif->len, &error)) g_error("%s", error->message);
    gint64 start = g_get_monotonic_time();
    Pcm ref = reference(aacdec, path, NULL);
    const double toolSeconds = (double)(g_get_monotonic_time() - start) / G_USEC_PER_SEC;

    Output o = {0};
    GstElement *p = makePipeline("appsrc name=src format=time caps=audio/mpeg,mpegversion=4,stream-format=adif "
                                 "! aacddec name=dec ! fakesink name=sink", &o);
    GstElement *src = gst_bin_get_by_name(GST_BIN(p), "src");
    GstBuffer *buffer = gst_buffer_new_memdup(adif->data, adif->len);
    GST_BUFFER_PTS(buffer) = 0;
    start = g_get_monotonic_time();
    gst_element_set_state(p, GST_STATE_PLAYING);
    GstFlowReturn pushed = GST_FLOW_OK;
    g_signal_emit_by_name(src, "push-buffer", buffer, &pushed);
    gst_buffer_unref(buffer);
    g_signal_emit_by_name(src, "end-of-stream", &pushed);
    const gboolean ended = waitForEnd(p);
    const double gstSeconds = (double)(g_get_monotonic_time() - start) / G_USEC_PER_SEC;
    gst_element_set_state(p, GST_STATE_NULL);
    CHECK(ended, "ADIF in one buffer: the pipeline did not reach its end");

    gsize bytes = 0;
    gboolean same = TRUE;
    for (guint i = 0; i < o.chunks->len; ++i) {
        GstBuffer *b = g_array_index(o.chunks, Chunk, i).buffer;
        const gsize n = gst_buffer_get_size(b);
        if (bytes + n > ref.bytes || gst_buffer_memcmp(b, 0, ref.data + bytes, n) != 0) same = FALSE;
        bytes += n;
    }
    CHECK(same && bytes == ref.bytes, "ADIF in one buffer: %" G_GSIZE_FORMAT " bytes of PCM unlike aacdec's %"
          G_GSIZE_FORMAT, bytes, ref.bytes);
    const double limit = 2.0 * toolSeconds + 1.0;
    CHECK(gstSeconds <= limit, "ADIF in one buffer of %u bytes: %.2f s, aacdec %.2f s (limit %.2f s)", adif->len,
          gstSeconds, toolSeconds, limit);
    printf("ADIF in one buffer of %u bytes: %.2f s, aacdec %.2f s, same PCM\n", adif->len, gstSeconds, toolSeconds);
    clearOutput(&o);
    g_array_free(o.chunks, TRUE);
    gst_object_unref(src);
    gst_object_unref(p);
    g_free(ref.data);
    g_unlink(path);
    g_free(path);
    g_byte_array_unref(adif);
}

static void testCaps(void) {
    GstElement *dec = gst_element_factory_make("aacddec", NULL);
    if (!dec) g_error("no aacddec element");
    GstPad *sink = gst_element_get_static_pad(dec, "sink");
    static const struct {
        const char *caps;
        gboolean taken;
    } kCases[] = {
        {"audio/mpeg, mpegversion=4, stream-format=raw, profile=lc, channels=2, rate=44100", TRUE},
        {"audio/mpeg, mpegversion=2, stream-format=adts, profile=lc, channels=6", TRUE},
        {"audio/mpeg, mpegversion=4, stream-format=adts", TRUE},
        {"audio/mpeg, mpegversion=4, stream-format=raw, profile=main, channels=2", FALSE},
        {"audio/mpeg, mpegversion=4, stream-format=raw, profile=ltp, channels=2", FALSE},
        {"audio/mpeg, mpegversion=2, stream-format=adts, profile=ssr, channels=2", FALSE},
        {"audio/mpeg, mpegversion=4, stream-format=raw, profile=lc, channels=8", FALSE},
        {"audio/mpeg, mpegversion=4, stream-format=adif, profile=main, channels=2", TRUE},  /* aacparse's ADIF caps */
        {"audio/mpeg, mpegversion=4, stream-format=adif, channels=8", FALSE},
        {"audio/mpeg, mpegversion=1, layer=3", FALSE},
    };
    for (size_t i = 0; i < G_N_ELEMENTS(kCases); ++i) {
        GstCaps *caps = gst_caps_from_string(kCases[i].caps);
        const gboolean taken = gst_pad_query_accept_caps(sink, caps);
        CHECK(taken == kCases[i].taken, "%s: %s", kCases[i].caps, taken ? "accepted" : "refused");
        gst_caps_unref(caps);
    }
    gst_object_unref(sink);
    gst_object_unref(dec);
    if (failures == 0) printf("the sink takes AAC LC of up to six channels only\n");
}

int main(int argc, char **argv) {
    gst_init(&argc, &argv);
    if (argc >= 5 && strcmp(argv[1], "m4a") == 0) {
        testM4a(argv[2], argv[3], argv[4]);
    } else if (argc >= 6 && strcmp(argv[1], "seek") == 0) {
        testSeek(argv[2], argv[3], argv[4], atoi(argv[5]));
    } else if (argc >= 6 && strcmp(argv[1], "loss") == 0) {
        testLoss(argv[2], argv[3], (guint)atoi(argv[4]), strcmp(argv[5], "gap") == 0);
    } else if (argc >= 3 && strcmp(argv[1], "unframed") == 0) {
        testUnframed(argv[2], TRUE);
    } else if (argc >= 3 && strcmp(argv[1], "noparser") == 0) {
        testUnframed(argv[2], FALSE);
    } else if (argc >= 5 && strcmp(argv[1], "adif_buffer") == 0) {
        testAdifBuffer(argv[2], argv[3], atoi(argv[4]));
    } else if (argc >= 2 && strcmp(argv[1], "caps") == 0) {
        testCaps();
    } else {
        fprintf(stderr, "usage: see the comment at the top of test_pipeline.c\n");
        return 2;
    }
    return failures == 0 ? 0 : 1;
}
