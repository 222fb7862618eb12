// SPDX-License-Identifier: BSD-2-Clause
#include "host/input/mp4_track.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/aac_constants.h"
#include "host/input/adts.h"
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
constexpr uint64_t kBoxHeaderBytes = 8;
// The most frames concealed for one gap between fragments (25 minutes at
// 44.1 kHz): a decode time far beyond that is not taken at its word.
constexpr uint64_t kMaxConcealedFrames = 1 << 16;
constexpr uint64_t kLargeBoxHeaderBytes = 16;

// tfhd flags
constexpr uint32_t kBaseDataOffset = 0x000001;
constexpr uint32_t kSampleDescriptionIndex = 0x000002;
constexpr uint32_t kDefaultDuration = 0x000008;
constexpr uint32_t kDefaultSize = 0x000010;
constexpr uint32_t kDefaultFlags = 0x000020;
// trun flags
constexpr uint32_t kDataOffset = 0x000001;
constexpr uint32_t kFirstSampleFlags = 0x000004;
constexpr uint32_t kSampleDuration = 0x000100;
constexpr uint32_t kSampleSize = 0x000200;
constexpr uint32_t kSampleFlags = 0x000400;
constexpr uint32_t kSampleTimeOffset = 0x000800;

std::string at(const Mp4Box &b) {
    std::string s = "'";
    s += fourccText(b.type);
    return s + "' box at byte " + std::to_string(b.start);
}

// v * num / den without overflow, UINT64_MAX if the result does not fit.
uint64_t scaled(uint64_t v, uint64_t num, uint64_t den) {
    if (den == 0) return UINT64_MAX;
    const uint64_t q = v / den, r = v % den;
    if (q != 0 && num > UINT64_MAX / q) return UINT64_MAX;
    const uint64_t whole = q * num;
    // r < den and num < 2^32 here in every use, so r * num fits.
    const uint64_t part = num <= UINT32_MAX && den <= UINT32_MAX ? r * num / den : 0;
    return whole > UINT64_MAX - part ? UINT64_MAX : whole + part;
}

bool printable(uint32_t type) {
    for (int shift = 0; shift < 32; shift += 8) {
        const uint32_t c = (type >> shift) & 0xFF;
        if (c < 0x20 || c > 0x7E) return false;
    }
    return true;
}

// The boxes of the 'moov' box, read from its copy in memory: the audio
// tracks, the chosen track's configuration, sample table and edit list.
class MovieParser {
public:
    MovieParser(ByteSource &moov, Mp4Track &track, std::string &error) : src_(moov), t_(track), error_(error) {}

    // Positions of the chosen track's sample tables in the moov copy.
    struct Tables {
        uint64_t sizes = 0;            // first entry of stsz/stz2
        uint32_t fieldBits = 32;
        uint32_t constant = 0;         // one size for all samples (0: the table gives them)
        uint64_t sizesEnd = 0;
        uint64_t runs = 0;             // first entry of stsc
        uint32_t runCount = 0;
        uint64_t runsEnd = 0;
        uint64_t chunks = 0;           // first entry of stco/co64
        uint32_t chunkCount = 0;
        bool wide = false;
        uint64_t chunksEnd = 0;
        uint32_t samples = 0;
    };
    struct Defaults {                  // of the trex box of the track
        uint32_t duration = 0;
        uint32_t size = 0;
    };

