// SPDX-License-Identifier: BSD-2-Clause
// Stack high-water mark of a call: it runs on a thread whose stack is painted
// with a pattern beforehand, and the deepest byte the pattern lost tells how
// much stack the thread used (the stack grows down). The thread's descriptor
// and TLS sit in the painted region too, so bounds leave room for them.
#pragma once

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace testsupport {

constexpr size_t kPaintedStackBytes = 1 << 20;

inline size_t paintedStackUsed(void *(*fn)(void *), void *arg, size_t stackBytes = kPaintedStackBytes) {
    constexpr uint8_t kPaint = 0xA5;
    std::vector<uint8_t> stack(stackBytes, kPaint);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstack(&attr, stack.data(), stack.size());
    pthread_t thread;
    const int started = pthread_create(&thread, &attr, fn, arg);
    EXPECT_EQ(started, 0);
    if (started == 0) pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    size_t untouched = 0;
    while (untouched < stack.size() && stack[untouched] == kPaint) ++untouched;
    return stack.size() - untouched;
}

} // namespace testsupport
