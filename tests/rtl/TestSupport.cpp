// Scratch folders for the run-time layer's tests.
#include "TestSupport.h"

#include <cstdlib>
#include <filesystem>

namespace rtltest {

void TTempDirTest::SetUp() {
  char pattern[] = "/tmp/rtl-test-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  dir_ = pattern;
}

void TTempDirTest::TearDown() {
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

}  // namespace rtltest