    bool run(const Mp4Box &moov, unsigned wanted, uint64_t fileSize, Tables &tables, Defaults &defaults) {
        fileSize_ = fileSize;
        uint32_t movieTimescale = 0;
        Mp4Box mvhd, mvex;
        if (Mp4BoxWalker(src_, moov.payload, moov.end).find(fourcc("mvhd"), mvhd)) movieTimescale = timescaleOf(mvhd);
        t_.fragmented = Mp4BoxWalker(src_, moov.payload, moov.end).find(fourcc("mvex"), mvex);
        Mp4BoxWalker traks(src_, moov.payload, moov.end);
        Mp4Box trak, chosen;
        Mp4Track best;
        std::string firstError, others;
        unsigned number = 0;
        bool found = false;
        while (traks.find(fourcc("trak"), trak)) {
            Mp4Track candidate;
            candidate.brand = t_.brand;
            uint32_t format = 0;
            std::string why;
            const int kind = audioTrack(trak, candidate, format, why);
            if (kind < 0 && !why.empty() && format == 0) return fail(why);  // a broken box, not a track to skip
            if (kind == 0 && format == 0) continue;                            // not audio
            Mp4AudioTrack listed;
            listed.number = ++number;
            listed.trackId = candidate.trackId;
            listed.format = format;
            listed.decodable = kind > 0;
            listed.description = kind > 0 ? describe(candidate.asc) : !why.empty() ? why : "'" + fourccText(format) + "', not AAC";
            t_.audioTracks.push_back(listed);
            if (kind == 0 && others.find(fourccText(format)) == std::string::npos)
                others += (others.empty() ? "" : ", ") + std::string("'") + fourccText(format) + "'";
            if (kind < 0 && firstError.empty()) firstError = why;
            if (found) continue;
            if (wanted == number || (wanted == 0 && kind > 0)) {
                if (kind <= 0) return fail(kind < 0 ? why : "track " + std::to_string(number) + " holds '" + fourccText(format) + "' audio, not AAC");
                best = candidate;
                best.number = number;
                chosen = trak;
                found = true;
            }
        }
        if (!traks.error().empty()) return fail(traks.error());
        if (!found) {
            if (wanted > 0)
                return fail("no audio track " + std::to_string(wanted) + " in the MP4 file (it has " +
                            std::to_string(number) + ")");
            if (!firstError.empty()) return fail(firstError);
            return fail(others.empty() ? "no audio track in the MP4 file"
                                       : "no AAC audio track in the MP4 file (audio formats found: " + others + ")");
        }
        std::vector<Mp4AudioTrack> list = std::move(t_.audioTracks);
        const std::string brand = t_.brand;
        const bool fragmented = t_.fragmented;
        t_ = best;
        t_.audioTracks = std::move(list);
        t_.brand = brand;
        t_.fragmented = fragmented;
        if (fragmented) trex(mvex, defaults);
        Mp4Box mdia, minf, stbl;
        if (!child(chosen, "mdia", mdia) || !child(mdia, "minf", minf) || !child(minf, "stbl", stbl)) return false;
        return sampleTable(stbl, tables) && timing(chosen, movieTimescale);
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

    static std::string describe(const AudioSpecificConfig &asc) {
        const int channels = asc.hasProgramConfig ? -1 : asc.channelConfig == 7 ? 8 : asc.channelConfig;
        std::string s = objectTypeName(asc.coreObjectType);
        if (asc.sbrSignalled) s += asc.psSignalled ? " with SBR and PS" : " with SBR";
        s += ", " + std::to_string(asc.samplingFrequency) + " Hz, ";
        s += channels < 0 ? "channels of a program config" : std::to_string(channels) + " channel(s)";
        return s;
    }

    // 1: an AAC track, read into `c`; 0: not AAC (format: its sample entry,
    // if audio; 0 if not audio); -1: broken (`why`; format 0 if the track's
    // boxes are, else its AAC configuration).
    int audioTrack(const Mp4Box &trak, Mp4Track &c, uint32_t &format, std::string &why) {
        const int kind = readAudioTrack(trak, c, format);
        if (kind < 0) {
            why = error_;
            error_.clear();
        }
        return kind;
    }

    int readAudioTrack(const Mp4Box &trak, Mp4Track &c, uint32_t &format) {
        Mp4Box mdia, hdlr, minf, stbl, stsd, tkhd;
        if (!child(trak, "mdia", mdia) || !child(mdia, "hdlr", hdlr)) return -1;
        uint32_t handler = 0;
        if (!Mp4Fields(src_, hdlr.end).u32(hdlr.payload + 8, handler)) return fail("cut " + at(hdlr)), -1;
        if (handler != fourcc("soun")) return 0;
        if (!child(mdia, "minf", minf) || !child(minf, "stbl", stbl) || !child(stbl, "stsd", stsd)) return -1;
        Mp4BoxWalker entries(src_, stsd.payload + kFullBoxBytes + 4, stsd.end);
        Mp4Box entry;
        if (!entries.next(entry)) return fail(entries.error().empty() ? "empty " + at(stsd) : entries.error()), -1;
        if (Mp4BoxWalker(src_, trak.payload, trak.end).find(fourcc("tkhd"), tkhd)) {
            uint32_t version = 0;
            Mp4Fields f(src_, tkhd.end);
            if (f.u8(tkhd.payload, version)) f.u32(tkhd.payload + kFullBoxBytes + (version == 1 ? 16 : 8), c.trackId);
        }
        format = entry.type;
        if (entry.type != fourcc("mp4a")) return 0;
        if (!esds(entry, c)) return -1;
        Mp4Box mdhd;
        if (!child(mdia, "mdhd", mdhd)) return -1;
        c.mediaTimescale = timescaleOf(mdhd);
        if (c.mediaTimescale == 0) return fail("media timescale 0 in the " + at(mdhd)), -1;
        return 1;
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

    bool esds(const Mp4Box &entry, Mp4Track &c) {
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
        c.objectTypeIndication = static_cast<int>(oti);
        if (oti != kObjectMpeg4Audio && oti != kObjectMpeg2AacMain && oti != kObjectMpeg2AacLc && oti != kObjectMpeg2AacSsr) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%02X", oti);
            return fail(std::string("the 'mp4a' track holds object type indication ") + hex +
                        (oti == 0x69 || oti == 0x6B ? " (MPEG audio layer 1/2/3)" : "") + ", not AAC: not supported");
        }
        const uint64_t configEnd = pos + length;
        pos += 13;                                   // the fixed fields of the DecoderConfigDescriptor
        uint8_t config[kMaxConfigBytes];
        if (pos >= configEnd && oti != kObjectMpeg2AacMain && oti != kObjectMpeg2AacSsr) {
            // No DecoderSpecificInfo (ffmpeg's empty_moov files when the
            // encoder's configuration was not known yet): AAC LC at the rate
            // and channel count of the sample entry.
            length = entryConfig(entry, config);
            if (length == 0) return fail("no AudioSpecificConfig in the " + at(box) + ", and the sample entry gives no usable rate or channel count");
            c.notes.push_back("the " + at(box) + " has no AudioSpecificConfig: AAC LC assumed, at the rate and channel count of its sample entry");
        } else {
            if (!descriptor(d, pos, configEnd, tag, length) || tag != kTagDecoderSpecificInfo || length == 0 ||
                length > kMaxConfigBytes)
                return fail("no usable AudioSpecificConfig in the " + at(box));
            if (!src_.read(pos, config, static_cast<size_t>(length))) return fail(cut);
        }
        std::string why;
        if (!parseAudioSpecificConfig(config, static_cast<size_t>(length), c.asc, why))
            return fail(why + " (in the " + at(box) + ")");
        // MPEG-2 AAC types: the object type is that of the descriptor.
        if (oti != kObjectMpeg4Audio) c.asc.coreObjectType = static_cast<int>(oti - kObjectMpeg2AacMain) + 1;
        return true;
    }

    // An AudioSpecificConfig of AAC LC for the sample entry's rate (16.16
    // fixed point) and channel count; its length in bytes, 0 if they are unusable.
    size_t entryConfig(const Mp4Box &entry, uint8_t *config) {
        Mp4Fields f(src_, entry.end);
        uint32_t channels = 0, rate = 0;
        if (!f.u16(entry.payload + 16, channels) || !f.u32(entry.payload + 24, rate)) return 0;
        rate >>= 16;
        int index = -1;
        for (int i = 0; i < aacd::kSamplingIndexCount; ++i)
            if (samplingRateOfIndex(i) == static_cast<int>(rate)) index = i;
        if (index < 0 || channels == 0 || channels > 6) return 0;
        // object type (5 bits), sampling index (4), channel configuration (4), three zero flags.
        const uint32_t bits = static_cast<uint32_t>(aacd::kObjectTypeLc) << 11 | static_cast<uint32_t>(index) << 7 | channels << 3;
        config[0] = static_cast<uint8_t>(bits >> 8);
        config[1] = static_cast<uint8_t>(bits);
        return 2;
    }

    // The table of `count` entries of `entryBits` after `header` bytes of
    // the box's payload: false unless the box holds them all.
    bool table(const Mp4Box &b, uint64_t header, uint64_t count, uint64_t entryBits, uint64_t &first) {
        first = b.payload + header;
        if (b.payloadBytes() < header || (b.payloadBytes() - header) * 8 / entryBits < count)
            return fail(at(b) + " declares " + std::to_string(count) + " entries; it has room for fewer");
        return true;
    }

    void trex(const Mp4Box &mvex, Defaults &d) {
        Mp4BoxWalker w(src_, mvex.payload, mvex.end);
        Mp4Box b;
        while (w.find(fourcc("trex"), b)) {
            Mp4Fields f(src_, b.end);
            uint32_t id = 0;
            if (!f.u32(b.payload + 4, id) || id != t_.trackId) continue;
            f.u32(b.payload + 12, d.duration);
            f.u32(b.payload + 16, d.size);
            return;
        }
    }

    // Checks the tables against their boxes; the samples are walked later.
    bool sampleTable(const Mp4Box &stbl, Tables &tb) {
        Mp4Box stsz, stsc, stco, stts;
        bool compact = false, wide = false;
        if (!either(stbl, "stsz", "stz2", stsz, compact) || !child(stbl, "stsc", stsc) ||
            !either(stbl, "stco", "co64", stco, wide))
            return false;
        Mp4Fields f(src_, stsz.end);
        uint32_t constant = 0, count = 0, fieldBits = 32;
        if (compact) {
            if (!f.u8(stsz.payload + 7, fieldBits) || (fieldBits != 4 && fieldBits != 8 && fieldBits != 16))
                return fail("bad field size in the " + at(stsz));
        } else if (!f.u32(stsz.payload + 4, constant)) {
            return fail("cut " + at(stsz));
        }
        if (!f.u32(stsz.payload + 8, count)) return fail("cut " + at(stsz));
        if (constant == 0 && !table(stsz, 12, count, fieldBits, tb.sizes)) return false;
        if (constant != 0 && static_cast<uint64_t>(constant) * count > fileSize_)
            return fail(at(stsz) + ": " + std::to_string(count) + " samples of " + std::to_string(constant) +
                        " bytes do not fit the file");
        tb.fieldBits = fieldBits;
        tb.constant = constant;
        tb.samples = count;
        tb.sizesEnd = stsz.end;
        Mp4Fields c(src_, stco.end);
        if (!c.u32(stco.payload + 4, tb.chunkCount) || !table(stco, 8, tb.chunkCount, wide ? 64 : 32, tb.chunks)) return false;
        tb.wide = wide;
        tb.chunksEnd = stco.end;
        Mp4Fields s(src_, stsc.end);
        if (!s.u32(stsc.payload + 4, tb.runCount) || !table(stsc, 8, tb.runCount, 96, tb.runs)) return false;
        tb.runsEnd = stsc.end;
        t_.tableSamples = count;
        t_.tableSampleSize = constant;
        // Durations.
        t_.mediaDuration = static_cast<uint64_t>(count) * aacd::kFrameLines;
        if (Mp4BoxWalker(src_, stbl.payload, stbl.end).find(fourcc("stts"), stts)) {
            Mp4Fields d(src_, stts.end);
            uint32_t entries = 0;
            uint64_t pos = 0;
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
    // An edit list that contradicts the media (it starts after its end or
    // presents none of it) is refused: its numbers cannot be trusted.
    bool timing(const Mp4Box &trak, uint32_t movieTimescale) {
        const uint64_t rate = t_.asc.samplingFrequency;
        const uint64_t decoded = t_.tableSamples * aacd::kFrameLines;
        const uint64_t mediaSamples = std::min(scaled(t_.mediaDuration, rate, t_.mediaTimescale), decoded);
        if (!t_.fragmented) t_.keepSamples = mediaSamples;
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
        uint64_t emptyEdits = 0;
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
                ++emptyEdits;
                continue;
            }
            if (used) {
                t_.notes.push_back("edits after the first of the edit list are ignored");
                break;
            }
            used = true;
            t_.hasEditList = true;
            if (!t_.fragmented && mediaTime >= t_.mediaDuration)
                return fail(at(elst) + ": the edit starts after the end of the media");
            // The times of the edit are media ticks: they mean nothing when
            // the ticks do not add up to the decoded length (a wrong timescale).
            const uint64_t byTicks = scaled(t_.mediaDuration, rate, t_.mediaTimescale);
            if (!t_.fragmented && (byTicks + aacd::kFrameLines < decoded || byTicks > decoded + aacd::kFrameLines))
                return fail(at(elst) + ": the edit list cannot be applied: by its timescale the media lasts " +
                            std::to_string(byTicks) + " samples, but it holds " + std::to_string(decoded));
            t_.skipSamples = scaled(mediaTime, rate, t_.mediaTimescale);
            if (!t_.fragmented && t_.skipSamples >= decoded)
                return fail(at(elst) + ": the edit starts at decoded sample " + std::to_string(t_.skipSamples) +
                            ", after the end of the media (" + std::to_string(decoded) + " samples)");
            if (movieTimescale == 0) continue;
            // The edit's length is in the movie's timescale, often coarser
            // than a sample: within one tick of the media's own end, that
            // end is the exact one. A fragmented file's media has no known
            // end, and a length of 0 there means all of it.
            const uint64_t edited = scaled(duration, rate, movieTimescale);
            if (t_.fragmented) {
                if (duration > 0) t_.keepSamples = edited;
                continue;
            }
            const uint64_t rest = mediaSamples - std::min(t_.skipSamples, mediaSamples);
            const uint64_t tick = (rate + movieTimescale - 1) / movieTimescale;
            t_.keepSamples = (edited >= rest || rest - edited <= tick) ? rest : edited;
            if (t_.keepSamples == 0)
                return fail(at(elst) + ": the edit list presents none of the " + std::to_string(decoded) +
                            " decoded samples (media timescale " + std::to_string(t_.mediaTimescale) +
                            ", sampling frequency " + std::to_string(rate) + " Hz)");
        }
        if (emptyEdits > 0)
            t_.notes.push_back(std::to_string(emptyEdits) + " empty edit(s) (delays) in the edit list ignored");
        return true;
    }

    ByteSource &src_;
    Mp4Track &t_;
    std::string &error_;
    uint64_t fileSize_ = UINT64_MAX;
};

} // namespace

