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

// The inverse MDCT computed one sample at a time with the scalar FFT stages;
// same arguments and results as omxACAAC_MDCTInv_S32_S32, which must agree
// with it bit for bit.
int armACAAC_MDCTInv_scalar(int32_t *pSrcSpectralCoefs, int32_t *pDstPcmAudioOut, int32_t *pSrcDstOverlapAddBuf,
                            int32_t windowSequence, int32_t windowShape, int32_t prevWindowShape, int32_t pcmOutStride,
                            int32_t pcmBits, const void *const *pTables);

} // namespace aacd

#endif
