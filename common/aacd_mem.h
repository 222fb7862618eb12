// SPDX-License-Identifier: BSD-2-Clause
// The decoder's own memory copy and fill: plain copy and fill semantics,
// no library call. The copy moves 12 bytes per step when source and
// destination share their alignment, single bytes otherwise; the fill
// stores 40 bytes per step and the rest byte by byte.
#ifndef AACD_MEM_H
#define AACD_MEM_H

#include <cstddef>
#include <cstdint>

namespace aacd {

inline void memCopy(void *dst, const void *src, size_t n) {
    if (!dst) return;
    auto *d = static_cast<uint8_t *>(dst);
    auto *s = static_cast<const uint8_t *>(src);
    if (((reinterpret_cast<uintptr_t>(d) ^ reinterpret_cast<uintptr_t>(s)) & 3u) == 0) {
        while (n && (reinterpret_cast<uintptr_t>(d) & 3u)) { *d++ = *s++; --n; }
        while (n >= 12) {
            for (int k = 0; k < 12; ++k) d[k] = s[k];
            d += 12; s += 12; n -= 12;
        }
    }
    while (n--) *d++ = *s++;
}

inline void memFill(void *dst, uint8_t value, size_t n) {
    auto *d = static_cast<uint8_t *>(dst);
    while (n >= 40) {
        for (int k = 0; k < 40; ++k) d[k] = value;
        d += 40; n -= 40;
    }
    while (n--) *d++ = value;
}

template <typename T> inline void clearRecord(T &r) { memFill(&r, 0, sizeof(T)); }

} // namespace aacd

#endif
