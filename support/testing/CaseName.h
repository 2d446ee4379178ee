// The name a parameterised test takes from its case, so that a test's name
// says which row of the table failed and stays the same from build to build:
//
//   INSTANTIATE_TEST_SUITE_P(Rows, SomeTest, ::testing::ValuesIn(kCases), CaseName());
//
// A case is either a record with a `name` field or the name itself (a C string
// or a std::string).
#pragma once

#include <string>
#include <type_traits>

#include <gtest/gtest.h>

struct CaseName {
  template <typename Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    if constexpr (std::is_convertible_v<const Case&, std::string>) {
      return std::string(info.param);
    } else {
      return std::string(info.param.name);
    }
  }
};
