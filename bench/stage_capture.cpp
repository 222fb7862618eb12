// SPDX-License-Identifier: BSD-2-Clause
#include "bench/stage_capture.h"

#include <algorithm>
#include <cstring>

#include "config/channel_map.h"
#include "decoder/instance.h"
#include "support/decoder_setup.h"
#include "support/stream_decoder.h"
#include "syntax/band_tables.h"

namespace stages {

namespace {

using namespace aacd;

// Builds a Capture by taking each raw data block of an ADTS stream twice: first through the stage
// functions one at a time, then through the decoder. captureStream drives the loop, in which the
// Walker stores every channel's stage inputs, aacd_decode_frame decodes the same block, and
// matchesDecoder compares the two resulting spectra. The walk has to come before the decoder's
// call, because it starts from the noise seeds the decoder holds at that moment. One Walker serves
// the whole stream, since headers and window shapes carry over between blocks. The first failure
// sets the error text and ends the capture, leaving the entries gathered so far.
constexpr int32_t kAacLc = 2;  // audio object type

// The walk of the channel elements of one stream, in decoding order. Like
// the decoder it keeps the last pair header and ics_info from one element
// to the next (noise substitution of a pair without common window reads the
// M/S mask the last common-window pair left).
class Walker {
public:
    explicit Walker(Capture &c) : c_(c), scratch_(16) {}

    // Walks block k; `decoder` is the decoder's state before its call on the
    // block (the noise generator's seeds). False, with c_.error, where the
    // block holds what the walk does not follow.
    bool walk(size_t k, const AACD_Instance &decoder) {
        // Noise substitution gets the seeds by address, so the walk works on copies and the
        // decoder's own seeds stay as they are for its call on the same block.
        noiseSeed_ = decoder.noiseSeed;
        std::memcpy(noiseSeedTable_, decoder.noiseSeedTable, sizeof noiseSeedTable_);
        // The scratch decoder's reader, and its readers of the data, fill and
        // program configuration elements.
        AACD_Instance *skipper = static_cast<AACD_Instance *>(scratch_.setup.instance);
        // A reference, not a copy: the element readers below take the instance and read through
        // this same position.
        AACD_BitReader &br = skipper->bits;
        // An unbounded reader fetches five bytes at its current byte, which the zero bytes padded
        // onto each block leave room for near the end.
        bitsStart(br, c_.blocks[k].data(), kUnbounded);
        // Channels from this index on belong to block k; finishBlock counts them from here.
        const size_t first = c_.channelFrames.size();
        for (;;) {
            const uint32_t id = bitsRead(br, 3);
            int32_t tag, count;
            switch (id) {
            case kElementEnd: return finishBlock(k, first);
            case kElementSce:
            case kElementLfe:
            case kElementCpe:
                if (!element(k, br, id)) return false;
                break;
            case kElementDse: AACD_getdata(&tag, &count, nullptr, skipper); break;
            case kElementFil: AACD_getfill(nullptr, skipper); break;
            case kElementPce:
                // The configuration lands in the scratch instance, so the decoder under comparison
                // is not touched.
                if (AACD_get_prog_config(&skipper->programConfig, &tag, skipper) != 0)
                    return fail(k, "program configuration rejected");
                break;
            // A 3-bit id is 0..7 and all values but 2 have a case above, so only a coupling
            // channel element ends up here.
            default:
                c_.error = "block " + std::to_string(k) + ": element " + std::to_string(id) + " is not walked";
                return false;
            }
        }
    }

private:
    // Returns false in every case, so that a caller can record the reason and give up in one
    // statement.
    bool fail(size_t k, const char *what) {
        c_.error = "block " + std::to_string(k) + ": " + what;
        return false;
    }

    // Inverse of the split into byte pointer and bit offset: three bytes on with offset 5 is bit
    // 29.
    static uint32_t positionOf(const uint8_t *data, const uint8_t *p, int32_t offset) {
        return uint32_t(p - data) * 8 + uint32_t(offset);
    }

