// A fixture shared by the run-time layer's tests that gives each test its own scratch folder
// (whole-file helpers come from tests/common/FileContents.h).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/common/FileContents.h"
#include "tests/common/ScratchFolder.h"

namespace rtltest {

// A fresh folder below the temporary folder for each test, removed with everything in it
// afterwards.
class TTempDirTest : public testing::Test {
 protected:
  kvxtest::TScratchFolder FScratch{"rtl-test"};
  const std::string FDir = FScratch.Path();
};

}  // namespace rtltest
