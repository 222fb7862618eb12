// SPDX-License-Identifier: BSD-2-Clause
#include "host/input/fed_stream.h"

namespace host {

// Only the read callback is set, so the stream cannot seek.
std::FILE *openFedStream(void *context, FedRead read) {
    cookie_io_functions_t io{};
    io.read = read;
    return fopencookie(context, "rb", io);
}

} // namespace host
