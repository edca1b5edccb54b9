// Frame review through kinovex-host: goto, step and back from --script land on the pictures asked
// for (the window's frame code, after each exact= report line), and the snapshot taken on the
// last of them shows it and names the movie and the picture in its text chunks; with --stamp the
// same snapshot differs from the plain one only in its top-left corner.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/common/FileContents.h"
#include "tests/e2e/HostRun.h"

namespace {

TEST(E2E, ScriptedGotoStepsAndSnapshotLandOnExactPictures) {
  const std::string clip =
      e2e::MakeClip("review.mp4", "--size 320x240 --duration 4 --gop 12 --bframes 2");
  const std::string snapshots = e2e::Scratch().SubFolder("review-snapshots");
  kvxtest::TCommandStream host(e2e::HostCommand(
      "play '" + clip + "' --paused --report --snapshot-dir '" + snapshots +
      "' --script "
      "'0.3:goto=2.37;0.6:step;0.9:back;1.2:back;1.5:play;1.9:back;2.2:snapshot;2.5:quit'"));
  e2e::TWindowGrabber grabber;
  // goto 2.37 s is picture 59 (2.36 to 2.40 s); playing resumes from the picture stepped back
  // to (58); a step back while playing pauses first; the snapshot reports the picture it shows.
  const std::vector<int64_t> expected = {59, 60, 59, 58};
  std::vector<int64_t> pictures;
  std::string snapshot;
  std::string line;
  while (host.ReadLine(line)) {
    const e2e::TReportLine report = e2e::ParseReportLine(line);
    if (grabber.Follow(report)) continue;
    if (report.Key == "snapshot") snapshot = report.Value;
    if (report.Key != "exact") continue;
    const int64_t picture = std::stoll(report.Fields.at("picture"));
    pictures.push_back(picture);
    EXPECT_EQ(std::stoll(report.Value), picture * 1000000 / e2e::kClipRate) << line;
    const framecode::TReading shown = grabber.GrabShowing(picture, 1000);
    ASSERT_TRUE(shown.Readable) << shown.Reason << " at " << line;
    EXPECT_EQ(shown.Frame, picture) << line;
  }
  ASSERT_EQ(pictures.size(), 6u);
  for (size_t i = 0; i < expected.size(); i++)
    EXPECT_EQ(pictures[i], expected[i]) << "report " << i;
  EXPECT_GT(pictures[4], 58) << "played on before the step back";
  EXPECT_EQ(pictures[5], pictures[4]) << "the snapshot's picture";
  ASSERT_FALSE(snapshot.empty());
  const framecode::TReading png = e2e::ReadPngFrameCode(snapshot);
  ASSERT_TRUE(png.Readable) << png.Reason;
  EXPECT_EQ(png.Frame, pictures.back());
  // Its text chunks name the movie and the exact picture (uncompressed, so readable as bytes).
  // An iTXt chunk: keyword, NUL, two flag bytes, empty language and translated keyword, text.
  const std::string bytes = kvxtest::ReadFile(snapshot);
  const auto hasText = [&](const std::string& keyword, const std::string& value) {
    return bytes.find("iTXt" + keyword + std::string(5, '\0') + value) != std::string::npos;
  };
  EXPECT_TRUE(hasText("File", clip));
  EXPECT_TRUE(hasText("Picture", std::to_string(pictures.back())));
  EXPECT_TRUE(hasText("Microseconds", std::to_string(pictures.back() * 1000000 / e2e::kClipRate)));
  e2e::ExpectCleanEnd(host.Finish(), 0);
}

// End shows the last picture, also where the duration the file's header gives ends before that
// picture's time or is not known to the host, and where the first picture comes after the
// movie's start; a step forward from it fails and one back shows the one before, and the
// position follows it back from the end. Each picture is read from the window.
TEST(E2E, EndShowsTheLastPictureAndBackTheOneBefore) {
  struct TClip {
    const char* Name;
    const char* Options;
  };
  const TClip clips[] = {
      {"end.wmv", "--video wmv2 --audio mp3"},
      {"end.ts", "--video h264 --audio aac"},  // the sound starts before the pictures
      {"end_b.avi", "--video mpeg4 --bframes 2 --audio mp2"},
      {"end_b.mkv", "--video h264 --bframes 3 --audio aac"},
      // The header's duration runs past the last picture.
      {"end_late.mkv", "--video h264 --bframes 3 --audio aac --start-time 0.85"},
  };
  for (const TClip& c : clips) {
    SCOPED_TRACE(c.Name);
    const std::string clip =
        e2e::MakeClip(c.Name, std::string(c.Options) + " --size 320x240 --frames 50 --gop 12");
    kvxtest::TCommandStream host(e2e::HostCommand(
        "play '" + clip + "' --paused --report --script '0.3:key=End;0.6:step;0.9:back;1.2:quit'"));
    e2e::TWindowGrabber grabber;
    std::vector<int64_t> pictures;
    std::vector<std::string> steps;
    int64_t exact = -1;
    std::string position;
    std::string line;
    while (host.ReadLine(line)) {
      const e2e::TReportLine report = e2e::ParseReportLine(line);
      if (report.Key == "call" && report.Value == "StepFrame")
        steps.push_back(report.Fields.at("result"));
      if (report.Key == "position") position = report.Value;
      if (report.Key == "exact") exact = std::stoll(report.Value);
      if (grabber.Follow(report) || report.Key != "exact") continue;
      const int64_t picture = std::stoll(report.Fields.at("picture"));
      pictures.push_back(picture);
      const framecode::TReading shown = grabber.GrabShowing(picture, 1000);
      ASSERT_TRUE(shown.Readable) << shown.Reason << " at " << line;
      EXPECT_EQ(shown.Frame, picture) << line;
    }
    EXPECT_EQ(pictures, (std::vector<int64_t>{49, 49, 48}));
    EXPECT_EQ(steps, (std::vector<std::string>{"0x80004005", "0x00000000"})) << "E_FAIL, then S_OK";
    EXPECT_EQ(position, std::to_string(exact / 1000000))
        << "the second of the picture stepped back to";
    e2e::ExpectCleanEnd(host.Finish(), 0);
  }
}

// Snapshots are named after the second their own picture stands in, cut to the second: the last
// picture (1.96 s) once took the name of the end (the engine's position, 2 s); a second one of
// the same second is a _2 copy; the report's position is that second too.
TEST(E2E, SnapshotNamesTellTheSecondOfTheirPicture) {
  const std::string clip = e2e::MakeClip("names.mp4", "--size 160x120 --duration 2");
  const std::string snapshots = e2e::Scratch().SubFolder("named-snapshots");
  kvxtest::TCommandStream host(e2e::HostCommand(
      "play '" + clip + "' --paused --report --snapshot-dir '" + snapshots +
      "' --script '0.3:goto=1.99;0.6:snapshot;0.7:snapshot;0.8:goto=0.98;1.1:snapshot;1.2:quit'"));
  std::vector<std::string> names;
  std::string line;
  while (host.ReadLine(line)) {
    const e2e::TReportLine report = e2e::ParseReportLine(line);
    if (report.Key != "snapshot") continue;
    ASSERT_NE(report.Value, "none") << line;
    names.push_back(report.Value.substr(snapshots.size()));
    const framecode::TReading png = e2e::ReadPngFrameCode(report.Value);
    ASSERT_TRUE(png.Readable) << png.Reason;
    EXPECT_EQ(png.Frame / e2e::kClipRate, std::stoll(report.Fields.at("position"))) << line;
  }
  e2e::ExpectCleanEnd(host.Finish(), 0);
  EXPECT_EQ(names, (std::vector<std::string>{"names_00-00-01.png", "names_00-00-01_2.png",
                                             "names_00-00-00.png"}));
}

// The snapshot of picture 59 written by a paused host, with the given extra options.
e2e::TPngPixels SnapshotOfPicture59(const std::string& clip, const std::string& folder,
                                    const std::string& options) {
  kvxtest::TCommandStream host(e2e::HostCommand(
      "play '" + clip + "' --paused --report --snapshot-dir '" + e2e::Scratch().SubFolder(folder) +
      "' " + options + " --script '0.3:goto=2.37;0.6:snapshot;0.8:quit'"));
  std::string snapshot, line;
  while (host.ReadLine(line)) {
    const e2e::TReportLine report = e2e::ParseReportLine(line);
    if (report.Key == "snapshot") snapshot = report.Value;
  }
  e2e::ExpectCleanEnd(host.Finish(), 0);
  e2e::TPngPixels png;
  EXPECT_TRUE(e2e::ReadPngPixels(snapshot, png)) << snapshot;
  return png;
}

TEST(E2E, StampedSnapshotDiffersFromThePlainOneOnlyInItsCorner) {
  const std::string clip = e2e::MakeClip("stamp.mp4", "--size 320x240 --duration 4");
  const e2e::TPngPixels plain = SnapshotOfPicture59(clip, "plain-snapshots", "");
  const e2e::TPngPixels stamped = SnapshotOfPicture59(clip, "stamped-snapshots", "--stamp");
  ASSERT_EQ(stamped.Width, 320);
  ASSERT_EQ(stamped.Height, 240);
  ASSERT_EQ(plain.Pixels.size(), stamped.Pixels.size());
  int right = -1, bottom = -1;
  for (int y = 0; y < stamped.Height; ++y)
    for (int x = 0; x < stamped.Width; ++x) {
      const size_t at = (static_cast<size_t>(y) * stamped.Width + x) * 4;
      if (std::equal(&plain.Pixels[at], &plain.Pixels[at] + 4, &stamped.Pixels[at])) continue;
      right = std::max(right, x);
      bottom = std::max(bottom, y);
    }
  EXPECT_GE(right, 100) << "the label spans the name and the position";
  EXPECT_LT(right, stamped.Width - 1);
  EXPECT_GE(bottom, 8);
  EXPECT_LT(bottom, 13) << "one line of text at the top";
}

}  // namespace