    // One channel element from its element_instance_tag on.
    bool element(size_t k, AACD_BitReader &br, uint32_t id) {
        const uint8_t *data = br.base;
        const bool pair = id == kElementCpe;
        // Stays 0 for a lone channel, which has no pair header to read it from.
        int32_t commonWindow = 0;
        OMXAACChanInfo &ci = chanInfo_;
        // ci points at the walker's own members, so what a stage function writes to ics_ is seen
        // through ci by the next one and survives into the next element.
        ci.ics_info_ptr = &ics_;
        ci.chan_pair_ptr = &pairElement_;
        ci.id_syn_ele = int32_t(id);
        ci.sampling_frequency_index = c_.sfIndex;
        ci.pred_sfb_max = 0;
        if (pair) {
            // The stage functions take a byte pointer and a bit offset, so the reader's position
            // is split before the call and put together again after it. Bit 29 becomes byte 3,
            // offset 5.
            const uint8_t *p = data + br.pos / 8;
            int32_t offset = int32_t(br.pos % 8);
            AACD_LtpInfo *ltp[2] = {&ltp_, &ltp_};
            if (omxACAAC_DecodeChanPairElt(&p, &offset, &ics_, &pairElement_, kAacLc, ltp) != 0)
                return fail(k, "pair header rejected");
            br.pos = positionOf(data, p, offset);
            commonWindow = pairElement_.common_window;
            // With a common window the pair header has already delivered the ics_info, and the
            // sizes that follow from it are set here: 8 windows of 128 lines for EIGHT_SHORT,
            // otherwise one of 1024. Without it each channel stream brings its own ics_info.
            if (commonWindow) {
                const bool eightShort = ics_.window_sequence == kEightShort;
                ci.window_length = eightShort ? kShortWindowLines : kFrameLines;
                ci.num_windows = eightShort ? kShortWindows : 1;
                ci.num_swb = eightShort ? numSwbShort[c_.sfIndex] : numSwbLong[c_.sfIndex];
            }
        } else {
            // The element_instance_tag of a lone channel; for a pair, the header decoder above
            // starts on the tag itself.
            bitsSkip(br, 4);
        }

        // Kept as an index because the vector grows in the loop below, which may move its entries.
        const size_t first = c_.channelFrames.size();
        Spectrum work[2];
        int32_t noise[2] = {}, intensity[2] = {};
        for (int ch = 0; ch < (pair ? 2 : 1); ++ch) {
            // Must come before noiseless decoding: these are copies of ci and ics_ as that stage
            // finds them. For the second channel of a pair they include what decoding the first
            // one left.
            c_.ics.push_back({k, br.pos, commonWindow, ci, ics_});
            c_.channelFrames.emplace_back();
            // Taken after the vector has grown and used only within this turn, as the next
            // emplace_back may invalidate it.
            ChannelFrame &f = c_.channelFrames.back();
            const uint8_t *p = data + br.pos / 8;
            int32_t offset = int32_t(br.pos % 8);
            if (omxACAAC_NoiselessDecode(&p, &offset, f.scalefactors, f.quantised.v, f.codebooks, f.tns.coef, &ci,
                                         commonWindow, kAacLc, &ltp_, &noise[ch], &intensity[ch]) != 0)
                return fail(k, "channel stream rejected");
            br.pos = positionOf(data, p, offset);
            // The second channel decodes into the same ics_ and ci, so everything the later stages
            // need is copied into the frame now.
            f.maxSfb = ics_.max_sfb;
            f.numGroups = ics_.num_window_groups;
            std::copy(ics_.window_group_length, ics_.window_group_length + 8, f.groupLength);
            f.windowLength = ci.window_length;
            f.sfIndex = c_.sfIndex;
            f.windowSequence = ics_.window_sequence;
            f.windowShape = ics_.window_shape;
            f.tnsPresent = ci.tns_data_present;
            // Without TNS the filter fields keep the zeros of the value-initialised frame, and
            // channelTools skips the filter by the same flag.
            if (f.tnsPresent) {
                std::copy(ci.n_filt, ci.n_filt + 8, f.tns.n_filt);
                std::copy(ci.coef_res, ci.coef_res + 8, f.tns.coef_res);
                std::copy(ci.length, ci.length + 8, f.tns.length);
                std::copy(ci.order, ci.order + 8, f.tns.order);
                std::copy(ci.direction, ci.direction + 8, f.tns.direction);
            }
            // Inverse quantisation works in place, so it runs on a copy and f.quantised remains
            // its untouched input.
            work[ch] = f.quantised;
            if (omxACAAC_QuantInv_S32_I(work[ch].v, f.scalefactors, f.numGroups, f.groupLength, f.maxSfb,
                                        f.codebooks, f.sfIndex, f.windowLength, swbWidthShort, swbWidthLong,
                                        numSwbShort, numSwbLong, Power2Table, armACAAC_InvQuantTable) != 0)
                return fail(k, "inverse quantisation rejected");
        }
        return pair ? pairTools(k, first, work, noise, intensity) : channelTools(k, first, work[0], noise[0], 0);
    }

