// Snapshot names: see SnapshotName.h.
#include "review/SnapshotName.h"

#include <algorithm>

#include "rtl/ClockText.h"
#include "rtl/Format.h"
#include "rtl/SysUtils.h"

namespace {

// Builds the name of a snapshot file from folder, movie and time, and the text entries stored with
// its picture; the two functions share no state, and only the naming looks at the disk.
constexpr int64_t kMicrosecondsPerSecond = 1000000;

}  // namespace

std::string SnapshotPath(const std::string& folder, const std::string& movieFile,
                         int64_t microseconds) {
  const std::string place =
      folder.empty() ? std::string() : rtl::IncludeTrailingPathDelimiter(folder);
  const std::string stem = rtl::ChangeFileExt(rtl::ExtractFileName(movieFile), "");
  // The fraction of a second is dropped, so pictures within one second share a base name:
  // 4530999999 gives 4530, written 01-15-30.
  const int64_t at = std::max<int64_t>(microseconds, 0) / kMicrosecondsPerSecond;
  const std::string base = rtl::Format(
      "%s%s_%02lld-%02lld-%02lld", place.c_str(), stem.c_str(), static_cast<long long>(at / 3600),
      static_cast<long long>(at / 60 % 60), static_cast<long long>(at % 60));
  std::string path = base + ".png";
  // The lowest free number is taken, so a gap is filled: with the plain name and _3 present, the
  // result is _2.
  for (int copy = 2; rtl::FileExists(path); ++copy)
    path = rtl::Format("%s_%d.png", base.c_str(), copy);
  return path;
}

TPngText SnapshotText(const std::string& movieFile, int64_t exact, int64_t picture) {
  TPngText text = {{"File", movieFile}};
  if (exact >= 0) {
    text.emplace_back("Position", rtl::ExactClockText(exact));
    text.emplace_back("Microseconds", std::to_string(exact));
    text.emplace_back("Picture", std::to_string(picture));
  }
  return text;
}
