// SPDX-License-Identifier: BSD-2-Clause
// Test helpers: input bytes as a temporary file or through a pipe.
#ifndef AACD_TEST_HOST_TEMP_INPUT_H
#define AACD_TEST_HOST_TEMP_INPUT_H

#include <gtest/gtest.h>

#include <cstdio>
#include <thread>
#include <unistd.h>
#include <vector>

#include "host/decode_session.h"
#include "host/input/byte_source.h"

// A temporary file holding `bytes`, removed at the end of the test.
class TempFile {
public:
    explicit TempFile(const std::vector<uint8_t> &bytes) {
        file_ = std::tmpfile();
        EXPECT_NE(file_, nullptr);
        EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file_), bytes.size());
        std::rewind(file_);
    }
    ~TempFile() { std::fclose(file_); }
    std::FILE *get() const { return file_; }

private:
    std::FILE *file_;
};

// Decodes `bytes` written into a pipe by another thread.
inline host::DecodeResult decodeFromPipe(const std::vector<uint8_t> &bytes,
                                         const host::DecodeOptions &options = host::DecodeOptions{}) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    std::thread writer([&] {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = write(fds[1], bytes.data() + done, bytes.size() - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        close(fds[1]);
    });
    std::FILE *in = fdopen(fds[0], "rb");
    host::ByteSource src(in, "pipe");
    EXPECT_FALSE(src.seekable());
    host::DecodeResult r = host::decodeSource(src, options);
    // Drain what the decoder did not read, so that the writer ends.
    char sink[4096];
    while (std::fread(sink, 1, sizeof sink, in) > 0) {
    }
    writer.join();
    std::fclose(in);
    return r;
}

#endif