struct Mp4Reader::State {
    explicit State(ByteSource &source) : src(source) {}

    ByteSource &src;
    Mp4Track t;
    std::string error;
    std::vector<uint8_t> movieBytes;   // the moov box
    std::unique_ptr<ByteSource> movie;
    MovieParser::Tables tables;
    MovieParser::Defaults defaults;
    // Walk of the moov's sample table.
    uint64_t tableSample = 0;
    uint32_t run = 0;                  // stsc entry
    uint32_t chunk = 0;                // 1-based chunk of the next sample, 0 before the first
    uint32_t chunkEnd = 0;             // first chunk of the next stsc entry
    uint32_t perChunk = 0;
    uint32_t inChunk = 0;              // samples of the chunk handed out
    uint64_t chunkOffset = 0;          // where the next sample of the chunk lies
    // The walk of the top-level boxes after the moov (fragmented files).
    uint64_t top = 0;                  // the next top-level box
    bool topEnd = false;
    bool havePending = false;          // a box header read ahead of the fragment's samples
    Mp4Box pending;
    // The runs of the current fragment's track fragment(s).
    struct Run {
        uint64_t entries = 0;          // first entry in the moof copy
        uint32_t count = 0;
        uint32_t flags = 0;
        uint32_t entryBytes = 0;
        uint64_t data = 0;             // file offset of its first sample
        uint32_t defaultSize = 0;
        uint32_t defaultDuration = 0;
    };
    std::vector<uint8_t> fragmentBytes;
    std::unique_ptr<ByteSource> fragment;
    std::vector<Run> runs;
    size_t runIndex = 0;
    uint32_t inRun = 0;
    uint64_t runOffset = 0;
    // Media time, to tell how much a stretch of damaged fragments held.
    uint64_t expectedTime = 0;
    uint32_t lastDuration = 0;
    uint64_t lostPending = 0;          // lost access units still to hand out
    uint64_t lostOffset = 0;
    uint64_t skippedSinceFragment = 0;
    uint64_t skipped = 0;
    size_t skipRegions = 0;

