// SPDX-License-Identifier: BSD-2-Clause
// The vector kernels on plain lanes: every target has them, and the tests
// check each vector path against them.
#define AACD_KERNEL_PATH plain
#define AACD_KERNEL_PLAIN 1
#include "kernels/kernel_sources.h"
