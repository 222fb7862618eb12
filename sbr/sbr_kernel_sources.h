// SPDX-License-Identifier: BSD-2-Clause
// The sources of the SBR kernels, for the files that build one path's copy
// (sbr_kernels_*.cpp), in the way of kernels/kernel_sources.h: they
// define AACD_KERNEL_PATH, the AACD_KERNEL_* variant and, for an instruction
// set beyond the build's own, AACD_KERNEL_TARGET. The build's own path is
// the sources compiled on their own.
#ifndef AACD_SBR_KERNEL_SOURCES_H
#define AACD_SBR_KERNEL_SOURCES_H

// Scalar helpers shared with the other paths come first, outside the target
// region, so that only this path's own code is built for the target.
#include <cstdint>
#include <utility>
#if defined(AACD_KERNEL_TARGET)
#include <immintrin.h>
#endif

#include "common/omx/sp/api/arm_fixed.h"
#include "kernels/kernel_target.h"
#include "sbr/qmf.h"
#include "sbr/qmf_tables.h"
#include "sbr/sbr_kernels.h"

AACD_TARGET_BEGIN
#include "sbr/qmf_analysis.cpp"
#include "sbr/qmf_synthesis.cpp"
#include "sbr/ps_kernels.cpp"
#include "sbr/ps_hybrid_kernels.cpp"
#include "sbr/hf_kernels.cpp"
#include "sbr/hf_adjust_kernels.cpp"
#include "sbr/sbr_kernel_table.cpp"
AACD_TARGET_END

#endif
