// SPDX-License-Identifier: BSD-2-Clause
// Test helper: the bytes of a committed test stream.
#ifndef AACD_TEST_HOST_VECTOR_FILE_H
#define AACD_TEST_HOST_VECTOR_FILE_H

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

inline std::string vectorFilePath(const std::string &name) { return std::string(AACD_VECTORS_DIR) + "/" + name; }

// Empty if the file cannot be read.
inline std::vector<uint8_t> readVectorFile(const std::string &name) {
    std::ifstream in(vectorFilePath(name), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

#endif