    // M/S, the pair's noise substitution and intensity stereo, then the
    // per-channel tools.
    bool pairTools(size_t k, size_t first, Spectrum *work, const int32_t *noise, const int32_t *intensity) {
        // These references hold through the whole function, because nothing below adds to
        // channelFrames; c_.pairs is a separate vector.
        ChannelFrame &l = c_.channelFrames[first], &r = c_.channelFrames[first + 1];
        const bool ms = pairElement_.common_window && pairElement_.ms_mask_present != 0;
        // Stored before any tool changes the work spectra. Only the second channel's intensity
        // flag counts, since intensity codebooks are carried by the right channel.
        if (ms || intensity[1]) {
            c_.pairs.emplace_back();
            PairFrame &p = c_.pairs.back();
            p.left = first;
            p.right = first + 1;
            p.dequantisedLeft = work[0];
            p.dequantisedRight = work[1];
            p.pairElement = pairElement_;
            std::memcpy(p.codebooksRight, r.codebooks, sizeof p.codebooksRight);
            p.ms = ms;
            p.intensity = intensity[1] != 0;
        }
        // Has to run before intensity stereo, which reads the right channel's codebooks as this
        // call leaves them.
        if (ms && omxACAAC_DecodeMsStereo_S32_I(work[0].v, work[1].v, &pairElement_, r.codebooks, l.numGroups,
                                                 l.groupLength, l.maxSfb, l.sfIndex, l.windowLength, swbWidthShort,
                                                 numSwbShort, swbWidthLong, numSwbLong) != 0)
            return fail(k, "M/S rejected");
        // Left before right: both channels draw on the same running seeds, so swapping them would
        // give noise that differs from the decoder's.
        for (int ch = 0; ch < 2; ++ch)
            if (noise[ch] && !noiseSubstitution(c_.channelFrames[first + ch], work[ch], ch))
                return fail(k, "noise substitution rejected");
        // The right channel's intensity bands are derived from the left spectrum, which must
        // therefore already hold its noise.
        if (intensity[1] && omxACAAC_DecodeIsStereo_S32(work[0].v, work[1].v, r.scalefactors, r.codebooks,
                                                         r.numGroups, r.groupLength, r.maxSfb, r.sfIndex,
                                                         r.windowLength) != 0)
            return fail(k, "intensity stereo rejected");
        // The noise flags are passed as 0 because the substitution has just run; a second run
        // would overwrite the bands and move the seeds on.
        return channelTools(k, first, work[0], 0, 0) && channelTools(k, first + 1, work[1], 0, 1);
    }

    bool noiseSubstitution(const ChannelFrame &f, Spectrum &s, int32_t pairChannel) {
        // The stage function reports success as 0, which becomes true here. The seeds are members,
        // so each call goes on from where the last one stopped.
        return omxACAAC_DecodeMsPNS_S32_I(s.v, f.codebooks, f.scalefactors, f.maxSfb, f.numGroups, f.groupLength,
                                          f.sfIndex, f.windowLength, &noiseSeed_, pairChannel, pairElement_.ms_used,
                                          noiseSeedTable_, armACAAC_PNSConsts, swbWidthShort, swbWidthLong) == 0;
    }

    // Noise substitution of a lone channel (the pair's runs in pairTools),
    // deinterleaving of short windows and TNS.
    bool channelTools(size_t k, size_t index, Spectrum &s, int32_t noise, int32_t pairChannel) {
        ChannelFrame &f = c_.channelFrames[index];
        if (noise && !noiseSubstitution(f, s, pairChannel)) return fail(k, "noise substitution rejected");
        // Short windows arrive grouped, with the windows of a group interleaved band by band. The
        // reordering needs a separate output, which then replaces s; long windows are already in
        // order.
        if (f.windowLength == kShortWindowLines) {
            Spectrum grouped;
            if (omxACAAC_DeinterleaveSpectrum_S32(s.v, grouped.v, f.numGroups, f.groupLength, f.maxSfb, f.sfIndex,
                                                  kShortWindowLines, numSwbShort, swbWidthShort) != 0)
                return fail(k, "deinterleaving rejected");
            s = grouped;
        }
        // Stored whether or not TNS follows; without it, tnsInput and synthesisInput are equal.
        f.tnsInput = s;
        if (f.tnsPresent &&
            omxACAAC_DecodeTNS_S32_I(s.v, f.tns.n_filt, f.tns.length, f.tns.order, f.tns.coef_res, f.tns.coef,
                                     f.tns.direction, f.maxSfb, 1, f.sfIndex, f.windowLength) != 0)
            return fail(k, "TNS rejected");
        f.synthesisInput = s;
        return true;
    }

    // The frame call's output layout: one slot per channel in element order.
    bool finishBlock(size_t k, size_t first) {
        const size_t channels = c_.channelFrames.size() - first;
        // The upper bound of 6 is also the number of decoder channels that matchesDecoder
        // searches.
        if (channels == 0 || channels > size_t(kMaxChannels)) return fail(k, "no channels or too many");
        // Only ever grows, so a channel's last shape is kept; a slot seen for the first time
        // starts with shape 0.
        previousShape_.resize(std::max(previousShape_.size(), channels), 0);
        for (size_t s = 0; s < channels; ++s) {
            ChannelFrame &f = c_.channelFrames[first + s];
            // A stereo block gives both channels stride 2, with slots 0 and 1.
            f.stride = int32_t(channels);
            f.slot = int32_t(s);
            // The old shape has to be read before this frame's shape replaces it for the next
            // block.
            f.previousShape = previousShape_[s];
            previousShape_[s] = f.windowShape;
        }
        return true;
    }