    bool fail(const std::string &m) {
        if (error.empty()) error = m;
        return false;
    }

    uint64_t fileSize() const { return src.seekable() ? src.size() : UINT64_MAX; }

    // The top-level box header at `pos`: 1 read, 0 the end of the input, -1 not a box.
    int header(uint64_t pos, Mp4Box &b, std::string &why) {
        const size_t n = src.fill(pos, static_cast<size_t>(kLargeBoxHeaderBytes));
        if (n == 0) return 0;
        if (n < kBoxHeaderBytes) {
            why = std::to_string(n) + " bytes after the last box at byte " + std::to_string(pos);
            return -1;
        }
        const uint8_t *p = src.at(pos);
        const uint32_t size32 = static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
                                static_cast<uint32_t>(p[2]) << 8 | p[3];
        b = Mp4Box{};
        b.type = static_cast<uint32_t>(p[4]) << 24 | static_cast<uint32_t>(p[5]) << 16 | static_cast<uint32_t>(p[6]) << 8 | p[7];
        b.start = pos;
        b.payload = pos + kBoxHeaderBytes;
        uint64_t size = size32;
        if (size32 == 1) {
            if (n < kLargeBoxHeaderBytes) {
                why = "box '" + fourccText(b.type) + "' at byte " + std::to_string(pos) + " is cut in its size field";
                return -1;
            }
            size = 0;
            for (int i = 8; i < 16; ++i) size = size << 8 | p[i];
            b.payload = pos + kLargeBoxHeaderBytes;
        } else if (size32 == 0) {
            size = fileSize() == UINT64_MAX ? UINT64_MAX - pos : fileSize() - pos;
        }
        if (fileSize() != UINT64_MAX && size > fileSize() - pos) {
            why = "box '" + fourccText(b.type) + "' at byte " + std::to_string(pos) + " claims " + std::to_string(size) +
                  " bytes; its container has " + std::to_string(fileSize() - pos) + " from there";
            return -1;
        }
        if (!printable(b.type) || size < b.payload - pos) {
            why = "no box header at byte " + std::to_string(pos);
            return -1;
        }
        b.end = size > UINT64_MAX - pos ? UINT64_MAX : pos + size;
        return 1;
    }

