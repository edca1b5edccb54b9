// Library loading, module paths and the ELF readers (DT_NEEDED and the version note), run on
// this test binary, which carries its own version note, and on damaged copies of it.
#include <gtest/gtest.h>

#include <elf.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <random>

#include "rtl/DynLib.h"
#include "rtl/ElfFile.h"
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

// A copy of a system library (not loaded by the test) to damage.
std::string LibraryImage() {
  rtl::HMODULE libz = rtl::LoadLibrary("libz.so.1");
  EXPECT_NE(libz, nullptr) << rtl::LastLibraryError();
  std::string image = kvxtest::ReadFile(rtl::ModuleFileName(libz));
  rtl::FreeLibrary(libz);
  return image;
}

template <class T>
T& At(std::string& image, uint64_t offset) {
  return *reinterpret_cast<T*>(&image[offset]);
}

const Elf64_Shdr* Section(std::string& image, uint32_t type) {
  const auto& header = At<Elf64_Ehdr>(image, 0);
  for (int i = 0; i < header.e_shnum; ++i) {
    const auto& section = At<Elf64_Shdr>(image, header.e_shoff + uint64_t(i) * sizeof(Elf64_Shdr));
    if (section.sh_type == type) return &section;
  }
  return nullptr;
}

// The dynamic entry of a tag (the library's sections sit at file offsets equal to their
// addresses in its first segments, as the linker lays out a shared library).
Elf64_Dyn* DynamicEntry(std::string& image, int64_t tag) {
  const Elf64_Shdr* dynamic = Section(image, SHT_DYNAMIC);
  for (uint64_t at = dynamic->sh_offset; at < dynamic->sh_offset + dynamic->sh_size;
       at += sizeof(Elf64_Dyn))
    if (At<Elf64_Dyn>(image, at).d_tag == tag) return &At<Elf64_Dyn>(image, at);
  return nullptr;
}

// Loads the file in a child process: true when the child ended normally (loaded or refused),
// false when the load crashed it.
bool LoadsWithoutCrashing(const std::string& path) {
  const pid_t child = fork();
  if (child == 0) {
    rtl::HMODULE module = rtl::LoadLibrary(path);
    _exit(module ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status);
}

// Damaged dynamic tables are refused before the loader sees them, with what is damaged.
TEST(DynLibTest, DamagedDynamicTablesAreRefusedWithTheirReason) {
  const struct {
    const char* Name;
    std::function<void(std::string&)> Damage;
    const char* Reason;
  } cases[] = {
      {"strsz", [](std::string& i) { DynamicEntry(i, DT_STRSZ)->d_un.d_val = 1ull << 40; },
       "the string table lies outside the file"},
      {"symbol-name",
       [](std::string& i) {
         At<Elf64_Sym>(i, Section(i, SHT_DYNSYM)->sh_offset + sizeof(Elf64_Sym)).st_name =
             0x7FFFFFFF;
       },
       "the name of symbol 1 lies outside the string table"},
      {"relocation-symbol",
       [](std::string& i) {
         auto& rela = At<Elf64_Rela>(i, DynamicEntry(i, DT_JMPREL)->d_un.d_ptr);
         rela.r_info = ELF64_R_INFO(0xFFFFFF, ELF64_R_TYPE(rela.r_info));
       },
       "a relocation names a symbol outside the symbol table"},
      {"relocation-place",
       [](std::string& i) {
         At<Elf64_Rela>(i, DynamicEntry(i, DT_RELA)->d_un.d_ptr).r_offset = 1ull << 40;
       },
       "a relocation writes outside the module"},
      {"no-end",
       [](std::string& i) {
         const Elf64_Shdr* dynamic = Section(i, SHT_DYNAMIC);
         for (uint64_t at = dynamic->sh_offset; at < dynamic->sh_offset + dynamic->sh_size;
              at += sizeof(Elf64_Dyn))
           if (At<Elf64_Dyn>(i, at).d_tag == DT_NULL) At<Elf64_Dyn>(i, at).d_tag = DT_DEBUG;
       },
       "the dynamic section has no end"},
  };
  for (const auto& c : cases) {
    std::string image = LibraryImage();
    c.Damage(image);
    const std::string path = WriteTemp(std::string("libdamaged-") + c.Name + ".so", image);
    EXPECT_EQ(rtl::LoadLibrary(path), nullptr) << c.Name;
    EXPECT_EQ(rtl::LastLibraryError(), path + ": damaged dynamic tables: " + c.Reason) << c.Name;
  }
}

// A library built for another machine is named as such (the loader says "No such file or
// directory" of an ARM library, which sends the user looking for a file that is there).
TEST(DynLibTest, ALibraryOfAnotherMachineSaysSo) {
  const auto machine = [](uint16_t value, bool big) {
    return [value, big](std::string& i) {
      i[18] = static_cast<char>(big ? value >> 8 : value & 0xFF);
      i[19] = static_cast<char>(big ? value & 0xFF : value >> 8);
      if (big) i[EI_DATA] = ELFDATA2MSB;
    };
  };
  const struct {
    const char* Name;
    std::function<void(std::string&)> Damage;
    const char* Built;
  } cases[] = {
      {"arm64", machine(EM_AARCH64, false), "ARM64 (AArch64)"},
      {"arm32",
       [&](std::string& i) {
         machine(EM_ARM, false)(i);
         i[EI_CLASS] = ELFCLASS32;
       },
       "32-bit ARM"},
      {"x86",
       [&](std::string& i) {
         machine(EM_386, false)(i);
         i[EI_CLASS] = ELFCLASS32;
       },
       "32-bit x86"},
      {"x32", [](std::string& i) { i[EI_CLASS] = ELFCLASS32; }, "x86-64 (32-bit)"},
      {"s390", machine(EM_S390, true), "IBM Z (s390)"},
      {"unknown", machine(0x7777, false), "machine number 30583"},
  };
  for (const auto& c : cases) {
    std::string image = LibraryImage();
    c.Damage(image);
    const std::string path = WriteTemp(std::string("libforeign-") + c.Name + ".so", image);
    EXPECT_EQ(rtl::LoadLibrary(path), nullptr) << c.Name;
    EXPECT_EQ(rtl::LastLibraryError(),
              path + ": built for " + c.Built +
                  ", not for this x86-64 system: install the x86-64 build of it")
        << c.Name;
  }
}

// Random bit flips in the dynamic symbol table and the relocations: each copy is refused or
// loads, none crashes the loader.
TEST(DynLibTest, BitFlippedSymbolAndRelocationTablesNeverCrashTheLoader) {
  const std::string original = LibraryImage();
  std::mt19937 random(7);
  int refused = 0;
  for (int variant = 0; variant < 120; ++variant) {
    std::string image = original;
    const Elf64_Shdr* table = Section(image, variant % 2 ? SHT_DYNSYM : SHT_RELA);
    for (int flip = 0; flip < 4; ++flip) {
      const uint64_t bit = random() % (table->sh_size * 8);
      image[table->sh_offset + bit / 8] ^= static_cast<char>(1 << (bit % 8));
    }
    const std::string path = WriteTemp("libflipped.so", image);
    EXPECT_TRUE(LoadsWithoutCrashing(path)) << "variant " << variant;
    refused += !rtl::ElfLoadProblem(path).empty();
  }
  EXPECT_GT(refused, 0);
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
