// SPDX-License-Identifier: BSD-2-Clause
// aacddec: a GstAudioDecoder that decodes AAC Low Complexity with the aacd
// library (raw blocks with an AudioSpecificConfig, ADTS or ADIF in;
// interleaved S16LE or S32LE out).
#ifndef AACD_GST_AACD_DEC_H
#define AACD_GST_AACD_DEC_H

#include <gst/audio/gstaudiodecoder.h>

G_BEGIN_DECLS

#define GST_TYPE_AACD_DEC (gst_aacd_dec_get_type())
G_DECLARE_FINAL_TYPE(GstAacdDec, gst_aacd_dec, GST, AACD_DEC, GstAudioDecoder)

G_END_DECLS

#endif
