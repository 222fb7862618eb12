// SPDX-License-Identifier: BSD-2-Clause
// The ADTS or LOAS frames of one transport stream track, found in its PES
// payloads, and how many frames packet loss took: counted from the PES
// time stamps, so that the output keeps its length and timing.
#ifndef AACD_HOST_INPUT_TS_AUDIO_H
#define AACD_HOST_INPUT_TS_AUDIO_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/input/ts_demux.h"

namespace host {

struct TsUnit {
    uint32_t lostFrames = 0;          // > 0: stands for that many lost frames (no data)
    const uint8_t *data = nullptr;    // an ADTS frame or a LOAS frame, header included
    size_t size = 0;
    uint64_t offset = 0;              // input byte of the packet of the PES it came in
};

class TsAudioReader {
public:
    // Longest run of lost frames that is concealed; a longer jump of the
    // time stamps is a discontinuity of the stream, not loss.
    static constexpr int kMaxLostSeconds = 10;

    TsAudioReader(TsDemuxer &demuxer, TsCoding coding) : demux_(demuxer), coding_(coding) {}

    // Sampling rate of the decoded frames and, for LOAS, the 1024-sample
    // frames each LOAS frame holds: needed to turn time stamps into frames.
    void setTiming(int sampleRate, int framesPerLoasFrame) {
        rate_ = sampleRate;
        loasFrames_ = framesPerLoasFrame;
    }

    // The next frame or run of lost frames; `data` is valid until the next
    // call. False at the end of the track.
    bool next(TsUnit &u);

    // The framing found: a LATM track whose payload is ADTS reads as ADTS.
    TsCoding coding() const { return coding_; }
    bool relabelled() const { return relabelled_; }

    uint64_t lostFrames() const { return lostTotal_; }       // concealed (counted from time stamps)
    uint64_t brokenFrames() const { return broken_; }        // cut by a gap, dropped
    uint64_t skippedBytes() const { return skipped_; }       // payload without frame sync
    uint64_t timestampJumps() const { return jumps_; }       // time stamps that did not follow on

private:
    // Frame bytes at p (header included), 0 if no frame header starts there;
    // `avail` is at least headerBytes().
    size_t frameBytes(const uint8_t *p, size_t avail) const;
    size_t headerBytes() const;
    uint32_t framesOf(const uint8_t *p) const;
    bool load();
    void account(const TsPes &pes, uint32_t carryFrames);

    TsDemuxer &demux_;
    TsCoding coding_;
    int rate_ = 0;
    int loasFrames_ = 1;
    std::vector<uint8_t> buf_;      // the carried bytes of a frame begun in the last PES, then this PES's payload
    size_t pos_ = 0;
    size_t gapAt_ = SIZE_MAX;       // in buf_
    bool countedAtStart_ = false;   // the carried frame at buf_[0] was counted already
    uint64_t pesOffset_ = 0;
    uint32_t pendingLost_ = 0;
    bool started_ = false;
    bool ended_ = false;
    bool relabelled_ = false;
    // Time stamp accounting since the base PES.
    bool haveBase_ = false;
    uint64_t basePts_ = 0;
    int64_t framesSinceBase_ = 0;   // frames started (or concealed) since the base PES
    bool stamps_ = false;           // the track has time stamps
    uint64_t lostTotal_ = 0;
    uint64_t broken_ = 0;
    uint64_t skipped_ = 0;
    uint64_t jumps_ = 0;
};

} // namespace host

#endif
