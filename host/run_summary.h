// SPDX-License-Identifier: BSD-2-Clause
// What aacdec tells at the end of a run: the summary line and the exit status.
#ifndef AACD_HOST_RUN_SUMMARY_H
#define AACD_HOST_RUN_SUMMARY_H

#include <string>

#include "host/decode_session.h"

namespace host {

constexpr int kExitClean = 0;
constexpr int kExitError = 1;    // nothing, or not all of the input, decoded
constexpr int kExitDamaged = 2;  // decoded to the end, but with damage or skips

// Skipping more than this share of the input (in percent) is damage.
constexpr double kSkippedPercentDamage = 1.0;

// Seconds of output: every segment at its own rate.
double outputSeconds(const DecodeResult &r);

// True if more than kSkippedPercentDamage of the input bytes were skipped.
bool skippedTooMuch(const DecodeResult &r);

// kExitError if the run failed; kExitDamaged for bad frames, frames written
// as silence or too much input skipped; else kExitClean. Frames flagged
// lost on request (--drop, --loss-rate) are not damage.
int exitStatusOf(const DecodeResult &r);

// Frames written (up to the error if the run stopped early), then the counts:
// "88 frames, 0 bad, 0 dropped (concealed), 0 silenced, 2.043 s, 44100 Hz, 2 channel(s)".
// With CRC checking on a stream with CRC words, the blocks concealed for a
// failed CRC (also counted as bad) follow the silenced ones: "..., 0 silenced, 2 failed CRC, 2.043 s, ...".
std::string summaryLine(const DecodeResult &r);

} // namespace host

#endif
