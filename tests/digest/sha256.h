// SPDX-License-Identifier: BSD-2-Clause
// SHA-256 for the output digests of the digest test.
#ifndef AACD_TEST_SHA256_H
#define AACD_TEST_SHA256_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

class Sha256 {
public:
    Sha256();
    void update(const uint8_t *data, size_t size);
    // The digest of everything passed to update; the object is spent afterwards.
    std::array<uint8_t, 32> finish();

private:
    void compress(const uint8_t *block);

    uint32_t h_[8];
    uint8_t block_[64];
    size_t used_ = 0;     // bytes in block_
    uint64_t length_ = 0; // bytes hashed so far
};

// Lower-case hex text of the first `bytes` bytes of a digest.
std::string hexOf(const std::array<uint8_t, 32> &digest, size_t bytes = 32);

#endif
