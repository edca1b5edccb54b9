// System helpers: the application folder, the 64-bit system check, and file versions from the
// version note (including the module's own file found by its bare name).
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "rtl/SysUtils.h"
#include "support/SystemHelpers.h"

namespace {

const std::string kModulePath = std::string(KVX_BIN_DIR) + "/plugins/FFKinovex.so";

TEST(SystemHelpers, ApplicationDirIsTheExecutablesFolderWithTrailingDelimiter) {
  const std::string dir = ApplicationDir();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir.back(), '/');
  EXPECT_EQ(dir, rtl::ExtractFilePath(rtl::ExecutablePath()));
}

// A 64-bit build runs on a 64-bit system only.
TEST(SystemHelpers, IsWindows64AnswersTrueOnThis64BitSystem) {
  EXPECT_EQ(IsWindows64(), sizeof(void*) == 8);
}

TEST(SystemHelpers, FileVersionComesFromTheNoteOrIsFourZeros) {
  const std::string textFile = testing::TempDir() + std::to_string(getpid()) + "-kvx-not-elf.so";
  std::ofstream(textFile) << "not an ELF file\n";
  const struct {
    std::string file;
    std::string version;
  } cases[] = {
      {kModulePath, KVX_PROJECT_VERSION},
      {"", "0.0.0.0"},  // the test executable carries no note
      {textFile, "0.0.0.0"},
      {"/nonexistent/folder/none.so", "0.0.0.0"},
  };
  for (const auto& c : cases) EXPECT_EQ(GetFileVersion(c.file), c.version) << c.file;
  std::filesystem::remove(textFile);
}

// A bare name names the file beside the module holding the code (here the test executable),
// wherever the current folder is.
TEST(SystemHelpers, BareNameIsFoundBesideTheModuleNotInTheCurrentFolder) {
  const std::string bareName = "kvx-version-probe-" + std::to_string(getpid()) + ".so";
  const std::string besideModule = ApplicationDir() + bareName;
  std::filesystem::copy_file(kModulePath, besideModule);
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path("/");
  const std::string version = GetFileVersion(bareName);
  std::filesystem::current_path(previous);
  std::filesystem::remove(besideModule);
  EXPECT_EQ(version, KVX_PROJECT_VERSION);
}

}  // namespace
