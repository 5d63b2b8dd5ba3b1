#pragma once
// A fresh folder per test and process (other build folders may run the same tests at the same time), named
// after its test and removed with everything in it when the test ends.

#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>
#include <string>

namespace soak {

class TTestFolder : public testsupport::TTempDir {
public:
    TTestFolder() : TTempDir(NameOfTest()) {}

private:
    static std::string NameOfTest() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string("soak_") + info->test_suite_name() + "_" + info->name();
        for (char& c : name)
            if (c == '/')
                c = '_';
        return name;
    }
};

} // namespace soak
