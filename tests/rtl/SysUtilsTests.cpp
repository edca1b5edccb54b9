// File-name, folder, text and encoding helpers.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cmath>

#include "rtl/SysUtils.h"
#include "TestSupport.h"

namespace {

// Compares the rtl helpers for names, numbers, text encodings, folders and environment variables
// with literal expectations. Table-driven tests send each row through the helpers and attach its
// input or reason to a failure, so one bad row does not hide the next. The locale test changes
// process-wide state and puts it back, and the folder test works on real files in the fixture's
// scratch folder. No test relies on what another leaves behind.
struct TNameCase {
  const char* path;
  const char* name;
  const char* folder;
  const char* ext;
};

TEST(SysUtilsTest, FileNameParts) {
  const TNameCase cases[] = {
      {"/opt/host/Viewer.EXE", "Viewer.EXE", "/opt/host/", ".EXE"},
      {"Viewer", "Viewer", "", ""},
      {"/a.b/c", "c", "/a.b/", ""},
      {"/x/C:file.tar.gz", "C:file.tar.gz", "/x/", ".gz"},
      {"/", "", "/", ""},
  };
  // The folder keeps its closing slash, so folder plus name gives the path back. The extension
  // starts at the last dot of the name alone: "/a.b/c" has none, and "C:file.tar.gz" gives ".gz".
  for (const auto& c : cases) {
    EXPECT_EQ(rtl::ExtractFileName(c.path), c.name) << c.path;
    EXPECT_EQ(rtl::ExtractFilePath(c.path), c.folder) << c.path;
    EXPECT_EQ(rtl::ExtractFileExt(c.path), c.ext) << c.path;
  }
  EXPECT_EQ(rtl::ChangeFileExt("/a.b/Viewer.exe", ".ini"), "/a.b/Viewer.ini");
  EXPECT_EQ(rtl::ChangeFileExt("/a.b/Viewer", ".ini"), "/a.b/Viewer.ini");
  EXPECT_EQ(rtl::IncludeTrailingPathDelimiter("/x"), "/x/");
  EXPECT_EQ(rtl::IncludeTrailingPathDelimiter("/x/"), "/x/");
  EXPECT_EQ(rtl::ExcludeTrailingPathDelimiter("/x//"), "/x");
  EXPECT_EQ(rtl::ExcludeTrailingPathDelimiter("/"), "/");
  EXPECT_EQ(rtl::ExpandFileName("/a/./b/../c"), "/a/c");
  EXPECT_EQ(rtl::ExpandFileName("/a/b/"), "/a/b/");
  EXPECT_EQ(rtl::ExpandFileName("/.."), "/");
  EXPECT_EQ(rtl::ExpandFileName("rel"),
            rtl::IncludeTrailingPathDelimiter(rtl::GetCurrentDir()) + "rel");
}

TEST(SysUtilsTest, NumbersAndTexts) {
  struct {
    const char* text;
    int32_t expected;
  } cases[] = {{"42", 42},
               {"  -7", -7},
               {"0x1F", 31},
               {"0XfF", 255},
               {"$10", 16},
               {"2147483647", 2147483647},
               {"-2147483648", INT32_MIN},
               {"2147483648", -1},
               {"12a", -1},
               {"", -1},
               {"0x", -1},
               {"-", -1},
               {"7 ", -1}};
  // Here -1 marks a refusal, so no row may parse to -1. Leading blanks pass but trailing ones do
  // not, and 2147483648, one above INT32_MAX, is refused instead of wrapping.
  for (const auto& c : cases) EXPECT_EQ(rtl::StrToIntDef(c.text, -1), c.expected) << c.text;
  EXPECT_FALSE(rtl::TryStrToInt64("99999999999999999999"));
  // Reading the digits as a positive number and negating afterwards would overflow here: the
  // magnitude is one above INT64_MAX.
  EXPECT_EQ(rtl::TryStrToInt64("-9223372036854775808"), INT64_MIN);
  EXPECT_EQ(rtl::UpperCase("aBc-ä"), "ABC-ä");
  EXPECT_TRUE(rtl::SameText("HKLM", "hklm"));
  EXPECT_FALSE(rtl::SameText("HKLM", "HKL"));
  EXPECT_EQ(rtl::Trim("\t x y \r\n"), "x y");
  EXPECT_EQ(rtl::IntToStr(-12), "-12");
}

TEST(SysUtilsTest, SecondsToMicrosecondsRefusesWhatDoesNotFit) {
  EXPECT_EQ(rtl::SecondsToMicroseconds(2.5), 2500000);
  // This is -1.5 microseconds, and the fraction is cut towards zero; rounding down would give -2.
  EXPECT_EQ(rtl::SecondsToMicroseconds(-0.0000015), -1);
  EXPECT_EQ(rtl::SecondsToMicroseconds(9.2e12), int64_t{9200000000000000000});
  // INT64_MAX is about 9.22e18, so 9.2e12 seconds fit and 9.3e12 do not. Converting an
  // out-of-range or NaN double to an integer is undefined in C++, so the range has to be checked
  // before the conversion.
  for (double refused : {1e300, -1e300, 9.3e12, -9.3e12, std::nan(""), HUGE_VAL, -HUGE_VAL})
    EXPECT_FALSE(rtl::SecondsToMicroseconds(refused)) << refused;
}

TEST(SysUtilsTest, Utf8AndWideRoundTrip) {
  const std::string text = "Rohr \xC3\xA4 \xE2\x82\xAC \xF0\x9F\x8E\xA5";
  std::wstring wide = rtl::Utf8ToWide(text);
  EXPECT_EQ(wide, L"Rohr \u00E4 \u20AC \U0001F3A5");
  EXPECT_EQ(rtl::WideToUtf8(wide), text);
  // Broken, overlong and truncated sequences decode to U+FFFD, never past the end.
  EXPECT_EQ(rtl::Utf8ToWide("a\xC3"), L"a\uFFFD");
  EXPECT_EQ(rtl::Utf8ToWide("\xC0\xAF"), L"\uFFFD");
  // The literal is in two pieces because "\xFFb" would be read as one longer hex escape.
  EXPECT_EQ(rtl::Utf8ToWide("\xFF"
                            "b"),
            L"\uFFFDb");
}

// File names carry every byte string: valid UTF-8 decodes as text, each other byte is carried
// alone and comes back as itself, so any name opens again by its own bytes.
TEST(SysUtilsTest, FileNamesRoundTripEveryByteString) {
  struct TCase {
    std::string Bytes;
    std::wstring Wide;
    const char* Why;
  };
  // A carried byte becomes 0xDC00 plus its value, so 0xE9 turns into U+DCE9. Valid UTF-8 never
  // decodes to a surrogate, which keeps carried bytes apart from text; an encoded surrogate must
  // therefore be carried byte by byte too.
  const TCase cases[] = {
      {"Stra\xC3\x9F"
       "e.ts",
       L"Stra\u00DFe.ts", "valid UTF-8 is text"},
      {"caf\xE9.ts", L"caf\xDCE9.ts", "a Latin-1 byte is carried"},
      {"a\xC3(b", L"a\xDCC3(b", "a sequence cut short: its lead alone, the next byte kept"},
      {"\xED\xA0\x80", L"\xDCED\xDCA0\xDC80", "an encoded surrogate is three bytes"},
      {"\xC0\xAF", L"\xDCC0\xDCAF", "an overlong form is two bytes"},
      {"x\xEF\xBF\xBD", L"x\uFFFD", "a real U+FFFD stays text"},
      {"\xF0\x9F\x8E", L"\xDCF0\xDC9F\xDC8E", "a four-byte sequence cut at the end"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Why);
    EXPECT_EQ(rtl::FileNameToWide(c.Bytes), c.Wide);
    EXPECT_EQ(rtl::FileNameToBytes(rtl::FileNameToWide(c.Bytes)), c.Bytes);
  }
  // A lone surrogate that carries no byte has no bytes of its own: it becomes U+FFFD.
  EXPECT_EQ(rtl::FileNameToBytes(std::wstring(1, static_cast<wchar_t>(0xD800))), "\xEF\xBF\xBD");
}

TEST(SysUtilsTest, AnsiFollowsTheLocale) {
  // A later setlocale may overwrite the returned text, so it is copied before the locale changes.
  std::string saved = std::setlocale(LC_CTYPE, nullptr);
  std::setlocale(LC_CTYPE, "C");
  EXPECT_EQ(rtl::WideToAnsi(L"ab\u20AC"), "ab?");
  EXPECT_EQ(rtl::AnsiToWide("ab"), L"ab");
  // Where this locale is not installed, setlocale answers null and changes nothing, and the UTF-8
  // checks are passed over.
  if (std::setlocale(LC_CTYPE, "C.UTF-8")) {
    EXPECT_EQ(rtl::WideToAnsi(L"\u20AC"), "\xE2\x82\xAC");
    EXPECT_EQ(rtl::AnsiToWide("\xE2\x82\xAC\xFF"), L"\u20AC\uFFFD");
  }
  std::setlocale(LC_CTYPE, saved.c_str());
}

using FolderTest = rtltest::TTempDirTest;

TEST_F(FolderTest, ListsNamesKindsAndDates) {
  kvxtest::WriteFile(FDir + "/file.so", "x");
  kvxtest::WriteFile(FDir + "/.hidden", "x");
  ASSERT_EQ(mkdir((FDir + "/sub").c_str(), 0755), 0);
  // The target is relative to the link's own folder, so the link leads to sub and has to be listed
  // as a folder.
  ASSERT_EQ(symlink("sub", (FDir + "/link").c_str()), 0);
  auto entries = rtl::ListDirectory(FDir);
  auto kind = [&](const std::string& name) {
    auto it = std::find_if(entries.begin(), entries.end(), [&](auto& e) { return e.Name == name; });
    return it == entries.end() ? std::string("missing") : it->IsDirectory ? "dir" : "file";
  };
  EXPECT_EQ(entries.size(), 6u);
  EXPECT_EQ(kind("."), "dir");
  EXPECT_EQ(kind(".."), "dir");
  EXPECT_EQ(kind("file.so"), "file");
  EXPECT_EQ(kind(".hidden"), "file");
  EXPECT_EQ(kind("sub"), "dir");
  EXPECT_EQ(kind("link"), "dir");
  EXPECT_TRUE(rtl::ListDirectory(FDir + "/missing").empty());
  EXPECT_TRUE(rtl::FileExists(FDir + "/file.so"));
  EXPECT_FALSE(rtl::FileExists(FDir + "/sub"));
  EXPECT_TRUE(rtl::DirectoryExists(FDir + "/sub"));
  EXPECT_FALSE(rtl::DirectoryExists(FDir + "/file.so"));

  struct timespec times[2] = {{1700000000, 0}, {1700000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (FDir + "/file.so").c_str(), times, 0), 0);
  auto age = rtl::FileAge(FDir + "/file.so");
  ASSERT_TRUE(age);
  EXPECT_EQ(std::chrono::system_clock::to_time_t(*age), 1700000000);
  EXPECT_FALSE(rtl::FileAge(FDir + "/missing"));
}

TEST(SysUtilsTest, Environment) {
  rtl::SetEnv("KVX_RTL_TEST_VAR", "x=1");
  EXPECT_EQ(rtl::GetEnv("KVX_RTL_TEST_VAR"), "x=1");
  // An unset variable reads as empty text, so a caller cannot tell it from one set to "".
  EXPECT_EQ(rtl::GetEnv("KVX_RTL_TEST_UNSET_VAR"), "");
}

}  // namespace
