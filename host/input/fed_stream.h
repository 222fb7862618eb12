// SPDX-License-Identifier: BSD-2-Clause
// A stdio stream over bytes a binding is fed (JavaScript's pushed bytes,
// Python's fed ones): the decoding loop reads them through a ByteSource as
// it reads a pipe, and `read` waits for more where the binding can.
#ifndef AACD_HOST_FED_STREAM_H
#define AACD_HOST_FED_STREAM_H

#include <cstddef>
#include <cstdio>
#include <sys/types.h>

namespace host {

// Copies up to `size` fed bytes to `buf`: their count, 0 at the end of the input.
using FedRead = ssize_t (*)(void *context, char *buf, size_t size);

// A read-only stream whose reads call `read(context, ...)`; null if none can
// be made. The caller closes it with fclose.
std::FILE *openFedStream(void *context, FedRead read);

} // namespace host

#endif
