// Reference spectral data decoder for the tests (see spectral_data_reference.cpp).
#ifndef AACD_TESTS_SYNTAX_SPECTRAL_DATA_REFERENCE_H
#define AACD_TESTS_SYNTAX_SPECTRAL_DATA_REFERENCE_H

#include <cstdint>

#include "syntax/syntax.h"

namespace spectral_reference {

// Same arguments and results as armACAAC_DecodeSpectralData.
int decodeSpectralData(int32_t *pQuantSpec, int32_t windowSequence, int32_t numWinGrp, int32_t samplingFrequencyIndex,
                       const uint8_t *pSectCb, const uint8_t *pSectEnd, const int32_t *pWinGrpLen,
                       const int32_t *pNumSec, AACD_BitReader &br);

} // namespace spectral_reference

#endif
