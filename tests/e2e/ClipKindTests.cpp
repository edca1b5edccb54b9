// The review an inspector makes, through kinovex-host --script, on one short clip of every
// container and codec kind that recordings come in: Home, goto, -/+5 s from a picture between
// key frames (each twice: the same seek lands the same both times), a paused jump to the end and
// back and playing on from there, End, and steps at the first and the last picture (the one with
// no picture to go to fails and leaves the picture). Every operation is followed by a snapshot;
// its frame code, the host's picture number and time for it, the window's frame code, the
// snapshot's name and, once settled, the host's position must all tell of the picture the
// operation should show. One host run per kind, each kind a test of its own, so that the kinds
// run in parallel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "tests/e2e/HostRun.h"
#include "tools/mkclip/PictureTimes.h"

namespace {

// A kind of clip: how kvx-mkclip makes it and what is special about it.
struct TClipKind {
  const char* Name;     // the test's name
  const char* File;     // the clip's file name; its extension picks the container
  const char* Options;  // kvx-mkclip's options but the length
  const char* Special;  // what this kind has that the others lack
  int Frames = 300;     // pictures in the clip: 12 s, so that -/+5 s fit around the middle
  int Gop = 25;         // the key frame interval, in pictures
  int SecondKey = 0;  // the second key picture, when it is not Gop (the others follow it Gop apart)
  double FirstPicture =
      0;              // the first picture's time after the file's start, as the container has it
  int Between = 137;  // the picture between key frames that the arrow seeks start from
  int Width = 320;    // the picture as shown, and saved: a sample aspect ratio widens it
  int Height = 240;
  mkclip::TTiming Timing = mkclip::tmConstant;  // --vfr, --sparse: the pictures' times
};

const TClipKind kKinds[] = {
    {.Name = "mpeg2_ps",
     .File = "progressive.mpg",
     .Options = "--video mpeg2 --audio mp2",
     .Special = "MPEG-2 in a program stream, its times starting at 0.5 s",
     .FirstPicture = 0.010021},
    {.Name = "mpeg2_ps_interlaced",
     .File = "interlaced.mpg",
     .Options = "--video mpeg2 --interlaced --audio mp2",
     .Special = "interlaced MPEG-2, top field first",
     .FirstPicture = 0.010021},
    {.Name = "avi_mpeg4",
     .File = "mpeg4.avi",
     .Options = "--video mpeg4 --audio pcm",
     .Special = "AVI: picture times are picture counts"},
    // The encoder's key frames come every 25 in coding order from the second on (chunks 0, 25, 49,
    // 73...), and each but the first is shown after its two B-frames: pictures 0, 27, 51, 75...
    {.Name = "avi_mpeg4_bframes",
     .File = "mpeg4-bframes.avi",
     .Options = "--video mpeg4 --bframes 2 --audio ac3",
     .Special =
         "AVI with B-frames and AC-3, as XviD writes it: no time stamps to reorder the pictures by",
     .Gop = 24,
     .SecondKey = 27},
    {.Name = "avi_mjpeg",
     .File = "mjpeg.avi",
     .Options = "--video mjpeg --audio pcm",
     .Special = "every picture a key frame",
     .Gop = 1},
    {.Name = "mp4_h264",
     .File = "h264.mp4",
     .Options = "--video h264 --audio aac",
     .Special = "the plain case"},
    {.Name = "mkv_h264_bframes",
     .File = "h264-bframes.mkv",
     .Options = "--video h264 --bframes 3 --audio aac",
     .Special = "B-frames, the first picture after the sound's start",
     .FirstPicture = 0.021},
    {.Name = "webm_vp9_opus",
     .File = "vp9.webm",
     .Options = "--video vp9 --audio opus",
     .Special = "VP9 with Opus, whose priming puts the file's start 7 ms before zero",
     .FirstPicture = 0.014},
    {.Name = "mkv_start_time",
     .File = "start-time.mkv",
     .Options = "--video h264 --bframes 3 --audio aac --start-time 0.85",
     .Special = "the first picture at 0.85 s, the sound's priming 21 ms before it",
     .FirstPicture = 0.021},
    {.Name = "webm_vp8_opus",
     .File = "vp8.webm",
     .Options = "--video vp8 --audio opus",
     .Special = "VP8 with Opus, whose priming puts the file's start 7 ms before zero",
     .FirstPicture = 0.014},
    {.Name = "wmv",
     .File = "wmv2.wmv",
     .Options = "--video wmv2 --audio wmav2",
     .Special = "WMV 8 with WMA in ASF, the first picture 43 ms after the sound",
     .FirstPicture = 0.043},
    {.Name = "mp4_anamorphic",
     .File = "anamorphic.mp4",
     .Options = "--video h264 --size 360x288 --sar 64:45 --audio aac",
     .Special = "16:9 pictures stored 360x288 with a sample aspect ratio of 64:45",
     .Width = 512,
     .Height = 288},
    {.Name = "mp4_vfr",
     .File = "vfr.mp4",
     .Options = "--video h264 --vfr --audio aac",
     .Special = "a variable frame rate: pictures of 20 to 200 ms",
     .Frames = 156,
     .Between = 72,
     .Timing = mkclip::tmVariable},
    {.Name = "avi_cinepak_sparse",
     .File = "cinepak-sparse.avi",
     .Options = "--video cinepak --size 160x120 --sparse",
     .Special = "Cinepak in AVI, a picture every 0.4 to 0.48 s written as dropped frames",
     .Frames = 68,
     .Between = 30,
     .Width = 160,
     .Height = 120,
     .Timing = mkclip::tmSparse},
    {.Name = "mpeg_ts",
     .File = "h264.ts",
     .Options = "--video h264 --audio mp2",
     .Special = "a transport stream, its times starting at 1.4 s",
     .FirstPicture = 0.010022},
    {.Name = "mp4_480x270",
     .File = "h264-480x270.mp4",
     .Options = "--video h264 --size 480x270 --audio aac",
     .Special = "a height of 2 mod 4 (chroma height odd)",
     .Width = 480,
     .Height = 270},
    {.Name = "avi_mpeg4_321x241",
     .File = "mpeg4-321x241.avi",
     .Options = "--video mpeg4 --size 321x241 --audio pcm",
     .Special = "odd sides, a height of 1 mod 4",
     .Width = 320,
     .Height = 240},  // shown at even sides
    {.Name = "mpeg2_ps_interlaced_323x243",
     .File = "interlaced-323x243.mpg",
     .Options = "--video mpeg2 --interlaced --size 323x243 --audio mp2",
     .Special = "interlaced, odd sides, a height of 3 mod 4",
     .FirstPicture = 0.010021,
     .Width = 322,
     .Height = 242},
    {.Name = "mp4_gop_10s",
     .File = "gop-10s.mp4",
     .Options = "--video h264 --size 160x120 --gop 250 --audio aac",
     .Special =
         "a key frame every 10 s: +5 s from 12.5 s has its key frame behind the picture shown",
     .Frames = 450,
     .Gop = 250,
     .Between = 312,
     .Width = 160,
     .Height = 120},
};

constexpr const char* kRunStep = "run";  // the step name of the host run's own checks
constexpr const char* kStepDone = "0x00000000";
constexpr const char* kNoPictureThere = "0x80004005";  // E_FAIL
constexpr double kFirstStepAt = 0.2;                   // seconds after the load
constexpr double kGapSeconds =
    0.15;  // from a step's snapshot to the next step: the window is grabbed meanwhile
constexpr double kSettleSeconds = 0.3;    // an arrow seek shows its picture asynchronously
constexpr double kPositionFollows = 0.1;  // the whole-second position follows a goto's picture
constexpr double kPlaySeconds = 0.8;
constexpr double kFreshLineSeconds =
    0.08;  // a snapshot line read later is not compared with the window
constexpr int kWindowWaitMs = 1000;
constexpr double kArrowSeconds = 5;  // Left, Right

// One operation of the review and the pictures it may show.
struct TStep {
  std::string Name{};
  std::vector<std::string> Commands{};  // at the step's time
  double Wait = 0;                      // then this long, then
  std::vector<std::string> Then{};      // these, then after SnapshotWait the snapshot
  double SnapshotWait = 0;
  int64_t Low = 0;  // the pictures the snapshot may show
  int64_t High = 0;
  std::string Result{};  // the result of the step's StepFrame call, when it steps
  std::string SameAs{};  // the earlier step whose picture it must show again
  bool Settled = false;  // the position has had the time to follow the picture
};

// When a picture of the clip is shown, in seconds from the file's start, and for how long.
double PictureTime(const TClipKind& kind, int64_t picture) {
  if (kind.Timing == mkclip::tmConstant)
    return kind.FirstPicture + static_cast<double>(picture) / e2e::kClipRate;
  return kind.FirstPicture + mkclip::PictureTimeMs(kind.Timing, picture) / 1000.0;
}
double PictureDuration(const TClipKind& kind, int64_t picture) {
  if (kind.Timing == mkclip::tmConstant) return 1.0 / e2e::kClipRate;
  return mkclip::PictureDurationMs(kind.Timing, picture) / 1000.0;
}

// The picture whose span holds a time (the first or the last outside the clip).
int64_t PictureAt(const TClipKind& kind, double seconds) {
  int64_t picture = 0;
  while (picture + 1 < kind.Frames && PictureTime(kind, picture + 1) <= seconds + 1e-9) ++picture;
  return picture;
}

// A goto to the middle of a picture's span: a time that picture holds, whatever the rounding.
std::string GotoPicture(const TClipKind& kind, int64_t picture) {
  char text[32];
  std::snprintf(text, sizeof text, "goto=%.4f",
                PictureTime(kind, picture) + PictureDuration(kind, picture) / 2);
  return text;
}

// The last key picture at or before a picture.
int64_t KeyFrameBefore(const TClipKind& kind, int64_t picture) {
  const int64_t second = kind.SecondKey > 0 ? kind.SecondKey : kind.Gop;
  return picture < second ? 0 : second + (picture - second) / kind.Gop * kind.Gop;
}

std::vector<TStep> ReviewSteps(const TClipKind& kind) {
  const int64_t last = kind.Frames - 1;
  const int64_t middle = kind.Frames * 3 / 5;
  const double between = PictureTime(kind, kind.Between);
  const int64_t right = PictureAt(kind, between + kArrowSeconds);
  const int64_t left = PictureAt(kind, between - kArrowSeconds);
  // A seek forward lands on the key frame before its target, or on the target itself when that
  // key frame is behind the picture shown (landing there would go back); one backward, whose key
  // frame is always behind the picture shown, lands on its target.
  const int64_t rightKey = KeyFrameBefore(kind, right);
  const int64_t rightLow = rightKey > kind.Between ? rightKey : right;
  const std::vector<std::string> fromBetween = {GotoPicture(kind, kind.Between)};
  return {
      {.Name = "home", .Commands = {"key=Home"}, .Low = 0, .High = 0},
      {.Name = "back-at-first",
       .Commands = {"back"},
       .Low = 0,
       .High = 0,
       .Result = kNoPictureThere},
      {.Name = "step-from-first", .Commands = {"step"}, .Low = 1, .High = 1, .Result = kStepDone},
      {.Name = "goto", .Commands = {GotoPicture(kind, middle)}, .Low = middle, .High = middle},
      // The arrows press their key once the position has followed the goto, as a person would.
      {.Name = "right",
       .Commands = fromBetween,
       .Wait = kPositionFollows,
       .Then = {"key=Right"},
       .SnapshotWait = kSettleSeconds,
       .Low = rightLow,
       .High = right,
       .Settled = true},
      {.Name = "right-again",
       .Commands = fromBetween,
       .Wait = kPositionFollows,
       .Then = {"key=Right"},
       .SnapshotWait = kSettleSeconds,
       .Low = rightLow,
       .High = right,
       .SameAs = "right",
       .Settled = true},
      {.Name = "left",
       .Commands = fromBetween,
       .Wait = kPositionFollows,
       .Then = {"key=Left"},
       .SnapshotWait = kSettleSeconds,
       .Low = left,
       .High = left,
       .Settled = true},
      {.Name = "left-again",
       .Commands = fromBetween,
       .Wait = kPositionFollows,
       .Then = {"key=Left"},
       .SnapshotWait = kSettleSeconds,
       .Low = left,
       .High = left,
       .SameAs = "left",
       .Settled = true},
      // No snapshot between End and Home: the snapshot's pause would set the position right.
      {.Name = "home-after-end",
       .Commands = {"key=End"},
       .Wait = kSettleSeconds,
       .Then = {"key=Home"},
       .Low = 0,
       .High = 0},
      {.Name = "play-on",
       .Commands = {"play"},
       .Wait = kPlaySeconds,
       .Then = {"pause"},
       .Low = 1,
       .High = last - 1,
       .Settled = true},
      {.Name = "end", .Commands = {"key=End"}, .Low = last, .High = last},
      {.Name = "step-at-last",
       .Commands = {"step"},
       .Low = last,
       .High = last,
       .Result = kNoPictureThere},
      {.Name = "back-from-last",
       .Commands = {"back"},
       .Low = last - 1,
       .High = last - 1,
       .Result = kStepDone},
  };
}

// The steps as a --script: each step's commands, its wait, its Then commands, its snapshot wait and
// a snapshot, the steps kGapSeconds apart, then quit.
std::string Script(const std::vector<TStep>& steps) {
  std::string script;
  double at = kFirstStepAt;
  const auto add = [&](const std::string& command) {
    char time[16];
    std::snprintf(time, sizeof time, "%.2f:", at);
    script += (script.empty() ? "" : ";") + std::string(time) + command;
  };
  for (const TStep& step : steps) {
    for (const std::string& command : step.Commands) add(command);
    at += step.Wait;
    for (const std::string& command : step.Then) add(command);
    at += step.SnapshotWait;
    add("snapshot");
    at += kGapSeconds;
  }
  add("quit");
  return script;
}

// What one step's snapshot showed.
struct TSeen {
  std::string StepResult;  // the result of the step's StepFrame call
  std::string Snapshot;    // its path, or "none"
  int64_t Position = -1;   // the whole-second position the snapshot's line reports
  framecode::TReading Saved;
  int Width = 0;  // the snapshot's size
  int Height = 0;
  int64_t Picture = -1;  // the host's picture number and exact time on the snapshot's report
  int64_t Exact = -1;
  std::optional<framecode::TReading> Shown;  // the window, when the snapshot's line was read fresh
};

// Runs the host with the steps' script on the clip and gathers what every snapshot showed.
std::vector<TSeen> RunReview(const TClipKind& kind, const std::string& clip,
                             const std::vector<TStep>& steps, kvxtest::TCommandRun& run) {
  const std::string snapshots = e2e::Scratch().SubFolder(std::string(kind.Name) + "-snapshots");
  kvxtest::TCommandStream host(e2e::HostCommand("play '" + clip +
                                                "' --paused --report --snapshot-dir '" + snapshots +
                                                "' --script '" + Script(steps) + "'"));
  e2e::TWindowGrabber grabber;
  e2e::TFreshness freshness(kFreshLineSeconds);
  std::vector<TSeen> seen;
  std::string stepResult;
  bool snapshotReported = false;  // the exact= line that follows a snapshot belongs to it
  std::string line;
  while (host.ReadLine(line)) {
    const e2e::TReportLine report = e2e::ParseReportLine(line);
    const bool fresh = freshness.Fresh(report);
    if (grabber.Follow(report)) continue;
    if (report.Key == "call" && report.Value == "StepFrame") {
      stepResult = report.Fields.count("result") ? report.Fields.at("result") : "";
    } else if (report.Key == "snapshot") {
      TSeen& step = seen.emplace_back();
      step.StepResult = stepResult;
      stepResult.clear();
      step.Snapshot = report.Value;
      if (report.Value == "none") continue;
      step.Position = std::stoll(report.Fields.at("position"));
      e2e::TPngPixels png;
      if (e2e::ReadPngPixels(report.Value, png)) {
        step.Saved =
            framecode::ReadFrameCode(png.Pixels.data(), png.Width, png.Height, png.Width * 4);
        step.Width = png.Width;
        step.Height = png.Height;
      } else {
        step.Saved.Reason = "unreadable PNG";
      }
      if (fresh && step.Saved.Readable)
        step.Shown = grabber.GrabShowing(step.Saved.Frame, kWindowWaitMs);
      snapshotReported = true;
    } else if (report.Key == "exact" && snapshotReported) {
      seen.back().Exact = std::stoll(report.Value);
      seen.back().Picture = std::stoll(report.Fields.at("picture"));
      snapshotReported = false;
    }
  }
  run = host.Finish();
  return seen;
}

// The whole seconds a snapshot's name gives (clip_HH-MM-SS.png, or clip_HH-MM-SS_N.png for a
// further one of the same second); -1 for another name.
int64_t NamedSecond(const std::string& path) {
  static const std::regex named(R"(_(\d+)-(\d\d)-(\d\d)(_\d+)?\.png$)");
  std::smatch match;
  if (!std::regex_search(path, match, named)) return -1;
  return std::stoll(match[1]) * 3600 + std::stoll(match[2]) * 60 + std::stoll(match[3]);
}

// The checks of one kind's review, each named by its kind, step and check in its message.
class TChecks {
 public:
  explicit TChecks(const TClipKind& kind) : FKind(kind) {}
  void Check(const std::string& step, const char* check, bool passed,
             const std::string& what) const {
    EXPECT_TRUE(passed) << FKind.Name << " " << step << " " << check << ": " << what << " ("
                        << FKind.Special << ")";
  }

