// SPDX-License-Identifier: BSD-2-Clause
// AACD_TARGET_BEGIN and AACD_TARGET_END bracket the kernel sources of a path
// whose file sets AACD_KERNEL_TARGET (an instruction set beyond the build's
// own), so that only that code is built for it; without it they are empty.
#ifndef AACD_KERNEL_TARGET_H
#define AACD_KERNEL_TARGET_H

// The target name expands before it is made part of the pragma's text.
#define AACD_STRINGIFY(x) #x
#if !defined(AACD_KERNEL_TARGET)
#define AACD_TARGET_BEGIN
#define AACD_TARGET_END
#elif defined(__clang__)
#define AACD_CLANG_TARGET(t) _Pragma(AACD_STRINGIFY(clang attribute push(__attribute__((target(t))), apply_to = function)))
#define AACD_TARGET_BEGIN AACD_CLANG_TARGET(AACD_KERNEL_TARGET)
#define AACD_TARGET_END _Pragma("clang attribute pop")
#else
#define AACD_GCC_TARGET(t) _Pragma("GCC push_options") _Pragma(AACD_STRINGIFY(GCC target(t)))
#define AACD_TARGET_BEGIN AACD_GCC_TARGET(AACD_KERNEL_TARGET)
#define AACD_TARGET_END _Pragma("GCC pop_options")
#endif

#endif
