// Internal pieces of the synthesis filterbank shared by its files and tests.
#ifndef AACD_FILTERBANK_H
#define AACD_FILTERBANK_H

#include <cstdint>

namespace aacd {

// Positions of the tables in armACAAC_IMDCT_Tables.
enum {
    kImdctWinSine = 0,
    kImdctWinKBD = 1,
    kImdctPreTwiddleShort = 2,
    kImdctFFTShort = 3,
    kImdctPreTwiddleLong = 4,
    kImdctFFTLong = 5,
    kImdctMaxMin = 6
};

// Window table layout (negated Q31): long rising half, zeros, short rising
// half at kWinShortOffset, ones.
constexpr int kWinShortOffset = 1472;
constexpr int kWinStopOffset = 1024;

} // namespace aacd

#endif
