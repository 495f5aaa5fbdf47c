// Names the cases of a GoogleTest table after their label, with every
// character a test name cannot hold made an underscore.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace zrvtest {

template <typename Case>
std::string labelOf(const testing::TestParamInfo<Case> &info)
{
    std::string name = info.param.label;
    for (char &c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

} // namespace zrvtest
