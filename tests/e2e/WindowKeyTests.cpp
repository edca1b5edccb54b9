// The host's window keys that must not lose the reviewer's place: Escape leaves full screen and
// never quits (q does), and a double click of the first button toggles full screen, two slow
// clicks do not. The clicks are ButtonPress events sent to the host's window, as the X server
// delivers a press to the client that selects it there.
#include <X11/Xlib.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/HostRun.h"

namespace {

// The results of the host's ToggleFullScreen calls, in order, and whether the last script line
// named was run (the host was still there for it).
struct TFullScreenRun {
  std::vector<std::string> Toggles;
  bool LastCommandRun = false;
};

std::string ResultOf(const e2e::TReportLine& report) {
  const auto result = report.Fields.find("result");
  return result == report.Fields.end() ? std::string() : result->second;
}

void SendClick(Display* display, Window window, Time time) {
  XEvent event{};
  event.xbutton.type = ButtonPress;
  event.xbutton.display = display;
  event.xbutton.window = window;
  event.xbutton.root = DefaultRootWindow(display);
  event.xbutton.button = Button1;
  event.xbutton.time = time;
  event.xbutton.x = event.xbutton.y = 20;
  event.xbutton.same_screen = True;
  XSendEvent(display, window, False, ButtonPressMask, &event);
  XFlush(display);
}

TEST(E2E, EscapeLeavesFullScreenAndNeverQuits) {
  const std::string clip = e2e::MakeClip("keys.mp4", "--size 320x240 --duration 4");
  kvxtest::TCommandStream host(e2e::HostCommand(
      "play '" + clip +
      "' --paused --report --script '0.3:fullscreen;0.8:key=Escape;1.3:key=Escape;1.8:key=q'"));
  TFullScreenRun seen;
  std::string line;
  while (host.ReadLine(line)) {
    const e2e::TReportLine report = e2e::ParseReportLine(line);
    if (report.Key == "call" && report.Value == "ToggleFullScreen")
      seen.Toggles.push_back(ResultOf(report));
    if (report.Key == "script" && report.Value == "key=q") seen.LastCommandRun = true;
  }
  // Into full screen, out on the first Escape; the second one (not in full screen) does nothing.
  EXPECT_EQ(seen.Toggles, (std::vector<std::string>{"true", "false"}));
  EXPECT_TRUE(seen.LastCommandRun) << "Escape quit the host";
  e2e::ExpectCleanEnd(host.Finish(), 0);
}

TEST(E2E, DoubleClickTogglesFullScreenSlowClicksDoNot) {
  const std::string clip = e2e::MakeClip("clicks.mp4", "--size 320x240 --duration 4");
  kvxtest::TCommandStream host(
      e2e::HostCommand("play '" + clip + "' --paused --report --script '2.5:quit'"));
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  std::vector<std::string> toggles;
  Window window = 0;
  std::string line;
  while (host.ReadLine(line)) {
    const e2e::TReportLine report = e2e::ParseReportLine(line);
    if (report.Key == "window") window = std::stoul(report.Value);
    if (report.Key == "call" && report.Value == "ToggleFullScreen")
      toggles.push_back(ResultOf(report));
    if (report.Key == "call" && report.Value == "LoadMovie" && window != 0) {
      // The host's loop reads its window's events from now on: a double click (200 ms apart),
      // then two clicks a second apart.
      for (const Time time : {1000UL, 1200UL, 5000UL, 6000UL}) SendClick(display, window, time);
    }
  }
  EXPECT_EQ(toggles, (std::vector<std::string>{"true"}));
  XCloseDisplay(display);
  e2e::ExpectCleanEnd(host.Finish(), 0);
}

}  // namespace
