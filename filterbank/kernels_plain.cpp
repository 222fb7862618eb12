// The vector kernels built for plain: plain lanes, for every target; the reference the vector paths are checked against in the tests.
#define AACD_KERNEL_PATH plain
#define AACD_KERNEL_PLAIN 1

// Scalar helpers shared with the other paths come first, outside the target
// region, so that only this path's own code is built for the target.
#include <cstdint>

#include "common/omx/ac/api/omxAC_aac.h"
#include "common/omx/sp/api/armSP_FFT_reference.h"
#include "common/omx/sp/api/arm_fixed.h"
#include "filterbank/filterbank.h"

// The kernel sources, one after another; their local names do not clash.
#include "common/omx/sp/src/fft_radix2_ls.cpp"
#include "common/omx/sp/src/fft_radix4.cpp"
#include "common/omx/sp/src/fft_radix8_fs.cpp"
#include "common/omx/sp/src/fft_sequences.cpp"
#include "filterbank/imdct.cpp"
