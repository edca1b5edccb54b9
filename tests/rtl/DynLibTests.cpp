// Library loading, module paths and the ELF readers (DT_NEEDED and the version note), run on
// this test binary, which carries its own version note, and on damaged copies of it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <unistd.h>

#include "rtl/DynLib.h"
#include "rtl/SysUtils.h"
#include "TestSupport.h"

namespace {


struct TTestVersionNote {
  uint32_t nameSize;
  uint32_t descSize;
  uint32_t type;
  char name[8];
  uint16_t version[4];
};

__attribute__((section(".note.kinovex.version"), used, aligned(4)))
const TTestVersionNote kTestVersionNote = {8, 8, 1, "Kinovex", {3, 1, 4, 15}};

std::string WriteTemp(const std::string& name, const std::string& bytes) {
  // Per-process names, so that test processes running at once never share a file.
  std::string path = testing::TempDir() + "/" + std::to_string(getpid()) + "-" + name;
  kvxtest::WriteFile(path, bytes);
  return path;
}

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(DynLibTest, LoadLookUpAndFree) {
  rtl::HMODULE libm = rtl::LoadLibrary("libm.so.6");
  ASSERT_NE(libm, nullptr) << rtl::LastLibraryError();
  auto cosine = reinterpret_cast<double (*)(double)>(rtl::GetProcAddress(libm, "cos"));
  ASSERT_NE(cosine, nullptr);
  EXPECT_EQ(cosine(0.0), 1.0);
  std::string file = rtl::ModuleFileName(libm);
  EXPECT_EQ(file.front(), '/');
  EXPECT_TRUE(EndsWith(file, "libm.so.6")) << file;
  EXPECT_EQ(rtl::GetProcAddress(libm, "no_such_symbol_kvx"), nullptr);
  EXPECT_NE(rtl::LastLibraryError().find("no_such_symbol_kvx"), std::string::npos);
  EXPECT_TRUE(rtl::FreeLibrary(libm));
  EXPECT_FALSE(rtl::FreeLibrary(nullptr));
}

TEST(DynLibTest, FailedLoadKeepsTheSystemText) {
  EXPECT_EQ(rtl::LoadLibrary("/nonexistent/libkvx.so"), nullptr);
  std::string error = rtl::LastLibraryError();
  EXPECT_NE(error.find("/nonexistent/libkvx.so"), std::string::npos) << error;
  EXPECT_EQ(rtl::LoadLibrary(""), nullptr);
}

TEST(DynLibTest, TruncatedLibraryFailsInsteadOfFaulting) {
  rtl::HMODULE libm = rtl::LoadLibrary("libm.so.6");
  ASSERT_NE(libm, nullptr);
  std::string image = kvxtest::ReadFile(rtl::ModuleFileName(libm));
  rtl::FreeLibrary(libm);
  ASSERT_GT(image.size(), 8192u);
  std::string path = WriteTemp("libtruncated.so", image.substr(0, image.size() / 2));
  EXPECT_EQ(rtl::LoadLibrary(path), nullptr);
  EXPECT_EQ(rtl::LastLibraryError(), path + ": file too short");
  path = WriteTemp("libheader.so", image.substr(0, 100));  // program headers cut off too
  EXPECT_EQ(rtl::LoadLibrary(path), nullptr);
  EXPECT_FALSE(rtl::LastLibraryError().empty());
}

TEST(ModulePathTest, ExecutableAndLibrary) {
  std::string exe = rtl::ExecutablePath();
  EXPECT_TRUE(EndsWith(exe, "/rtl_tests")) << exe;
  EXPECT_EQ(rtl::ModulePathOf(reinterpret_cast<const void*>(&WriteTemp)), exe);
  EXPECT_EQ(rtl::ModuleFileName(nullptr), exe);
  std::string lib = rtl::ModulePathOf(reinterpret_cast<const void*>(&rtl::LoadLibrary));
  EXPECT_TRUE(EndsWith(lib, "/librtl.so")) << lib;
  EXPECT_EQ(rtl::ModulePathOf(nullptr), "");
}

TEST(ElfTest, NeededListsDirectDependencies) {
  auto needed = rtl::ElfNeeded(rtl::ExecutablePath());
  EXPECT_NE(std::find(needed.begin(), needed.end(), "librtl.so"), needed.end());
  EXPECT_NE(std::find(needed.begin(), needed.end(), "libc.so.6"), needed.end());
  EXPECT_TRUE(rtl::ElfNeeded("/nonexistent").empty());
}

TEST(ElfTest, VersionNote) {
  std::array<uint16_t, 4> version{};
  ASSERT_TRUE(rtl::ReadVersionNote(rtl::ExecutablePath(), version));
  EXPECT_EQ(version, (std::array<uint16_t, 4>{3, 1, 4, 15}));
  std::string lib = rtl::ModulePathOf(reinterpret_cast<const void*>(&rtl::LoadLibrary));
  EXPECT_FALSE(rtl::ReadVersionNote(lib, version));  // librtl carries no note
  EXPECT_FALSE(rtl::ReadVersionNote("/nonexistent", version));
  EXPECT_FALSE(rtl::ReadVersionNote(testing::TempDir(), version));  // a folder
}

TEST(ElfTest, DamagedFilesAnswerNothing) {
  std::string image = kvxtest::ReadFile(rtl::ExecutablePath());
  ASSERT_GT(image.size(), 4096u);
  std::string badTable = image;
  uint64_t hugeOffset = UINT64_MAX - 16;
  std::memcpy(&badTable[0x28], &hugeOffset, sizeof hugeOffset);  // e_shoff of ELF64
  std::string badNames = image;  // section contents beyond the end of the file
  badNames.resize(image.size() / 2);
  const std::pair<const char*, std::string> files[] = {
      {"text", "not an ELF file at all"},
      {"empty", ""},
      {"header-only", image.substr(0, 20)},
      {"bad-table", badTable},
      {"truncated", badNames},
  };
  for (const auto& [name, bytes] : files) {
    std::string path = WriteTemp(std::string("elf-") + name, bytes);
    std::array<uint16_t, 4> version{};
    EXPECT_FALSE(rtl::ReadVersionNote(path, version)) << name;
    EXPECT_TRUE(rtl::ElfNeeded(path).empty()) << name;
  }
}

}  // namespace
