// The syntax object library also holds the channel element decoder, which
// calls into the stream configuration and the spectral tools. This program
// links neither, and no test here runs a channel element: weak stand-ins
// satisfy the linker and give way to the real definitions wherever those
// are linked too.
#include <cstdint>

#include "common/omx/ac/api/omxAC_aac.h"

struct AACD_McInfo;
struct AACD_Instance;

extern "C" {
__attribute__((weak)) int AACD_chn_config(int32_t, int32_t, int32_t, AACD_McInfo *, AACD_Instance *) { return -1; }
__attribute__((weak)) int omxACAAC_QuantInv_S32_I(int32_t *, const int16_t *, int32_t, const int32_t *, int32_t,
                                                  const uint8_t *, int32_t, int32_t, const uint8_t *const *,
                                                  const uint8_t *const *, const uint16_t *, const uint16_t *,
                                                  const int32_t *, const int32_t *) {
    return OMX_Sts_BadArgErr;
}
__attribute__((weak)) extern const int32_t Power2Table[4] = {};
__attribute__((weak)) extern const int32_t armACAAC_InvQuantTable[1025] = {};
}
