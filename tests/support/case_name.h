// Names a parameterised test after its row: the row's `name` member becomes
// the test's suffix, so ctest lists "Cases/Suite.Test/NoCommand" instead of a
// number or a dump of the row's bytes.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace phylab::testing {

struct CaseName {
  template <class Row>
  std::string operator()(const ::testing::TestParamInfo<Row>& info) const {
    return std::string(info.param.name);
  }
};

}  // namespace phylab::testing
