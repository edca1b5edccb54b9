// The positions the play command keeps per movie: the folder the XDG rules give, an entry found
// again for the same file only (any bytes in its name; not once the file changed size, nor from
// a damaged entry), replaced whole and never left half-written, and a failed write that says why
// and keeps what was there.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "host/ResumeStore.h"
#include "rtl/Exception.h"
#include "tests/common/ScratchFolder.h"

namespace {

using kvxtest::TScratchFolder;

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

TEST(ResumeStore, TheFolderFollowsTheXdgRules) {
  const struct {
    const char* xdgStateHome;
    const char* home;
    const char* folder;
  } cases[] = {
      {"/x/state", "/home/u", "/x/state/kinovex-host"},
      {"/x/state/", "/home/u", "/x/state/kinovex-host"},
      {nullptr, "/home/u", "/home/u/.local/state/kinovex-host"},
      {"", "/home/u/", "/home/u/.local/state/kinovex-host"},      // set but empty: unset
      {"state", "/home/u", "/home/u/.local/state/kinovex-host"},  // relative: ignored
      {nullptr, nullptr, ""},
      {"relative", "also-relative", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ResumeFolder(c.xdgStateHome, c.home), c.folder)
        << (c.xdgStateHome ? c.xdgStateHome : "(unset)") << " " << (c.home ? c.home : "(unset)");
}

TEST(ResumeStore, APositionIsFoundAgainForTheSameUnchangedFileOnly) {
  TScratchFolder scratch("resume");
  const TResumeStore store(scratch.File("state/deep/kinovex-host"));  // made with its parents
  // Any bytes a name may have: a line break, Latin-1, a quote.
  const std::string odd = scratch.File("line\nbreak \xe9t\xe9 'q'.mp4");
  const std::string other = scratch.File("other.mp4");
  WriteFile(odd, "movie bytes");
  WriteFile(other, "other bytes");
  EXPECT_FALSE(store.Find(odd)) << "nothing kept yet";
  store.Keep(odd, 1240000);
  store.Keep(other, 5000000);
  EXPECT_EQ(store.Find(odd), 1240000);
  EXPECT_EQ(store.Find(other), 5000000);
  store.Keep(odd, 80000);
  EXPECT_EQ(store.Find(odd), 80000) << "replaced";
  EXPECT_EQ(
      std::filesystem::status(scratch.File("state")).permissions() & std::filesystem::perms::all,
      std::filesystem::perms::owner_all);
  // Only the two entries: no temporary file stays behind.
  int entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(store.Folder())) {
    EXPECT_EQ(entry.path().extension(), ".position") << entry.path();
    ++entries;
  }
  EXPECT_EQ(entries, 2);

  store.Forget(other);
  EXPECT_FALSE(store.Find(other));
  store.Forget(other);  // twice: nothing to forget
  WriteFile(odd, "movie bytes, re-encoded");
  EXPECT_FALSE(store.Find(odd)) << "another movie under the same name";
  EXPECT_FALSE(TResumeStore("").Find(odd));
  TResumeStore("").Keep(odd, 1);  // keeps nothing
}

TEST(ResumeStore, ADamagedOrStrangersEntryOffersNothing) {
  TScratchFolder scratch("resume");
  const TResumeStore store(scratch.File("state"));
  const std::string movie = scratch.File("movie.mp4");
  WriteFile(movie, "movie bytes");
  store.Keep(movie, 2000000);
  const std::string entry = store.EntryPath(movie);
  std::string kept;
  {
    std::ifstream in(entry, std::ios::binary);
    kept.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const struct {
    std::string bytes;
    const char* why;
  } cases[] = {
      {"", "empty"},
      {kept.substr(0, kept.size() / 2), "cut short"},
      {"kinovex-host position 1\nposition=abc\nsize=11\npath=" + movie, "no number"},
      {"kinovex-host position 1\nposition=-5\nsize=11\npath=" + movie, "a negative position"},
      {"kinovex-host position 1\nposition=99999999999999999999\nsize=11\npath=" + movie,
       "too large"},
      {"kinovex-host position 1\nposition=5 \nsize=11\npath=" + movie, "more than a number"},
      {"kinovex-host position 1\nsize=11\nposition=5\npath=" + movie, "out of order"},
      {"kinovex-host position 1\nposition=5\nsize=11\npath=" + movie + "x",
       "another path of the same hash"},
      {"kinovex-host position 9\nposition=5\nsize=11\npath=" + movie, "an unknown layout"},
  };
  for (const auto& c : cases) {
    WriteFile(entry, c.bytes);
    EXPECT_FALSE(store.Find(movie)) << c.why;
  }
  WriteFile(entry, kept);
  EXPECT_EQ(store.Find(movie), 2000000) << "the entry as written";
}

TEST(ResumeStore, AWriteThatFailsSaysWhyAndKeepsTheEntryBefore) {
  TScratchFolder scratch("resume");
  const std::string movie = scratch.File("movie.mp4");
  WriteFile(movie, "movie bytes");
  // A folder below a plain file cannot be made, whoever runs the test.
  const TResumeStore blocked(scratch.File("movie.mp4/state"));
  try {
    blocked.Keep(movie, 1000000);
    ADD_FAILURE() << "no exception";
  } catch (const rtl::Exception& e) {
    EXPECT_NE(e.Message().find("cannot make the folder " + scratch.File("movie.mp4")),
              std::string::npos)
        << e.Message();
  }
  // The rename cannot replace a folder standing where the entry goes: the temporary file goes,
  // the entry before stays.
  const TResumeStore store(scratch.File("state"));
  store.Keep(movie, 3000000);
  const std::string other = scratch.File("other.mp4");
  WriteFile(other, "x");
  std::filesystem::create_directories(store.EntryPath(other) + "/full");
  EXPECT_THROW(store.Keep(other, 1000000), rtl::Exception);
  int temporary = 0;
  for (const auto& entry : std::filesystem::directory_iterator(store.Folder()))
    temporary += entry.path().extension() == ".tmp";
  EXPECT_EQ(temporary, 0);
  EXPECT_EQ(store.Find(movie), 3000000);
}

}  // namespace
