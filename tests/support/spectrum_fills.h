// SPDX-License-Identifier: BSD-2-Clause
// Input patterns for bit-exactness tests of the vector kernels: ordinary
// signal levels and the extremes where wrapping sums, product corrections and
// the one saturating product differ if done wrong.
#ifndef AACD_TEST_SPECTRUM_FILLS_H
#define AACD_TEST_SPECTRUM_FILLS_H

#include <cstdint>
#include <random>
#include <vector>

enum class Fill { Decoder, Loud, Full, Extremes, AllMin, AllMax, Zero };

inline void fill(std::vector<int32_t> &v, Fill f, std::mt19937 &rng) {
    const int32_t ext[] = {INT32_MIN, INT32_MAX, 0, -1, 1, INT32_MIN + 1, 16383, -16385};
    for (size_t i = 0; i < v.size(); ++i) {
        switch (f) {
        case Fill::Decoder: v[i] = static_cast<int32_t>(rng()) >> 8; break; // ordinary signal levels
        case Fill::Loud: v[i] = static_cast<int32_t>(rng()) >> 3; break;    // beyond the headroom: sums wrap
        case Fill::Full: v[i] = static_cast<int32_t>(rng()); break;
        case Fill::Extremes: v[i] = ext[rng() % 8]; break;
        case Fill::AllMin: v[i] = INT32_MIN; break;
        case Fill::AllMax: v[i] = INT32_MAX; break;
        case Fill::Zero: v[i] = 0; break;
        }
    }
}

const Fill kFills[] = {Fill::Decoder, Fill::Loud, Fill::Full, Fill::Extremes, Fill::AllMin, Fill::AllMax, Fill::Zero};

#endif