    // A box read into memory, within `limit` bytes.
    bool load(const Mp4Box &b, uint64_t limit, std::vector<uint8_t> &bytes, std::unique_ptr<ByteSource> &copy) {
        if (b.end - b.start > limit)
            return fail(at(b) + " holds " + std::to_string(b.end - b.start) + " bytes, more than the " +
                        std::to_string(limit >> 20) + " MiB aacdec reads of one '" + fourccText(b.type) + "' box");
        bytes.resize(static_cast<size_t>(b.end - b.start));
        if (!src.read(b.start, bytes.data(), bytes.size()))
            return fail(src.failed() ? src.error() : "the file ends inside the " + at(b));
        copy = std::make_unique<ByteSource>(bytes.data(), bytes.size(), b.start);
        return true;
    }

    bool open(unsigned wanted) {
        Mp4Box b;
        std::string why;
        for (;;) {
            const int got = header(top, b, why);
            if (got == 0) return fail("no 'moov' box: not a complete MP4 file");
            if (got < 0) return fail(why);
            top = b.end;
            if (b.type == fourcc("ftyp")) {
                uint32_t brand = 0;
                if (Mp4Fields(src, b.end).u32(b.payload, brand)) t.brand = fourccText(brand);
            } else if (b.type == fourcc("moov")) {
                break;
            } else if (b.type == fourcc("mdat") && !src.seekable()) {
                return fail("MP4 input whose 'moov' box follows the media data ('mdat' at byte " +
                            std::to_string(b.start) + ") must be a file, not a pipe");
            }
            if (b.end == UINT64_MAX) return fail("no 'moov' box: not a complete MP4 file");
        }
        if (!load(b, kMaxMp4MovieBytes, movieBytes, movie)) return false;
        Mp4Box moov = b;
        MovieParser parser(*movie, t, error);
        if (!parser.run(moov, wanted, fileSize(), tables, defaults)) return false;
        expectedTime = t.mediaDuration;
        // Fragments follow; on a pipe the header after the moov is read
        // before the samples in it move the input on.
        if (t.fragmented) readAhead();
        return true;
    }

