// SPDX-License-Identifier: BSD-2-Clause
#include "aacd.h"

// Hands callers a pointer to one static string they must not free.
static const char kVersion[] = "PELORAN-AUDIOKIT_AACD_ARM_03.09.00_CORTEX-A8  build on Mar 15 2017 17:11:31";

extern "C" const char *aacd_decode_versionInfo(void) { return kVersion; }
