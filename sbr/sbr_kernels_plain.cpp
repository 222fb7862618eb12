// SPDX-License-Identifier: BSD-2-Clause
// The SBR kernels on plain lanes: every target has them, and test_checkasm
// checks each vector path against them.
#define AACD_KERNEL_PATH plain
#define AACD_KERNEL_PLAIN 1
#include "sbr/sbr_kernel_sources.h"