    void readAhead() {
        havePending = nextTop(pending);
    }

    // The next top-level box of a fragmented file; false at the end. A
    // place that holds no box is damage: the next moof box is looked for.
    bool nextTop(Mp4Box &b) {
        for (;;) {
            if (topEnd) return false;
            std::string why;
            const int got = header(top, b, why);
            if (got == 0) return false;
            if (got > 0) {
                if (b.end == UINT64_MAX) topEnd = true;
                top = b.end;
                return true;
            }
            // A box cut by the end of a file is the end of what can be read.
            if (!resync()) {
                topEnd = true;
                return false;
            }
        }
    }

    // Finds the next 'moof' box (followed by its 'mfhd') after damage at `top`.
    bool resync() {
        constexpr size_t kMatch = 16;  // size, 'moof', size, 'mfhd'
        const uint64_t from = top;
        uint64_t pos = top + 1;
        ++skipRegions;
        for (;;) {
            const size_t n = src.fill(pos, ByteSource::kWindowBytes);
            if (n < kMatch) {
                const uint64_t end = pos + n;
                skipped += end - from;
                skippedSinceFragment += end - from;
                return false;
            }
            const uint8_t *p = src.at(pos);
            for (size_t i = 0; i + kMatch <= n; ++i) {
                if (std::memcmp(p + i + 4, "moof", 4) == 0 && std::memcmp(p + i + 12, "mfhd", 4) == 0) {
                    top = pos + i;
                    skipped += top - from;
                    skippedSinceFragment += top - from;
                    return true;
                }
            }
            pos += n - kMatch + 1;
        }
    }

    bool tableNext(Mp4Sample &s) {
        if (tableSample >= tables.samples) return false;
        ByteSource &m = *movie;
        if (chunk == 0 || inChunk == perChunk) {
            // The next chunk: from this stsc entry, or the next one.
            ++chunk;
            inChunk = 0;
            while (run == 0 || chunk >= chunkEnd) {
                if (run >= tables.runCount)
                    return fail("'stsc' box places " + std::to_string(tableSample) + " of the " +
                                std::to_string(tables.samples) + " samples");
                Mp4Fields f(m, tables.runsEnd);
                uint32_t first = 0, nextFirst = tables.chunkCount + 1;
                f.u32(tables.runs + 12ull * run, first);
                f.u32(tables.runs + 12ull * run + 4, perChunk);
                if (run + 1 < tables.runCount) f.u32(tables.runs + 12ull * (run + 1), nextFirst);
                if (first == 0 || nextFirst <= first || nextFirst > tables.chunkCount + 1 || perChunk == 0)
                    return fail("'stsc' box: entry " + std::to_string(run) + " is out of order or empty");
                if (run == 0) chunk = first;
                chunkEnd = nextFirst;
                ++run;
            }
            Mp4Fields c(m, tables.chunksEnd);
            uint32_t o32 = 0;
            const bool got = tables.wide ? c.u64(tables.chunks + 8ull * (chunk - 1), chunkOffset)
                                         : c.u32(tables.chunks + 4ull * (chunk - 1), o32);
            if (!got) return fail("'stco' box: no offset for chunk " + std::to_string(chunk));
            if (!tables.wide) chunkOffset = o32;
        }
        uint32_t size = tables.constant;
        if (size == 0) {
            Mp4Fields f(m, tables.sizesEnd);
            const uint64_t i = tableSample;
            if (tables.fieldBits == 4) {
                f.u8(tables.sizes + i / 2, size);
                size = (i % 2) ? (size & 0xF) : (size >> 4);
            } else if (tables.fieldBits == 8) {
                f.u8(tables.sizes + i, size);
            } else if (tables.fieldBits == 16) {
                f.u16(tables.sizes + 2 * i, size);
            } else {
                f.u32(tables.sizes + 4 * i, size);
            }
        }
        s = Mp4Sample{chunkOffset, size, false};
        chunkOffset += size;
        ++inChunk;
        ++tableSample;
        return true;
    }