    // Held by reference, so the Capture must outlive the walker.
    Capture &c_;
    testsupport::OpenDecoder scratch_;
    OMXAACChanInfo chanInfo_{};
    OMXAACIcsInfo ics_{};
    OMXAACChanPairElt pairElement_{};
    AACD_LtpInfo ltp_{};
    uint32_t noiseSeed_ = 0;
    uint32_t noiseSeedTable_[8][60] = {};
    std::vector<int32_t> previousShape_;
};

// Each channel of block k matches a distinct channel of the decoder whose
// newest spectrum (the one its next call synthesises) holds the same words.
bool matchesDecoder(Capture &c, size_t k, size_t first, const AACD_Instance &inst) {
    // Bit i is set once decoder channel i has been claimed. Two identical channels, such as two
    // silent ones, therefore need two decoder channels that hold that spectrum.
    uint32_t used = 0;
    for (size_t j = first; j < c.channelFrames.size(); ++j) {
        bool found = false;
        // The search goes by content, so the decoder's channel order need not be the element
        // order.
        for (int i = 0; i < kMaxChannels && !found; ++i) {
            if ((used >> i & 1) || !inst.channelMap->entries[i].present) continue;
            if (std::memcmp(inst.conceal[i].lastSpectrum, c.channelFrames[j].synthesisInput.v,
                            sizeof(Spectrum::v)) == 0) {
                used |= 1u << i;
                found = true;
            }
        }
        if (!found) {
            c.error = "block " + std::to_string(k) + ": the walk's spectrum of channel " + std::to_string(j - first) +
                      " is not the decoder's";
            return false;
        }
    }
    return true;
}

} // namespace

Capture captureStream(const std::string &path, size_t maxFrames) {
    Capture c;
    std::vector<testsupport::AdtsBlock> adts = testsupport::adtsBlocks(testsupport::readFile(path));
    if (adts.size() > maxFrames) adts.resize(maxFrames);
    if (adts.empty()) {
        c.error = "no ADTS frames in " + path;
        return c;
    }
    const testsupport::PaddedBlocks padded = testsupport::padBlocks(adts);
    c.blocks = padded.bytes;
    c.blockLengths = padded.lengths;
    c.frames = adts.size();
    // The first block's header sets the configuration and sampling rate for the whole stream.
    c.channelConfig = adts[0].channelConfig;
    c.sfIndex = adts[0].samplingFrequencyIndex;
    c.sampleRate = AACD_samp_rate_info[c.sfIndex].sampleRate;
    c.channels = c.channelConfig;

    testsupport::OpenDecoder decoder(16);
    if (decoder.initStatus != AACD_OK) {
        c.error = "decoder initialisation failed";
        return c;
    }
    decoder.header.channelConfig = c.channelConfig;
    decoder.header.samplingFrequencyIndex = c.sfIndex;
    // A live view of the decoder, not a snapshot: the walk sees its state before the call on a
    // block, matchesDecoder the state after it.
    const AACD_Instance &inst = *static_cast<const AACD_Instance *>(decoder.setup.instance);
    std::vector<int32_t> pcm(testsupport::kOutputWords);
    AACD_FrameReport report{};
    // Created once, outside the loop, so that its carried state spans all blocks as the decoder's
    // does.
    Walker walker(c);
    for (size_t k = 0; k < c.frames; ++k) {
        const size_t first = c.channelFrames.size();
        if (!walker.walk(k, inst)) return c;
        // The one header field that changes from block to block.
        decoder.header.frameLength = c.blockLengths[k];
        if (aacd_decode_frame(&decoder.setup, &report, pcm.data(), c.blocks[k].data(), nullptr) != AACD_OK) {
            c.error = "block " + std::to_string(k) + " does not decode";
            return c;
        }
        // Only valid after the decoder's call, which brings lastSpectrum up to block k.
        if (!matchesDecoder(c, k, first, inst)) return c;
        // Channel configuration 0: the program configuration of the first block tells.
        if (c.channels == 0) c.channels = int(c.channelFrames.size() - first);
        // Configuration 2 with a block of one lone channel gives 1 against 2 and fails. Under
        // configuration 0 the first block passes by definition and later ones must equal it.
        if (c.channelFrames.size() - first != size_t(c.channels)) {
            c.error = "block " + std::to_string(k) + " does not carry the configuration's channels";
            return c;
        }
    }
    return c;
}

} // namespace stages