 private:
  const TClipKind& FKind;
};

std::string Picture(int64_t picture) { return std::to_string(picture); }

void CheckStep(const TClipKind& kind, const TStep& step, const TSeen& seen, const TSeen* same,
               const TChecks& checks) {
  const std::string& name = step.Name;
  if (!step.Result.empty())
    checks.Check(name, "result", seen.StepResult == step.Result,
                 "the step answered " + seen.StepResult + ", not " + step.Result);
  checks.Check(name, "snapshot", seen.Saved.Readable,
               "snapshot " + seen.Snapshot + ": " + seen.Saved.Reason);
  checks.Check(name, "size", seen.Width == kind.Width && seen.Height == kind.Height,
               "saved " + std::to_string(seen.Width) + "x" + std::to_string(seen.Height) +
                   ", shown " + std::to_string(kind.Width) + "x" + std::to_string(kind.Height));
  if (!seen.Saved.Readable) return;
  const int64_t shown = seen.Saved.Frame;
  const std::string range =
      step.Low == step.High ? Picture(step.Low) : Picture(step.Low) + " to " + Picture(step.High);
  checks.Check(name, "picture", shown >= step.Low && shown <= step.High,
               "shows picture " + Picture(shown) + ", not " + range);
  if (same && same->Saved.Readable)
    checks.Check(
        name, "same", shown == same->Saved.Frame,
        "shows picture " + Picture(shown) + ", the first time " + Picture(same->Saved.Frame));
  checks.Check(
      name, "number", seen.Picture == shown,
      "the host reports picture " + Picture(seen.Picture) + " for picture " + Picture(shown));
  const double time = PictureTime(kind, shown);
  checks.Check(name, "time", std::abs(seen.Exact - time * 1e6) <= 1000,
               "the host reports " + std::to_string(seen.Exact) + " us for picture " +
                   Picture(shown) + " at " + std::to_string(time) + " s");
  // The position a settled step reports (the status line's and the title's), to the second: the
  // picture shown and the clock may stand on the two sides of a whole second.
  if (step.Settled)
    checks.Check(name, "position",
                 std::abs(seen.Position - static_cast<int64_t>(std::floor(time))) <= 1,
                 "the host reports position " + std::to_string(seen.Position) + " s for picture " +
                     Picture(shown) + " at " + std::to_string(time) + " s");
  checks.Check(name, "name", NamedSecond(seen.Snapshot) == static_cast<int64_t>(std::floor(time)),
               "picture " + Picture(shown) + " at " + std::to_string(time) + " s is saved as " +
                   seen.Snapshot);
  if (seen.Shown)
    checks.Check(name, "window", seen.Shown->Readable && seen.Shown->Frame == shown,
                 "the window shows " +
                     (seen.Shown->Readable ? Picture(seen.Shown->Frame) : seen.Shown->Reason) +
                     " with picture " + Picture(shown) + " saved");
}

// Names the kind in test names and messages.
void PrintTo(const TClipKind& kind, std::ostream* out) { *out << kind.Name; }

class ClipKindReview : public testing::TestWithParam<TClipKind> {};

TEST_P(ClipKindReview, EveryOperationShowsThePictureAsked) {
  const TClipKind& kind = GetParam();
  const std::string clip = e2e::MakeClip(
      kind.File, std::string(kind.Options) + " --frames " + std::to_string(kind.Frames));
  const std::vector<TStep> steps = ReviewSteps(kind);
  kvxtest::TCommandRun run;
  const std::vector<TSeen> seen = RunReview(kind, clip, steps, run);
  const TChecks checks(kind);
  const std::string unclean = e2e::UncleanEnd(run, 0);
  checks.Check(kRunStep, "clean", unclean.empty(), unclean);
  checks.Check(kRunStep, "snapshots", seen.size() == steps.size(),
               std::to_string(seen.size()) + " snapshots for " + std::to_string(steps.size()) +
                   " steps\n" + run.Out);
  if (seen.size() == steps.size()) {
    int windowChecks = 0;
    for (size_t i = 0; i < steps.size(); ++i) {
      const TStep& step = steps[i];
      const auto same = std::find_if(steps.begin(), steps.end(),
                                     [&](const TStep& s) { return s.Name == step.SameAs; });
      CheckStep(kind, step, seen[i], same == steps.end() ? nullptr : &seen[same - steps.begin()],
                checks);
      windowChecks += seen[i].Shown.has_value();
    }
    checks.Check(kRunStep, "window", windowChecks > 0,
                 "no snapshot line was read in time to compare the window");
  }
  if (HasFailure()) std::cout << "--script " << Script(steps) << "\n" << run.Out;
}

INSTANTIATE_TEST_SUITE_P(Kinds, ClipKindReview, testing::ValuesIn(kKinds),
                         [](const testing::TestParamInfo<TClipKind>& info) {
                           return std::string(info.param.Name);
                         });

}  // namespace
