#include "host/input/mp4_track.h"

#include <algorithm>

#include "common/aac_constants.h"
#include "host/input/mp4_box.h"

namespace host {

namespace {

constexpr uint32_t kFullBoxBytes = 4;               // version and flags
constexpr uint32_t kAudioEntryBytes = 28;           // sample entry and audio fields before the child boxes
constexpr uint32_t kQuickTimeV1Extra = 16;          // sound description version 1
constexpr uint32_t kQuickTimeV2Extra = 36;          // sound description version 2
constexpr int kObjectMpeg4Audio = 0x40;
constexpr int kObjectMpeg2AacMain = 0x66;
constexpr int kObjectMpeg2AacLc = 0x67;
constexpr int kObjectMpeg2AacSsr = 0x68;
constexpr uint8_t kTagEsDescriptor = 0x03;
constexpr uint8_t kTagDecoderConfig = 0x04;
constexpr uint8_t kTagDecoderSpecificInfo = 0x05;
constexpr uint32_t kMaxConfigBytes = 64;            // far more than any AudioSpecificConfig of AAC LC

std::string at(const Mp4Box &b) {
    std::string s = "'";
    s += fourccText(b.type);
    return s + "' box at byte " + std::to_string(b.start);
}

class TrackReader {
public:
    TrackReader(ByteSource &src, Mp4Track &track, std::string &error) : src_(src), t_(track), error_(error) {}

    bool run() {
        Mp4BoxWalker top(src_, 0, src_.size());
        Mp4Box b, moov;
        bool haveMoov = false;
        while (top.next(b)) {
            if (b.type == fourcc("ftyp")) {
                uint32_t brand = 0;
                if (Mp4Fields(src_, b.end).u32(b.payload, brand)) t_.brand = fourccText(brand);
            }
            if (b.type == fourcc("moov") && !haveMoov) {
                moov = b;
                haveMoov = true;
            }
        }
        if (!haveMoov) return fail(top.error().empty() ? "no 'moov' box: not a complete MP4 file" : top.error());
        Mp4BoxWalker traks(src_, moov.payload, moov.end);
        Mp4Box trak;
        uint32_t movieTimescale = 0;
        Mp4Box mvhd;
        if (Mp4BoxWalker(src_, moov.payload, moov.end).find(fourcc("mvhd"), mvhd)) movieTimescale = timescaleOf(mvhd);
        std::string others;
        while (traks.find(fourcc("trak"), trak)) {
            uint32_t format = 0;
            const int found = audioTrack(trak, format);
            if (found < 0) return false;
            if (found > 0) return timing(trak, movieTimescale);
            if (format != 0 && others.find(fourccText(format)) == std::string::npos)
                others += (others.empty() ? "" : ", ") + std::string("'") + fourccText(format) + "'";
        }
        if (!traks.error().empty()) return fail(traks.error());
        return fail(others.empty() ? "no audio track in the MP4 file"
                                   : "no AAC audio track in the MP4 file (audio formats found: " + others + ")");
    }

private:
    bool fail(const std::string &m) {
        error_ = m;
        return false;
    }

    // A child of `parent` that must be there.
    bool child(const Mp4Box &parent, const char (&type)[5], Mp4Box &box) {
        Mp4BoxWalker w(src_, parent.payload, parent.end);
        if (w.find(fourcc(type), box)) return true;
        return fail(w.error().empty() ? "no '" + std::string(type) + "' box in the " + at(parent) : w.error());
    }

    // A child of one of two types that must be there; `second`: it is of the second type.
    bool either(const Mp4Box &parent, const char (&a)[5], const char (&b)[5], Mp4Box &box, bool &second) {
        Mp4BoxWalker w(src_, parent.payload, parent.end);
        while (w.next(box)) {
            if (box.type == fourcc(a) || box.type == fourcc(b)) {
                second = box.type == fourcc(b);
                return true;
            }
        }
        return fail(w.error().empty() ? "no '" + std::string(a) + "' or '" + b + "' box in the " + at(parent)
                                      : w.error());
    }

    uint32_t timescaleOf(const Mp4Box &b) {
        Mp4Fields f(src_, b.end);
        uint32_t version = 0, scale = 0;
        if (!f.u8(b.payload, version)) return 0;
        f.u32(b.payload + kFullBoxBytes + (version == 1 ? 16 : 8), scale);
        return scale;
    }