    // Reads a moof box into memory and lists the runs of the track's
    // fragments. A fragment that cannot be read is damage: its samples are
    // lost, and the next one is looked for.
    bool parseFragment(const Mp4Box &moof) {
        runs.clear();
        runIndex = 0;
        inRun = 0;
        if (!load(moof, kMaxMp4FragmentBytes, fragmentBytes, fragment)) return false;
        ByteSource &m = *fragment;
        Mp4BoxWalker trafs(m, moof.payload, moof.end);
        Mp4Box traf;
        bool haveTime = false;
        uint64_t time = 0, duration = 0;
        while (trafs.find(fourcc("traf"), traf)) {
            Mp4Box tfhd;
            if (!Mp4BoxWalker(m, traf.payload, traf.end).find(fourcc("tfhd"), tfhd)) continue;
            Mp4Fields h(m, tfhd.end);
            uint32_t flags = 0, id = 0;
            if (!h.u32(tfhd.payload, flags) || !h.u32(tfhd.payload + 4, id)) continue;
            flags &= 0xFFFFFF;
            if (id != t.trackId) continue;
            uint64_t pos = tfhd.payload + 8;
            // Without an explicit base, the moof box (default-base-is-moof;
            // also what a first track fragment without the flag means).
            uint64_t base = moof.start;
            Run defaults;
            defaults.defaultDuration = this->defaults.duration;
            defaults.defaultSize = this->defaults.size;
            bool ok = true;
            if (flags & kBaseDataOffset) ok = h.u64(pos, base) && (pos += 8, true);
            if (flags & kSampleDescriptionIndex) pos += 4;
            if (ok && (flags & kDefaultDuration)) ok = h.u32(pos, defaults.defaultDuration) && (pos += 4, true);
            if (ok && (flags & kDefaultSize)) ok = h.u32(pos, defaults.defaultSize) && (pos += 4, true);
            if (ok && (flags & kDefaultFlags)) pos += 4;
            if (!ok) return damaged(moof, "cut 'tfhd' box");
            Mp4Box tfdt;
            if (Mp4BoxWalker(m, traf.payload, traf.end).find(fourcc("tfdt"), tfdt)) {
                Mp4Fields d(m, tfdt.end);
                uint32_t version = 0, t32 = 0;
                if (d.u8(tfdt.payload, version) &&
                    (version == 1 ? d.u64(tfdt.payload + 4, time) : (d.u32(tfdt.payload + 4, t32) && (time = t32, true))))
                    haveTime = true;
            }
            Mp4BoxWalker truns(m, traf.payload, traf.end);
            Mp4Box trun;
            uint64_t next = base;
            while (truns.find(fourcc("trun"), trun)) {
                Mp4Fields r(m, trun.end);
                Run run = defaults;
                uint32_t tflags = 0;
                if (!r.u32(trun.payload, tflags) || !r.u32(trun.payload + 4, run.count))
                    return damaged(moof, "cut 'trun' box");
                tflags &= 0xFFFFFF;
                run.flags = tflags;
                uint64_t p = trun.payload + 8;
                run.data = next;
                if (tflags & kDataOffset) {
                    uint32_t off = 0;
                    if (!r.u32(p, off)) return damaged(moof, "cut 'trun' box");
                    const int64_t signedOff = static_cast<int32_t>(off);
                    if (signedOff < 0 && static_cast<uint64_t>(-signedOff) > base)
                        return damaged(moof, "'trun' data offset before the file");
                    run.data = base + static_cast<uint64_t>(signedOff);
                    p += 4;
                }
                if (tflags & kFirstSampleFlags) p += 4;
                run.entryBytes = 4 * ((tflags & kSampleDuration ? 1 : 0) + (tflags & kSampleSize ? 1 : 0) +
                                      (tflags & kSampleFlags ? 1 : 0) + (tflags & kSampleTimeOffset ? 1 : 0));
                run.entries = p;
                // The count is checked against the box before anything is walked.
                if (p > trun.end || (run.entryBytes > 0 && (trun.end - p) / run.entryBytes < run.count))
                    return damaged(moof, "'trun' box at byte " + std::to_string(trun.start) + " declares " +
                                             std::to_string(run.count) + " samples; it has room for fewer");
                if (!(tflags & kSampleSize) && run.defaultSize == 0 && run.count > 0)
                    return damaged(moof, "'trun' box at byte " + std::to_string(trun.start) + " declares " +
                                             std::to_string(run.count) + " samples of 0 bytes");
                // Where the next run starts without an offset of its own, and the fragment's duration.
                uint64_t bytes = 0;
                for (uint32_t i = 0; i < run.count; ++i) {
                    uint32_t size = run.defaultSize, d = run.defaultDuration;
                    sampleFields(m, trun.end, run, i, size, d);
                    bytes += size;
                    duration += d;
                    if (d) lastDuration = d;
                }
                next = run.data + bytes;
                runs.push_back(run);
            }
            if (!truns.error().empty()) return damaged(moof, truns.error());
        }
        if (!trafs.error().empty()) return damaged(moof, trafs.error());
        // A stretch skipped before this fragment: its samples were lost. The
        // fragment's decode time tells how many (each held a byte at least).
        // A fragment that starts later than the one before ends (a segment
        // missing from a concatenation) lost the frames in between too.
        // Without decode times, a skipped stretch stands for one frame at least.
        uint64_t lost = skippedSinceFragment > 0 && !haveTime ? 1 : 0;
        if (haveTime && time > expectedTime && lastDuration > 0)
            lost = std::max(lost, (time - expectedTime + lastDuration / 2) / lastDuration);
        if (lost > kMaxConcealedFrames) {
            gapNote = "a gap of " + std::to_string(lost) + " frames before the " + at(moof) + ": " +
                      std::to_string(kMaxConcealedFrames) + " of them concealed";
            lost = kMaxConcealedFrames;
        }
        lostPending = lost;
        lostOffset = moof.start;
        skippedSinceFragment = 0;
        expectedTime = (haveTime ? time : expectedTime) + duration;
        return true;
    }

