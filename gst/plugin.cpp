// SPDX-License-Identifier: BSD-2-Clause
// The "aacd" plugin: registers the aacddec element.
#include <gst/gst.h>

#include "gst/aacd_dec.h"

namespace {

// Below the distribution's AAC decoders (which register as primary), so
// that automatic pipelines only pick aacddec where nothing else decodes AAC;
// gst-launch and applications name it directly. To prefer it everywhere:
// GST_PLUGIN_FEATURE_RANK=aacddec:MAX (see README).
constexpr guint kRank = GST_RANK_SECONDARY;

gboolean pluginInit(GstPlugin *plugin) {
    return gst_element_register(plugin, "aacddec", kRank, GST_TYPE_AACD_DEC);
}

} // namespace

#define PACKAGE "aacd"
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, aacd, "AAC Low Complexity decoder (aacd library)", pluginInit,
                  AACD_VERSION, "BSD", "aacd", "aacd")
