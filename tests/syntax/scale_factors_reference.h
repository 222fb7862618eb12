// Reference scale factor decoder for the tests (see scale_factors_reference.cpp).
#ifndef AACD_TESTS_SYNTAX_SCALE_FACTORS_REFERENCE_H
#define AACD_TESTS_SYNTAX_SCALE_FACTORS_REFERENCE_H

#include <cstdint>

#include "syntax/syntax.h"

namespace scale_factor_reference {

// Same arguments and results as armACAAC_DecodeScaleFactorData.
int decodeScaleFactorData(int16_t *pScalefactor, int32_t numWinGrp, int32_t globalGain, const uint8_t *pSfbCb,
                          int32_t maxSfb, AACD_BitReader &br);

} // namespace scale_factor_reference

#endif
