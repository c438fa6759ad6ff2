#pragma once
// The name generator of parameterised tests whose cases carry a `name`
// member, so that a failure names its case:
//     INSTANTIATE_TEST_SUITE_P(Cases, Suite, ::testing::ValuesIn(kCases), testsupport::CaseName());
#include <gtest/gtest.h>

#include <string>

namespace testsupport {

struct CaseName {
    template <class Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const
    {
        return std::string(info.param.name);
    }
};

}  // namespace testsupport
