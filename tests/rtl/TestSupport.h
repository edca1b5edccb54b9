// A fixture shared by the run-time layer's tests that gives each test its own scratch folder
// (whole-file helpers come from tests/common/FileContents.h).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/common/FileContents.h"

namespace rtltest {

// A fresh folder below /tmp for each test, removed with everything in it afterwards.
class TTempDirTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::string dir_;
};

}  // namespace rtltest
