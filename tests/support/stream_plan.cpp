// SPDX-License-Identifier: BSD-2-Clause
#include "support/stream_plan.h"

#include "host/input/adif.h"

namespace host {

// Tests for ADIF first, because any other input goes to the ADTS parser. On failure, ok stays
// false.
StreamPlan planStream(const uint8_t *data, size_t size) {
    StreamPlan plan;
    if (size == 0) {
        plan.error = "empty input";
        return plan;
    }
    if (looksLikeAdif(data, size)) {
        plan.ok = describeAdif(data, size, plan);
        return plan;
    }
    plan.format = StreamFormat::Adts;
    plan.adts = parseAdtsStream(data, size);
    // A truncated tail is an error only when no whole frame precedes it.
    if (plan.adts.frames.empty()) {
        plan.error = plan.adts.truncated ? truncatedMessage(plan, size) : "no ADTS or ADIF sync found";
        return plan;
    }
    // Only the first frame is checked against the decoder.
    const AdtsFrame &f = plan.adts.frames.front();
    plan.ok = describeAdtsFrame(data + f.offset, f, plan);
    return plan;
}

std::string truncatedMessage(const StreamPlan &plan, size_t size) {
    return truncatedMessage(plan.adts.truncatedOffset, size);
}

} // namespace host
