// SPDX-License-Identifier: BSD-2-Clause
// The vector kernels (FFT stages, inverse MDCT) are compiled once per
// instruction-set path, and the decoder picks one copy at run time. Each copy
// lives in a namespace named after its path; the namespace is inline, so a
// file sees its own copy under the aacd:: names. Files that name no path get
// the build's own vector unit, `native`: SSE2 on x86-64, NEON on ARM.
//
// A path's file defines AACD_KERNEL_PATH (and AACD_KERNEL_PLAIN or
// AACD_KERNEL_SSE41) before it includes anything of the kernels.
#ifndef AACD_KERNEL_PATH_H
#define AACD_KERNEL_PATH_H

#ifndef AACD_KERNEL_PATH
#define AACD_KERNEL_PATH native
#endif

#define AACD_KERNEL_BEGIN                                                                                             \
    namespace aacd {                                                                                                   \
    inline namespace AACD_KERNEL_PATH {
#define AACD_KERNEL_END                                                                                               \
    }                                                                                                                  \
    }

#endif
