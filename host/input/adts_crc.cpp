// SPDX-License-Identifier: BSD-2-Clause
// Which bytes each CRC word covers, as we read the ADTS syntax:
//  - one raw_data_block in the frame: the word right after the header
//    (adts_error_check) covers the 7 header bytes (fixed and variable
//    header, syncword included) and the block;
//  - several blocks: the word after the position table
//    (adts_header_error_check) covers the 7 header bytes and the position
//    table; the word after each block (adts_raw_data_block_error_check)
//    covers that block.
// The open point is what "the block" means. One reading protects only a
// leading part of each syntax element of the block (a fixed number of bits
// of each single channel, LFE and coupling element and of each channel stream
// of a channel pair). Finding those parts needs the element boundaries, that
// is a complete parse of the block's Huffman-coded data, which only the
// decoder does and the host cannot see. Here a block's CRC covers the whole
// block: every byte from its first to the last one before its CRC word.
// Neither ffmpeg (-err_detect crccheck) nor faad checks ADTS CRC words, and
// no encoder at hand writes them, so nothing here could confirm the regions:
// that is why aacdec checks them only on request (--crc-check).
#include "host/input/adts_crc.h"

namespace host {

namespace {

constexpr uint16_t kGenerator = 0x8005;  // x^16 + x^15 + x^2 + 1 without the x^16 term
constexpr size_t kCrcBytes = 2;
constexpr size_t kPositionBytes = 2;     // raw_data_block_position[i]

// step[v]: the register after eight shifts that start with v in its high
// byte and nothing coming in. The CRC is linear, so shifting in a byte is the
// step of (high byte XOR byte) combined with the low byte moved up.
struct ByteSteps {
    uint16_t step[256];
    constexpr ByteSteps() : step() {
        for (int v = 0; v < 256; ++v) {
            uint16_t r = static_cast<uint16_t>(v << 8);
            for (int b = 0; b < 8; ++b)
                r = static_cast<uint16_t>((r & 0x8000) ? (r << 1) ^ kGenerator : r << 1);
            step[v] = r;
        }
    }
};
constexpr ByteSteps kSteps;

uint16_t wordAt(const uint8_t *p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// Bytes of the position table and header CRC word in front of the first
// block of a frame with several blocks.
size_t tableBytes(const AdtsHeader &h) {
    return kPositionBytes * static_cast<size_t>(h.rawDataBlocks - 1);
}

// One-block frame: header, CRC word, block to the end of the frame.
bool frameChecks(const uint8_t *frame, size_t frameLength) {
    if (frameLength < kAdtsHeaderBytes + kCrcBytes) return false;
    const uint16_t header = crc16(frame, kAdtsHeaderBytes);
    const size_t block = kAdtsHeaderBytes + kCrcBytes;
    return crc16(frame + block, frameLength - block, header) == wordAt(frame + kAdtsHeaderBytes);
}

// Several blocks: header and position table, then the header CRC word.
bool headerChecks(const uint8_t *frame, const AdtsHeader &h) {
    const size_t covered = kAdtsHeaderBytes + tableBytes(h);
    return crc16(frame, covered) == wordAt(frame + covered);
}

} // namespace

uint16_t crc16(const uint8_t *bytes, size_t n, uint16_t crc) {
    for (size_t i = 0; i < n; ++i)
        crc = static_cast<uint16_t>(crc << 8 ^ kSteps.step[(crc >> 8 ^ bytes[i]) & 0xFF]);
    return crc;
}

AdtsCrcVerdict checkAdtsCrc(const uint8_t *frame, const AdtsFrame &f) {
    AdtsCrcVerdict v;
    const size_t length = static_cast<size_t>(f.header.frameLength);
    if (f.header.protectionAbsent || f.blocks.empty() || f.blocks.size() > kMaxAdtsBlocks) return v;
    if (f.blocks.size() == 1) {
        v.headerOk = frameChecks(frame, length);
        v.blockOk[0] = v.headerOk;
        return v;
    }
    v.headerOk = headerChecks(frame, f.header);
    // A table that contradicts the frame locates no block, even when its CRC
    // word checks: nothing can then be checked, so nothing is decoded.
    if (!v.headerOk || f.positionsBroken) return v;
    for (size_t i = 0; i < f.blocks.size(); ++i) {
        const AdtsBlock &b = f.blocks[i];
        const size_t begin = b.offset - f.offset, end = begin + b.length;
        v.blockOk[i] = b.delimited && end + kCrcBytes <= length && crc16(frame + begin, b.length) == wordAt(frame + end);
    }
    return v;
}

bool adtsCrcConfirms(const uint8_t *frame, size_t size, const AdtsHeader &h) {
    if (h.protectionAbsent) return false;
    if (h.rawDataBlocks == 1) {
        const size_t length = static_cast<size_t>(h.frameLength);
        return length <= size && frameChecks(frame, length);
    }
    return kAdtsHeaderBytes + tableBytes(h) + kCrcBytes <= size && headerChecks(frame, h);
}

} // namespace host