    // 1: the AAC track, read into t_; 0: another track (format: its sample
    // entry, if audio); -1: the track is AAC but broken (error_ set).
    int audioTrack(const Mp4Box &trak, uint32_t &format) {
        Mp4Box mdia, hdlr, minf, stbl, stsd, tkhd;
        if (!child(trak, "mdia", mdia) || !child(mdia, "hdlr", hdlr)) return -1;
        uint32_t handler = 0;
        if (!Mp4Fields(src_, hdlr.end).u32(hdlr.payload + 8, handler)) return fail("cut " + at(hdlr)), -1;
        if (handler != fourcc("soun")) return 0;
        if (!child(mdia, "minf", minf) || !child(minf, "stbl", stbl) || !child(stbl, "stsd", stsd)) return -1;
        Mp4BoxWalker entries(src_, stsd.payload + kFullBoxBytes + 4, stsd.end);
        Mp4Box entry;
        if (!entries.next(entry)) return fail(entries.error().empty() ? "empty " + at(stsd) : entries.error()), -1;
        format = entry.type;
        if (entry.type != fourcc("mp4a")) return 0;
        if (!esds(entry)) return -1;
        if (Mp4BoxWalker(src_, trak.payload, trak.end).find(fourcc("tkhd"), tkhd)) {
            uint32_t version = 0;
            Mp4Fields f(src_, tkhd.end);
            if (f.u8(tkhd.payload, version)) f.u32(tkhd.payload + kFullBoxBytes + (version == 1 ? 16 : 8), t_.trackId);
        }
        Mp4Box mdhd;
        if (!child(mdia, "mdhd", mdhd)) return -1;
        t_.mediaTimescale = timescaleOf(mdhd);
        if (t_.mediaTimescale == 0) return fail("media timescale 0 in the " + at(mdhd)), -1;
        return sampleTable(stbl) ? 1 : -1;
    }

    // Length of an MPEG-4 descriptor: up to four bytes of 7 bits.
    bool descriptor(Mp4Fields &f, uint64_t &pos, uint64_t end, uint32_t &tag, uint64_t &length) {
        if (!f.u8(pos++, tag)) return false;
        length = 0;
        for (int i = 0; i < 4; ++i) {
            uint32_t b = 0;
            if (!f.u8(pos++, b)) return false;
            length = length << 7 | (b & 0x7F);
            if (!(b & 0x80)) break;
        }
        return length <= end - std::min(pos, end);
    }

    bool esds(const Mp4Box &entry) {
        Mp4Fields f(src_, entry.end);
        uint32_t version = 0;
        if (!f.u16(entry.payload + 8, version)) return fail("cut " + at(entry));
        const uint64_t extra = version == 1 ? kQuickTimeV1Extra : version == 2 ? kQuickTimeV2Extra : 0;
        if (entry.payload + kAudioEntryBytes + extra > entry.end) return fail("cut " + at(entry));
        Mp4BoxWalker w(src_, entry.payload + kAudioEntryBytes + extra, entry.end);
        Mp4Box box;
        bool found = false;
        while (!found && w.next(box)) {
            if (box.type == fourcc("esds")) found = true;
            if (box.type == fourcc("wave")) found = Mp4BoxWalker(src_, box.payload, box.end).find(fourcc("esds"), box);
        }
        if (!found) return fail(w.error().empty() ? "no 'esds' box in the " + at(entry) : w.error());
        Mp4Fields d(src_, box.end);
        uint64_t pos = box.payload + kFullBoxBytes, length = 0;
        uint32_t tag = 0;
        const std::string cut = "malformed decoder configuration in the " + at(box);
        if (!descriptor(d, pos, box.end, tag, length) || tag != kTagEsDescriptor) return fail(cut);
        uint32_t flags = 0, urlLength = 0;
        if (!d.u8(pos + 2, flags)) return fail(cut);
        pos += 3;
        if (flags & 0x80) pos += 2;                  // dependsOn_ES_ID
        if (flags & 0x40) {                          // URL
            if (!d.u8(pos, urlLength)) return fail(cut);
            pos += 1 + urlLength;
        }
        if (flags & 0x20) pos += 2;                  // OCR_ES_Id
        if (!descriptor(d, pos, box.end, tag, length) || tag != kTagDecoderConfig) return fail(cut);
        uint32_t oti = 0;
        if (!d.u8(pos, oti)) return fail(cut);
        t_.objectTypeIndication = static_cast<int>(oti);
        if (oti != kObjectMpeg4Audio && oti != kObjectMpeg2AacMain && oti != kObjectMpeg2AacLc && oti != kObjectMpeg2AacSsr) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%02X", oti);
            return fail(std::string("the 'mp4a' track holds object type indication ") + hex +
                        (oti == 0x69 || oti == 0x6B ? " (MPEG audio layer 1/2/3)" : "") + ", not AAC: not supported");
        }
        const uint64_t configEnd = pos + length;
        pos += 13;                                   // the fixed fields of the DecoderConfigDescriptor
        if (!descriptor(d, pos, configEnd, tag, length) || tag != kTagDecoderSpecificInfo || length == 0 ||
            length > kMaxConfigBytes)
            return fail("no usable AudioSpecificConfig in the " + at(box));
        uint8_t config[kMaxConfigBytes];
        if (!src_.read(pos, config, static_cast<size_t>(length))) return fail(cut);
        std::string why;
        if (!parseAudioSpecificConfig(config, static_cast<size_t>(length), t_.asc, why))
            return fail(why + " (in the " + at(box) + ")");
        // MPEG-2 AAC types: the object type is that of the descriptor.
        if (oti != kObjectMpeg4Audio) t_.asc.coreObjectType = static_cast<int>(oti - kObjectMpeg2AacMain) + 1;
        return true;
    }

