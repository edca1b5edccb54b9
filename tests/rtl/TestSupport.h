// Helpers shared by the run-time layer's tests: whole-file reading and writing and a fixture
// that gives each test its own scratch folder.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace rtltest {

std::string ReadAll(const std::string& path);
void WriteAll(const std::string& path, const std::string& bytes);

// A fresh folder below /tmp for each test, removed with everything in it afterwards.
class TTempDirTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::string dir_;
};

}  // namespace rtltest