    // A moof box whose contents do not hold together: skipped, as damage.
    bool damaged(const Mp4Box &moof, const std::string &why) {
        runs.clear();
        if (notedDamage.empty()) notedDamage = why + " in the " + at(moof);
        ++damagedFragments;
        skippedSinceFragment += moof.end - moof.start;
        skipped += moof.end - moof.start;
        ++skipRegions;
        return true;
    }

    static void sampleFields(ByteSource &m, uint64_t end, const Run &run, uint32_t i, uint32_t &size, uint32_t &duration) {
        Mp4Fields f(m, end);
        uint64_t p = run.entries + static_cast<uint64_t>(i) * run.entryBytes;
        if (run.flags & kSampleDuration) {
            f.u32(p, duration);
            p += 4;
        }
        if (run.flags & kSampleSize) f.u32(p, size);
    }

    bool fragmentNext(Mp4Sample &s) {
        while (runIndex < runs.size()) {
            const Run &r = runs[runIndex];
            if (inRun == 0) runOffset = r.data;
            if (inRun == r.count) {
                ++runIndex;
                inRun = 0;
                continue;
            }
            uint32_t size = r.defaultSize, duration = 0;
            sampleFields(*fragment, fragment->size(), r, inRun, size, duration);
            s = Mp4Sample{runOffset, size, false};
            runOffset += size;
            ++inRun;
            return true;
        }
        return false;
    }

    bool next(Mp4Sample &s) {
        const bool got = nextUnit(s);
        units += got ? 1 : 0;
        return got;
    }

    bool nextUnit(Mp4Sample &s) {
        for (;;) {
            if (!error.empty()) return false;
            if (lostPending > 0) {
                --lostPending;
                s = Mp4Sample{lostOffset, 0, true};
                return true;
            }
            if (tableNext(s)) return true;
            if (!error.empty() || !t.fragmented) return false;
            if (fragmentNext(s)) return true;
            Mp4Box b;
            if (havePending) {
                b = pending;
                havePending = false;
            } else if (!nextTop(b)) {
                if (skippedSinceFragment > 0) {
                    // Damage after the last fragment: what it held is lost.
                    lostPending = 1;
                    lostOffset = top;
                    skippedSinceFragment = 0;
                    continue;
                }
                return false;
            }
            if (b.type == fourcc("moof")) {
                if (!parseFragment(b)) return false;
                readAhead();
            }
        }
    }

    uint64_t units = 0;                // access units handed out
    std::string notedDamage;
    std::string gapNote;
    uint32_t damagedFragments = 0;
};

Mp4Reader::Mp4Reader(ByteSource &src) : s_(std::make_unique<State>(src)) {}
Mp4Reader::~Mp4Reader() = default;

bool Mp4Reader::open(unsigned track, std::string &error) {
    const bool ok = s_->open(track);
    if (!ok) error = s_->error;
    return ok;
}

const Mp4Track &Mp4Reader::track() const { return s_->t; }
bool Mp4Reader::next(Mp4Sample &sample) { return s_->next(sample); }
const std::string &Mp4Reader::error() const { return s_->error; }
uint64_t Mp4Reader::skippedBytes() const { return s_->skipped; }
size_t Mp4Reader::skipRegions() const { return s_->skipRegions; }
uint64_t Mp4Reader::presentedAtEnd() const {
    const State &s = *s_;
    if (!s.t.fragmented || s.t.mediaTimescale == 0) return UINT64_MAX;
    const uint64_t decoded = s.units * aacd::kFrameLines;
    const uint64_t end = scaled(s.expectedTime, s.t.asc.samplingFrequency, s.t.mediaTimescale);
    if (end > decoded || end + aacd::kFrameLines <= decoded || end <= s.t.skipSamples) return UINT64_MAX;
    return std::min(s.t.keepSamples, end - s.t.skipSamples);
}

std::string Mp4Reader::damageNote() const {
    std::string note;
    if (s_->damagedFragments > 0)
        note = std::to_string(s_->damagedFragments) + " damaged fragment(s) skipped (the first: " + s_->notedDamage + ")";
    if (!s_->gapNote.empty()) note += (note.empty() ? "" : "; ") + s_->gapNote;
    return note;
}

} // namespace host
