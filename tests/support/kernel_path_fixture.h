// SPDX-License-Identifier: BSD-2-Clause
// The fixture of the tests that run once per kernel path (tests/checkasm/):
// each path this build has and this CPU runs; the others are skipped with a
// note saying why. test_checkasm.cpp instantiates it for every path.
#ifndef AACD_TEST_KERNEL_PATH_FIXTURE_H
#define AACD_TEST_KERNEL_PATH_FIXTURE_H

#include <gtest/gtest.h>

#include <string>

#include "decoder/cpu_paths.h"

class KernelPath : public ::testing::TestWithParam<int32_t> {
protected:
    void SetUp() override {
        const char *name = aacd::cpuPathName(GetParam());
        if (!aacd::kernelTable(GetParam())) GTEST_SKIP() << "path " << name << ": not built for this architecture";
        if (!aacd::cpuRunsPath(GetParam())) GTEST_SKIP() << "path " << name << ": this CPU cannot run it";
        kernels = aacd::kernelTable(GetParam());
    }
    const aacd::KernelTable *kernels = nullptr;
};

inline std::string kernelPathName(const ::testing::TestParamInfo<int32_t> &info) {
    return aacd::cpuPathName(info.param);
}

#endif
