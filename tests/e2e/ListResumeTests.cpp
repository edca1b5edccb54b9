// The play command's list, end and resume as the reviewer sees them in the window: a list plays
// its files in turn (one that cannot be played is skipped) and stays on the last picture of the
// last one, ended, where space plays it again from the start and a step back and a seek still
// work; --exit-at-end ends the run there with 0; a second open starts where the first stopped
// (unless --start or --no-resume says otherwise), and a movie that ended or was left at its
// start starts at its beginning. Keys are KeyPress events sent to the host's window,
// as the X server delivers a key to the client that selects it there.
#include <X11/Xlib.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/HostRun.h"

namespace {

constexpr int kShowMs = 5000;  // safety limit of a wait for a picture on screen

// Presses the key of that X name in window.
void SendKey(Display* display, unsigned long window, const char* name) {
  XEvent event{};
  event.xkey.type = KeyPress;
  event.xkey.display = display;
  event.xkey.window = window;
  event.xkey.root = DefaultRootWindow(display);
  event.xkey.keycode = XKeysymToKeycode(display, XStringToKeysym(name));
  event.xkey.same_screen = True;
  XSendEvent(display, window, False, KeyPressMask, &event);
  XFlush(display);
}

int64_t PictureOf(const e2e::TReportLine& report) {
  const auto picture = report.Fields.find("picture");
  return picture == report.Fields.end() ? -1 : std::stoll(picture->second);
}

TEST(E2E, AListPlaysItsFilesInTurnAndTheEndStaysForAStepBackAndASeek) {
  const std::string first = e2e::MakeClip("list1.mp4", "--size 320x240 --frames 25");
  const std::string second = e2e::MakeClip("list2.mp4", "--size 320x240 --frames 35");
  kvxtest::TCommandStream host(
      e2e::HostCommand("play '" + first + "' '" + second + "' --report --seconds 30"));
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  e2e::TWindowGrabber grabber;
  unsigned long window = 0;
  std::vector<std::string> seen;  // the files opened and the states, in order
  int keys = 0;                   // the keys sent so far
  std::string line;
  while (host.ReadLine(line)) {
    const e2e::TReportLine report = e2e::ParseReportLine(line);
    if (grabber.Follow(report)) window = std::stoul(report.Value);
    if (report.Key == "file") seen.push_back("file " + report.Fields.at("index"));
    if (report.Key == "state") seen.push_back(report.Value);
    const bool ended = report.Key == "state" && report.Value == "ended";
    if (ended && keys == 0 && seen.size() == 4) {
      // The last file's end: its last picture stays on screen; space plays it again.
      EXPECT_EQ(34, grabber.GrabShowing(34, kShowMs).Frame) << "the last picture at the end";
      SendKey(display, window, "space");
      ++keys;
    } else if (ended && keys == 1) {
      // Ended again: one picture back.
      EXPECT_EQ(34, grabber.GrabShowing(34, kShowMs).Frame) << "the last picture at the second end";
      SendKey(display, window, "comma");
      ++keys;
    } else if (report.Key == "exact" && keys == 2) {
      EXPECT_EQ(33, PictureOf(report));
      EXPECT_EQ(33, grabber.GrabShowing(33, kShowMs).Frame) << "the step back from the end";
      SendKey(display, window, "Home");
      ++keys;
    } else if (report.Key == "exact" && keys == 3) {
      EXPECT_EQ(0, PictureOf(report));
      EXPECT_EQ(0, grabber.GrabShowing(0, kShowMs).Frame) << "the seek to the start";
      SendKey(display, window, "q");
      ++keys;
    }
  }
  EXPECT_EQ(keys, 4) << "the host ran on to --seconds";
  // The first file to its end, then the second, ended; space plays it from the start to its
  // end again; the step back leaves the end.
  EXPECT_EQ(seen, (std::vector<std::string>{"file 0", "ended", "file 1", "ended", "playing",
                                            "ended", "paused"}));
  XCloseDisplay(display);
  e2e::ExpectCleanEnd(host.Finish(), 0);
}

TEST(E2E, ExitAtEndEndsTheRunAtTheEndWithZero) {
  const std::string clip = e2e::MakeClip("exit.mp4", "--size 320x240 --frames 25");
  const kvxtest::TCommandRun run = kvxtest::RunCommand(
      e2e::HostCommand("play '" + clip + "' --exit-at-end --report --seconds 30"));
  e2e::ExpectCleanEnd(run, 0);
  const size_t ended = run.Out.find("state=ended");
  EXPECT_NE(ended, std::string::npos) << run.Out;
  EXPECT_LT(ended, run.Out.find("call=Stop")) << run.Out;
  const size_t summary = run.Out.find("summary result=ok");
  ASSERT_NE(summary, std::string::npos) << run.Out;
  EXPECT_LT(e2e::ParseReportLine(run.Out.substr(summary, run.Out.find('\n', summary) - summary)).T,
            30)
      << "--seconds ended it, not the end";
}

// A file of the list that cannot be played is said so and skipped; the run ends with 1.
TEST(E2E, AFileOfTheListThatCannotBePlayedIsSkipped) {
  const std::string clip = e2e::MakeClip("skipped.mp4", "--size 320x240 --frames 25");
  const std::string missing = e2e::Scratch().File("missing.mp4");
  const kvxtest::TCommandRun run = kvxtest::RunCommand(e2e::HostCommand(
      "play '" + missing + "' '" + clip + "' --exit-at-end --report --seconds 30"));
  e2e::ExpectCleanEnd(run, 1);
  EXPECT_NE(run.Out.find("Cannot play \"" + missing + "\": the file does not exist"),
            std::string::npos)
      << run.Out;
  const size_t second = run.Out.find("file=" + clip + " index=1");
  ASSERT_NE(second, std::string::npos) << run.Out;
  EXPECT_NE(run.Out.find("state=ended", second), std::string::npos)
      << "the second file played to its end\n"
      << run.Out;
  EXPECT_NE(run.Out.find("summary result=failed reason=\"the file does not exist\""),
            std::string::npos)
      << run.Out;
  // n towards it: the file left comes back, and the host runs on (until the script's quit).
  const kvxtest::TCommandRun back = kvxtest::RunCommand(
      e2e::HostCommand("play '" + clip + "' '" + missing +
                       "' --paused --report --script '0.3:goto=0.4;0.6:key=n;1.2:quit'"));
  e2e::ExpectCleanEnd(back, 1);
  const size_t again =
      back.Out.find("file=" + clip + " index=0", back.Out.find("file=" + missing + " index=1"));
  ASSERT_NE(again, std::string::npos) << back.Out;
  EXPECT_NE(back.Out.find("resume=400000", again), std::string::npos) << "where it was left\n"
                                                                      << back.Out;
  EXPECT_NE(back.Out.find("script=quit", again), std::string::npos) << back.Out;
}

// n and p within one run: the next file starts at its beginning whatever the seek made in the
// one left, and going back starts that one where it was left.
TEST(E2E, NextAndPreviousKeepEachFilesPlace) {
  const std::string first = e2e::MakeClip("place1.mp4", "--size 320x240 --frames 50");
  const std::string second = e2e::MakeClip("place2.mp4", "--size 320x240 --frames 25");
  kvxtest::TCommandStream host(e2e::HostCommand(
      "play '" + first + "' '" + second +
      "' --paused --report --seconds 30 "
      "--script '0.2:goto=1.2;0.5:key=n;0.9:key=period;1.2:key=p;1.6:key=period;1.9:quit'"));
  e2e::TWindowGrabber grabber;
  std::vector<int64_t> steps;  // the pictures the steps showed
  std::string line;
  while (host.ReadLine(line)) {
    const e2e::TReportLine report = e2e::ParseReportLine(line);
    grabber.Follow(report);
    if (report.Key == "exact" && report.Fields.count("picture") && steps.size() < 3) {
      const int64_t picture = PictureOf(report);
      steps.push_back(picture);
      EXPECT_EQ(picture, grabber.GrabShowing(picture, kShowMs).Frame) << line;
    }
  }
  // The goto in the first file, a step from the second's first picture, a step from where the
  // first was left.
  EXPECT_EQ(steps, (std::vector<int64_t>{30, 1, 31}));
  e2e::ExpectCleanEnd(host.Finish(), 0);
}

// The runs of one state folder in order, each reading the picture shown once the movie loaded.
TEST(E2E, ASecondOpenStartsWhereTheFirstStopped) {
  const std::string clip = e2e::MakeClip("resume.mp4", "--size 320x240 --frames 50");
  const std::string state = e2e::Scratch().SubFolder("resume-state");
  const struct {
    const char* options;
    int64_t shown;   // the picture on screen after the load; -1: not looked at
    bool quitByKey;  // q once the picture was seen; else the options end the run
    const char* why;
  } runs[] = {
      {"--script '0.3:goto=1.2;0.6:quit'", 0, false, "nothing kept: from the start, left at 1.2 s"},
      {"", 30, true, "where the first run stopped"},
      {"--start 0.4", 10, true, "--start wins"},
      {"", 10, true, "where the run with --start stopped"},
      {"--no-resume", 0, true, "--no-resume, left at the start"},
      {"", 0, true, "left at its start: from the start"},
      {"--start 1.6 --exit-at-end", -1, false, "plays to its end"},
      {"", 0, true, "ended: from the start"},
  };
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  for (const auto& r : runs) {
    const std::string paused =
        std::string(r.options).find("exit-at-end") == std::string::npos ? " --paused" : "";
    kvxtest::TCommandStream host(
        e2e::HostCommand("play '" + clip + "' --report --seconds 30" + paused + " " + r.options,
                         std::string(), state));
    e2e::TWindowGrabber grabber;
    unsigned long window = 0;
    std::string line;
    while (host.ReadLine(line)) {
      const e2e::TReportLine report = e2e::ParseReportLine(line);
      if (grabber.Follow(report)) window = std::stoul(report.Value);
      if (report.Key == "call" && report.Value == "LoadMovie" && r.shown >= 0) {
        EXPECT_EQ(r.shown, grabber.GrabShowing(r.shown, kShowMs).Frame) << r.why;
        if (r.quitByKey) SendKey(display, window, "q");
      }
    }
    e2e::ExpectCleanEnd(host.Finish(), 0);
  }
  XCloseDisplay(display);
}

}  // namespace