    // Reads a table of `count` entries of `entryBytes` after `header` bytes
    // of the box's payload, once the box is known to hold them all.
    bool table(const Mp4Box &b, uint64_t header, uint64_t count, uint64_t entryBits, uint64_t &first) {
        first = b.payload + header;
        if (b.payloadBytes() < header || (b.payloadBytes() - header) * 8 / entryBits < count)
            return fail(at(b) + " declares " + std::to_string(count) + " entries; it has room for fewer");
        return true;
    }

    bool sampleTable(const Mp4Box &stbl) {
        Mp4Box stsz, stsc, stco, stts;
        bool compact = false, wide = false;
        if (!either(stbl, "stsz", "stz2", stsz, compact) || !child(stbl, "stsc", stsc) ||
            !either(stbl, "stco", "co64", stco, wide))
            return false;
        // Sizes.
        Mp4Fields f(src_, stsz.end);
        uint32_t constant = 0, count = 0, fieldBits = 32;
        if (compact) {
            if (!f.u8(stsz.payload + 7, fieldBits) || (fieldBits != 4 && fieldBits != 8 && fieldBits != 16))
                return fail("bad field size in the " + at(stsz));
        } else if (!f.u32(stsz.payload + 4, constant)) {
            return fail("cut " + at(stsz));
        }
        if (!f.u32(stsz.payload + 8, count)) return fail("cut " + at(stsz));
        uint64_t pos = 0;
        if (constant == 0 && !table(stsz, 12, count, fieldBits, pos)) return false;
        if (constant != 0 && static_cast<uint64_t>(constant) * count > src_.size())
            return fail(at(stsz) + ": " + std::to_string(count) + " samples of " + std::to_string(constant) +
                        " bytes do not fit the file");
        t_.samples.resize(count);
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t v = constant;
            if (constant == 0) {
                const uint64_t bit = static_cast<uint64_t>(i) * fieldBits;
                if (fieldBits == 4) {
                    f.u8(pos + bit / 8, v);
                    v = (bit % 8) ? (v & 0xF) : (v >> 4);
                } else if (!(fieldBits == 8 ? f.u8(pos + i, v) : fieldBits == 16 ? f.u16(pos + 2 * i, v) : f.u32(pos + 4 * i, v))) {
                    return fail("cut " + at(stsz));
                }
            }
            t_.samples[i].size = v;
        }
        // Chunk offsets.
        Mp4Fields c(src_, stco.end);
        uint32_t chunks = 0;
        if (!c.u32(stco.payload + 4, chunks) || !table(stco, 8, chunks, wide ? 64 : 32, pos)) return false;
        // Samples per chunk, in runs.
        Mp4Fields s(src_, stsc.end);
        uint32_t runs = 0;
        uint64_t runPos = 0;
        if (!s.u32(stsc.payload + 4, runs) || !table(stsc, 8, runs, 96, runPos)) return false;
        uint64_t sample = 0;
        for (uint32_t r = 0; r < runs && sample < count; ++r) {
            uint32_t firstChunk = 0, perChunk = 0, nextFirst = chunks + 1;
            s.u32(runPos + 12 * r, firstChunk);
            s.u32(runPos + 12 * r + 4, perChunk);
            if (r + 1 < runs) s.u32(runPos + 12 * (r + 1), nextFirst);
            if (firstChunk == 0 || nextFirst <= firstChunk || nextFirst > chunks + 1 || perChunk == 0)
                return fail(at(stsc) + ": entry " + std::to_string(r) + " is out of order or empty");
            for (uint32_t chunk = firstChunk; chunk < nextFirst && sample < count; ++chunk) {
                uint64_t offset = 0;
                uint32_t o32 = 0;
                const bool got = wide ? c.u64(pos + 8ull * (chunk - 1), offset) : c.u32(pos + 4ull * (chunk - 1), o32);
                if (!got) return fail("cut " + at(stco));
                if (!wide) offset = o32;
                for (uint32_t k = 0; k < perChunk && sample < count; ++k, ++sample) {
                    t_.samples[sample].offset = offset;
                    offset += t_.samples[sample].size;
                }
            }
        }
        if (sample < count)
            return fail(at(stsc) + " places " + std::to_string(sample) + " of the " + std::to_string(count) + " samples");
        // Durations.
        t_.mediaDuration = static_cast<uint64_t>(count) * aacd::kFrameLines;
        if (Mp4BoxWalker(src_, stbl.payload, stbl.end).find(fourcc("stts"), stts)) {
            Mp4Fields d(src_, stts.end);
            uint32_t entries = 0;
            if (!d.u32(stts.payload + 4, entries) || !table(stts, 8, entries, 64, pos)) return false;
            uint64_t total = 0;
            for (uint32_t e = 0; e < entries; ++e) {
                uint32_t n = 0, delta = 0;
                d.u32(pos + 8ull * e, n);
                d.u32(pos + 8ull * e + 4, delta);
                total += static_cast<uint64_t>(n) * delta;
            }
            t_.mediaDuration = total;
        }
        return true;
    }

