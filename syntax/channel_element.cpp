// SPDX-License-Identifier: BSD-2-Clause
// AACD_huffdecode: despite its name, the whole of a single channel, channel
// pair or LFE element, from its place in the channel map through the pair
// header, the noiseless decoding and the inverse quantisation of each channel.
#include "syntax/channel_element.h"

#include "common/aac_constants.h"
#include "decoder/instance.h"
#include "syntax/syntax.h"

using namespace aacd;

namespace {

// The common part of a pair with common_window 1: the shared ics_info and
// the M/S mask. False if the pair header is refused.
bool readCommonWindowHeader(AACD_Instance *inst, OMXAACChanInfo &ci) {
    // The pair header reads element_instance_tag and common_window again.
    bitsBack(inst->bits, 5);
    AACD_LtpInfo *ltp[2] = {&inst->ltpInfo, &inst->ltpInfo};
    if (decodeChanPairElt(inst->bits, &inst->icsInfo, &inst->chanPairElt, kObjectTypeLc, ltp) != 0) return false;
    setWindowLayout(ci, inst->icsInfo.window_sequence);
    return true;
}

// What the channel tools, concealment and the filterbank read of channel i.
void keepChannelResults(AACD_ChannelResults &res, int32_t i, const OMXAACChanInfo &ci, const OMXAACIcsInfo &ics) {
    res.windowLength[i] = int16_t(ci.window_length);
    res.maxSfb[i] = uint8_t(ics.max_sfb);
    res.numGroups[i] = uint8_t(ics.num_window_groups);
    for (int g = 0; g < kShortWindows; ++g) res.groupLength[i][g] = uint8_t(ics.window_group_length[g]);
    res.tnsPresent[i] = uint8_t(ci.tns_data_present);
}

// The channel's TNS filters for the TNS tool; without TNS data its windows
// have no filters.
void keepTnsFilters(AACD_TnsRecord *tns, const OMXAACChanInfo &ci) {
    if (ci.tns_data_present == 1) {
        for (int w = 0; w < kShortWindows; ++w) {
            tns->n_filt[w] = ci.n_filt[w];
            tns->coef_res[w] = ci.coef_res[w];
            tns->length[w] = ci.length[w];
            tns->order[w] = ci.order[w];
            tns->direction[w] = ci.direction[w];
        }
    } else {
        for (int w = 0; w < ci.num_windows && w < kShortWindows; ++w) tns->n_filt[w] = 0;
    }
}

// One individual_channel_stream into channel i: noiseless decoding, inverse
// quantisation and the window of its position. False on any refusal.
bool decodeChannel(AACD_Instance *inst, int32_t i, int32_t commonWindow, const AACD_McInfo *map, int32_t *spectrum,
                   uint8_t *windowSequence, uint8_t (*windowShape)[2]) {
    OMXAACChanInfo &ci = inst->chanInfo;
    const OMXAACIcsInfo &ics = inst->icsInfo;
    AACD_ChannelResults &res = inst->results;
    res.noisePresent[i] = 0;
    res.intensityPresent[i] = 0;
    AACD_TnsRecord *tns = inst->tnsRecordPtr[i];
    if (noiselessDecode(inst->bits, inst->scalefactorPtr[i], spectrum, inst->codebookPtr[i], tns->coef, &ci,
                        commonWindow, kObjectTypeLc, &inst->ltpInfo, &res.noisePresent[i],
                        &res.intensityPresent[i]) != 0)
        return false;
    keepChannelResults(res, i, ci, ics);

    if (inst->kernels->quantInv(spectrum, inst->scalefactorPtr[i], ics.num_window_groups, ics.window_group_length,
                                ics.max_sfb, inst->codebookPtr[i], ci.sampling_frequency_index, ci.window_length,
                                swbWidthShort, swbWidthLong, numSwbShort, numSwbLong, Power2Table,
                                armACAAC_InvQuantTable) != 0)
        return false;
    const int32_t pos = map->entries[i].position;
    windowSequence[pos] = uint8_t(ics.window_sequence);
    windowShape[pos][0] = uint8_t(ics.window_shape);
    keepTnsFilters(tns, ci);
    return true;
}

} // namespace

extern "C" int AACD_huffdecode(int32_t id, AACD_McInfo *map, uint8_t *windowSequence, uint8_t (*windowShape)[2],
                               uint8_t *msMode, int32_t **spectrum, int32_t *first, int32_t *last,
                               AACD_Instance *inst) {
    AACD_BitReader &br = inst->bits;
    if (id != kElementSce && id != kElementCpe && id != kElementLfe) return -1;
    const bool pair = id == kElementCpe;
    const int32_t tag = int32_t(bitsRead(br, 4));
    const int32_t commonWindow = pair ? int32_t(bitsRead(br, 1)) : 0;
    const int32_t c = AACD_chn_config(id, tag, commonWindow, map, inst);
    if (c < 0 || c >= kMaxChannels) return -1;

    OMXAACChanInfo &ci = inst->chanInfo;
    ci.ics_info_ptr = &inst->icsInfo;
    ci.chan_pair_ptr = &inst->chanPairElt;
    ci.element_instance_tag = map->entries[c].elementTag;
    ci.id_syn_ele = id;
    ci.sampling_frequency_index = map->samplingFrequencyIndex;
    ci.pred_sfb_max = 0;
    ci.prev_window_shape = windowShape[c][1];

    const int32_t lo = c;
    const int32_t hi = pair ? map->entries[c].partner : c;
    if (hi < 0 || hi >= kMaxChannels) return -1;
    if (!pair || commonWindow == 0) {
        msMode[map->entries[lo].position] = 0;
        msMode[map->entries[hi].position] = 0;
    } else {
        if (!readCommonWindowHeader(inst, ci)) return -1;
        const int32_t ms = inst->chanPairElt.ms_mask_present;
        msMode[map->entries[lo].position] = uint8_t(ms == 3 ? 255 : ms);
    }

    for (int32_t i = lo; i <= hi; ++i)
        if (!decodeChannel(inst, i, commonWindow, map, spectrum[i], windowSequence, windowShape)) return -1;
    *first = lo;
    *last = hi;
    return 0;
}