    // Decoded samples before and in the presentation, from the edit list.
    bool timing(const Mp4Box &trak, uint32_t movieTimescale) {
        const uint64_t rate = t_.asc.samplingFrequency;
        const uint64_t mediaSamples = t_.mediaDuration * rate / t_.mediaTimescale;
        t_.keepSamples = mediaSamples;
        Mp4Box edts, elst;
        if (!Mp4BoxWalker(src_, trak.payload, trak.end).find(fourcc("edts"), edts) ||
            !Mp4BoxWalker(src_, edts.payload, edts.end).find(fourcc("elst"), elst))
            return true;
        Mp4Fields f(src_, elst.end);
        uint32_t version = 0, entries = 0;
        uint64_t pos = 0;
        if (!f.u8(elst.payload, version) || !f.u32(elst.payload + 4, entries)) return fail("cut " + at(elst));
        const uint64_t entryBits = version == 1 ? 160 : 96;
        if (!table(elst, 8, entries, entryBits, pos)) return false;
        bool used = false;
        for (uint32_t e = 0; e < entries; ++e, pos += entryBits / 8) {
            uint64_t duration = 0, mediaTime = 0;
            uint32_t d32 = 0, m32 = 0;
            if (version == 1) {
                f.u64(pos, duration);
                f.u64(pos + 8, mediaTime);
            } else {
                f.u32(pos, d32);
                f.u32(pos + 4, m32);
                duration = d32;
                mediaTime = m32 == UINT32_MAX ? UINT64_MAX : m32;
            }
            if (mediaTime == UINT64_MAX) {
                t_.notes.push_back("an empty edit (a delay) in the edit list is ignored");
                continue;
            }
            if (used) {
                t_.notes.push_back("edits after the first of the edit list are ignored");
                break;
            }
            used = true;
            t_.hasEditList = true;
            if (mediaTime >= t_.mediaDuration) return fail(at(elst) + ": the edit starts after the end of the media");
            t_.skipSamples = mediaTime * rate / t_.mediaTimescale;
            const uint64_t rest = mediaSamples - t_.skipSamples;
            if (movieTimescale == 0) continue;
            // The edit's length is in the movie's timescale, often coarser
            // than a sample: within one tick of the media's own end, that
            // end is the exact one.
            const uint64_t edited = duration * rate / movieTimescale;
            const uint64_t tick = (rate + movieTimescale - 1) / movieTimescale;
            t_.keepSamples = (edited + tick >= rest) ? rest : edited;
        }
        return true;
    }

    ByteSource &src_;
    Mp4Track &t_;
    std::string &error_;
};

} // namespace

bool readMp4Track(ByteSource &src, Mp4Track &track, std::string &error) {
    track = Mp4Track{};
    if (!src.seekable()) {
        error = "MP4 input must be a file, not a pipe (its sample table may follow the media data)";
        return false;
    }
    return TrackReader(src, track, error).run();
}

} // namespace host
