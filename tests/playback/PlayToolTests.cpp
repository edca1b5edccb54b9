// kvx-play from outside, as a user runs it: its exit codes and messages, the event lines it
// prints, its window's keys, and Ctrl-C while it plays and while an open still reads a slow
// input.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "rtl/Bitmap.h"
#include "review/PngFile.h"
#include "rtl/Retry.h"
#include "tests/playback/PlaybackHarness.h"
#include "tests/common/WindowKeys.h"
#include "tools/framecode/AudioSignal.h"
#include "tools/framecode/FrameCode.h"

extern char** environ;

using namespace playback;
using kvxtest::PressKey;

namespace {

constexpr int kRunLimitMs = 30000;  // generous: sanitizer builds run several times slower

// kvx-play started with arguments; its output goes to scratch files, read while it runs.
class TToolRun {
 public:
  explicit TToolRun(const std::vector<std::string>& arguments) {
    static int runs = 0;
    const std::string name = "kvx-play-" + std::to_string(++runs);
    FOut = ScratchFile(name + ".out");
    FErr = ScratchFile(name + ".err");
    std::vector<std::string> words{std::string(KVX_BIN_DIR) + "/kvx-play"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, FOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, FErr.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (posix_spawn(&FPid, argv[0], &actions, nullptr, argv.data(), environ) != 0) FPid = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~TToolRun() {
    if (FPid > 0 && FExitCode == kRunning) {
      kill(FPid, SIGKILL);
      waitpid(FPid, nullptr, 0);
    }
  }

  // The exit code, waiting up to timeoutMs; kRunning when it still runs (then it is killed).
  int Wait(int timeoutMs = kRunLimitMs) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (FExitCode == kRunning && FPid > 0) {
      int status = 0;
      if (waitpid(FPid, &status, WNOHANG) == FPid) {
        FExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : kSignalled;
        break;
      }
      if (std::chrono::steady_clock::now() > limit) return kRunning;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return FExitCode;
  }
  // Waits until the standard output holds text.
  bool WaitForOutput(const std::string& text, int timeoutMs = kRunLimitMs) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Out().find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > limit || Wait(0) != kRunning)
        return Out().find(text) != std::string::npos;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }
  void Signal(int signal) { kill(FPid, signal); }
  std::string Out() const { return Read(FOut); }
  std::string Err() const { return Read(FErr); }

  static constexpr int kRunning = -1;
  static constexpr int kSignalled = -2;

 private:
  static std::string Read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  pid_t FPid = -1;
  int FExitCode = kRunning;
  std::string FOut, FErr;
};

// One event line: "event=NAME key=value ...".
struct TEvent {
  std::string Name;
  std::map<std::string, std::string> Fields;
  double Number(const std::string& key) const {
    auto it = Fields.find(key);
    return it == Fields.end() ? NAN : std::strtod(it->second.c_str(), nullptr);
  }
};

std::vector<TEvent> Events(const std::string& out) {
  std::vector<TEvent> events;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    TEvent event;
    for (std::string word; words >> word;) {
      const auto equals = word.find('=');
      if (equals == std::string::npos) continue;
      event.Fields[word.substr(0, equals)] = word.substr(equals + 1);
    }
    event.Name = event.Fields["event"];
    if (!event.Name.empty()) events.push_back(event);
  }
  return events;
}

std::vector<std::string> Names(const std::vector<TEvent>& events,
                               const std::string& besides = "position") {
  std::vector<std::string> names;
  for (const TEvent& e : events) {
    if (e.Name == besides) continue;
    names.push_back(e.Name == "state"     ? e.Fields.at("state")
                    : e.Name == "command" ? e.Fields.at("command")
                                          : e.Name);
  }
  return names;
}

}  // namespace

TEST(PlayToolTest, WrongArgumentsEndWithTwoAndTheUsage) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--no-such-option", "x.mp4"},
      {"a.mp4", "b.mp4"},
      {"x.mp4", "--speed", "0"},
      {"x.mp4", "--speed", "fast"},
      {"x.mp4", "--speed", "1e400"},
      {"x.mp4", "--speed", "0.2"},
      {"x.mp4", "--speed", "16"},
      {"x.mp4", "--start", "-1"},
      {"x.mp4", "--start", "1e300"},
      {"x.mp4", "--seconds", "nan"},
      {"x.mp4", "--window", "0x100"},
      {"x.mp4", "--window", "640"},
      {"x.mp4", "--window-id", "-5"},
      {"x.mp4", "--no-display", "--window", "320x240"},
      {"x.mp4", "--audio-driver", "oss"},
      {"x.mp4", "--audio-driver", "dummy", "--audio-file", "out.raw"},
      {"x.mp4", "--sync", "wall"},
      {"x.mp4", "--at", "1:jump"},
      {"x.mp4", "--at", "x:pause"},
      {"x.mp4", "--at", "1:seek=-3"},
      {"x.mp4", "--at", "1:volume=200"},
      {"x.mp4", "--at", "1:resize=10"},
      {"x.mp4", "--at", "1:goto"},
      {"x.mp4", "--at", "1:step=2"},
      {"x.mp4", "--at", "1:open"},
      {"x.mp4", "--at", "1:resume"},
      {"x.mp4", "--at", "1:fullscreen"},
      {"x.mp4", "--at", "1:speed=16"},
      {"x.mp4", "--log-level", "loud"},
      {"x.mp4", "--at", "pause"},
  };
  for (const auto& arguments : cases) {
    std::string line;
    for (const std::string& a : arguments) line += a + " ";
    TToolRun run(arguments);
    EXPECT_EQ(2, run.Wait()) << line;
    EXPECT_NE(std::string::npos, run.Err().find("usage: kvx-play")) << line << "\n" << run.Err();
  }
  // A timed command is refused in the words kinovex-host play --script uses for it.
  TToolRun refused({"x.mp4", "--at", "1:resume"});
  EXPECT_EQ(2, refused.Wait());
  EXPECT_NE(std::string::npos,
            refused.Err().find(
                "--at: \"1:resume\" names no command (expected T:CMD with CMD one of play, "))
      << refused.Err();
  TToolRun help({"--help"});
  EXPECT_EQ(0, help.Wait());
  for (const char* text :
       {"usage: kvx-play FILE", "--at", "--audio-driver", "--events", "snapshot=", "goto="})
    EXPECT_NE(std::string::npos, help.Out().find(text)) << text;
}

TEST(PlayToolTest, AFailedOpenPrintsTheComponentsTextAndEndsWithOne) {
  const std::string missing = ScratchFile("no-such-file.mp4");
  const std::vector<std::string> files = {missing, MediaFile("empty.mp4"), MediaFile("random.mp4")};
  for (const std::string& file : files) {
    TToolRun run({file, "--no-display", "--audio-driver", "dummy", "--events"});
    EXPECT_EQ(1, run.Wait()) << file;
    const std::string err = run.Err();
    EXPECT_EQ(0u, err.find("kvx-play: ")) << err;
    EXPECT_GT(err.size(), std::string("kvx-play: \n").size()) << file;
    const std::vector<TEvent> events = Events(run.Out());
    ASSERT_FALSE(events.empty()) << file;
    EXPECT_EQ("summary", events.back().Name);
  }
}

// kvx-play's own window or an existing one, timed commands, and every notification as a line,
// in order, to the end.
TEST(PlayToolTest, EventsTellWhatHappenedInOrder) {
  for (const bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "existing window" : "own window");
    const std::string snapshot = ScratchFile(existing ? "existing.png" : "own.png");
    TTestWindow window(400, 300);
    std::vector<std::string> arguments = {MediaFile("h264_aac.mp4"),
                                          "--events",
                                          "--audio-driver",
                                          "dummy",
                                          "--at",
                                          "0.4:pause",
                                          "--at",
                                          "0.7:snapshot=" + snapshot,
                                          "--at",
                                          "0.9:play"};
    if (existing) {
      arguments.insert(arguments.end(), {"--window-id", std::to_string(window.Id())});
    } else {
      arguments.insert(arguments.end(), {"--window", "400x300"});
    }
    TToolRun run(arguments);
    ASSERT_EQ(0, run.Wait()) << run.Err();
    const std::vector<TEvent> events = Events(run.Out());
    std::vector<std::string> expected = {
        "fileopen", "psPlay", "pause",  "psPause", "snapshot=" + snapshot, "snapshot", "play",
        "psResume", "psEnd",  "psStop", "summary"};
    if (!existing) expected.insert(expected.begin(), "window");
    EXPECT_EQ(expected, Names(events)) << run.Out();
    double wall = 0;
    int64_t position = INT64_MIN;
    for (const TEvent& e : events) {
      EXPECT_GE(e.Number("wall"), wall) << "wall times go back";
      wall = e.Number("wall");
      if (e.Name == "position") {
        EXPECT_GE(e.Number("us"), position) << "positions go back";
        position = static_cast<int64_t>(e.Number("us"));
      }
    }
    ASSERT_GE(events.size(), 3u);
    if (!existing) {
      EXPECT_GT(events[0].Number("id"), 0);
    }
    const TEvent& open = events[existing ? 0 : 1];
    EXPECT_EQ(320, open.Number("width"));
    EXPECT_EQ(240, open.Number("height"));
    EXPECT_EQ(open.Number("duration_us"), position) << "the last position is not the duration";
    for (const TEvent& e : events) {
      if (e.Name != "snapshot") continue;
      EXPECT_EQ(snapshot, e.Fields.at("file"));
      EXPECT_EQ(320, e.Number("width"));
      EXPECT_EQ(240, e.Number("height"));
      EXPECT_GE(e.Number("position_us"), 0);
      EXPECT_TRUE(std::filesystem::exists(snapshot));
    }
    const TEvent& summary = events.back();
    EXPECT_GT(summary.Number("shown"), 10);
    EXPECT_GT(summary.Number("cpu_s"), 0);
  }
}

// Timed exact seeks and picture steps both ways in pause (an exact seek in pause returns once
// its picture is up, so the steps after it have a picture to step from), then another file opened
// in the same player and a quit while that open is still under way: the steps show the neighbouring
// pictures, and the cancelled open is a clean end (exit 0, nothing on stderr), not a failure or
// a stop that never comes.
TEST(PlayToolTest, TimedStepsAnExactSeekAndAReopenCancelledByQuit) {
  const std::string other = MediaFile("mpeg4_pcm.avi");
  TToolRun run({MediaFile("h264_aac.mp4"),
                "--events",
                "--audio-driver",
                "dummy",
                "--window",
                "320x240",
                "--paused",
                "--at",
                "0.2:goto=0.4",
                "--at",
                "0.3:step",
                "--at",
                "0.4:step",
                "--at",
                "0.5:back",
                "--at",
                "0.6:goto=1.2",
                "--at",
                "0.7:step",
                "--at",
                "0.8:open=" + other,
                "--at",
                "0.8:quit"});
  ASSERT_EQ(0, run.Wait()) << run.Out() << run.Err();
  EXPECT_EQ("", run.Err());
  const std::vector<TEvent> events = Events(run.Out());
  std::vector<double> pictures;
  for (const TEvent& e : events)
    if (e.Name == "step" && e.Fields.at("result") == "shown")
      pictures.push_back(e.Number("picture"));
  EXPECT_EQ((std::vector<double>{11, 12, 11, 31}), pictures) << run.Out();
  const std::vector<std::string> names = Names(events);
  const auto open = std::find(names.begin(), names.end(), "open=" + other);
  EXPECT_NE(std::find(open, names.end(), "quit"), names.end()) << run.Out();
  EXPECT_EQ("summary", names.back());
}

// An exact seek in pause past the end shows the last picture (also where the demuxer's seek
// lands between the last keyframe and the end), and one in a file without
// pictures returns at once: neither waits for a drawing that never comes (the seek blocked the
// caller's thread for seconds), so the next command follows it at once and, with pictures,
// steps back from the last one.
TEST(PlayToolTest, AnExactSeekPastTheEndOrWithoutPicturesDoesNotWait) {
  struct TCase {
    const char* Name;
    std::string File;
    double BackPicture;  // the picture a step back from the last shows; NaN: no pictures
  };
  const TCase cases[] = {
      {"past the end", MediaFile("h264_aac.mp4"), 48},
      // the timestamp search lands after the last keyframe: no picture decodes
      // until the seek goes back to it
      {"past the end of an MPEG-TS",
       MakeClip("tool-end.ts", "--video mpeg2 --duration 2 --audio mp2"), 48},
      {"no pictures",
       MakeClip("tool-sound-only.m4a", "--video none --audio aac --audio-duration 2"), NAN},
      // the cover is the only picture; the paused sound holds the input back,
      // so the end is never read: the seek once waited for ever
      {"cover art", MediaFile("cover.mp3"), NAN},
      // every picture lies before the end the header gives: the last one
      // the data holds (22) is shown, and the step back shows the one before
      {"a file cut short", MediaFile("truncated.mp4"), 21}};
  constexpr double kWaitedSeconds = 4;  // the drawing wait is 5 s; these seeks take milliseconds
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TToolRun run({c.File, "--events", "--audio-driver", "dummy", "--window", "320x240", "--paused",
                  "--at", "0.2:goto=60", "--at", "0.2:back", "--at", "0.2:quit"});
    ASSERT_EQ(0, run.Wait()) << run.Out() << run.Err();
    double gotoWall = NAN, backWall = NAN, backPicture = NAN;
    for (const TEvent& e : Events(run.Out())) {
      if (e.Name == "command" && e.Fields.at("command") == "goto=60") gotoWall = e.Number("wall");
      if (e.Name == "step") {
        backWall = e.Number("wall");
        if (e.Fields.at("result") == "shown") backPicture = e.Number("picture");
      }
    }
    if (std::isnan(c.BackPicture)) {
      EXPECT_LT(backWall - gotoWall, kWaitedSeconds) << run.Out();
      EXPECT_TRUE(std::isnan(backPicture)) << run.Out();
    } else {
      EXPECT_EQ(c.BackPicture, backPicture) << run.Out();
    }
  }
}

// An exact seek in sound without pictures plays on from its target to the end, once: the
// check of where a seek landed, made on the video's packets, once took the end of the input
// for a landing after the target and seeked back to it.
TEST(PlayToolTest, AnExactSeekInSoundAlonePlaysOnToTheEndOnce) {
  TToolRun run({MakeClip("tool-sound-only.m4a", "--video none --audio aac --audio-duration 2"),
                "--events", "--audio-driver", "dummy", "--no-display", "--at", "0.3:goto=0.5"});
  ASSERT_EQ(0, run.Wait()) << run.Out() << run.Err();
  bool sought = false;
  double last = NAN;
  int ends = 0;
  for (const TEvent& e : Events(run.Out())) {
    if (e.Name == "command") sought = true;
    if (e.Name == "state" && e.Fields.at("state") == "psEnd") ++ends;
    if (e.Name != "position" || !sought) continue;
    const double us = e.Number("us");
    EXPECT_FALSE(us < last - 100000) << "went back from " << last << " to " << us << "\n"
                                     << run.Out();
    last = us;
  }
  EXPECT_GE(last, 1900000) << run.Out();
  EXPECT_EQ(1, ends) << run.Out();
}

// Without display the pictures still play, only nothing is drawn: a file without sound plays to
// its end (its open once failed, the video stream being left out with the display), and with or
// without sound a snapshot holds the picture of its position.
TEST(PlayToolTest, WithoutDisplayThePicturesPlayWithOrWithoutSound) {
  struct TCase {
    const char* Name;
    std::string File;
    std::vector<std::string> Sound;
  };
  const TCase cases[] = {{"no sound", MakeClip("tool-silent.mp4", "--duration 2"), {}},
                         {"sound",
                          MakeClip("tool-sound.mp4", "--duration 2 --audio aac"),
                          {"--audio-driver", "dummy"}}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string snapshot = ScratchFile(std::string("no-display-") + c.Name + ".png");
    std::vector<std::string> arguments = {c.File, "--events", "--no-display", "--at",
                                          "0.5:snapshot=" + snapshot};
    arguments.insert(arguments.end(), c.Sound.begin(), c.Sound.end());
    TToolRun run(arguments);
    ASSERT_EQ(0, run.Wait()) << run.Out() << run.Err();
    const std::vector<std::string> names = Names(Events(run.Out()));
    EXPECT_NE(names.end(), std::find(names.begin(), names.end(), "psEnd")) << run.Out();
    double duration = NAN, last = NAN, snapshotAt = NAN;
    for (const TEvent& e : Events(run.Out())) {
      if (e.Name == "fileopen") duration = e.Number("duration_us");
      if (e.Name == "position") last = e.Number("us");
      if (e.Name == "snapshot") snapshotAt = e.Number("position_us");
    }
    EXPECT_EQ(duration, last) << run.Out();
    rtl::TBitmap bitmap;
    ASSERT_NO_THROW(LoadPngAsBitmap(snapshot, bitmap)) << run.Out();
    const framecode::TReading reading = framecode::ReadFrameCode(
        bitmap.Bits(), bitmap.Width(), bitmap.Height(), bitmap.BytesPerLine(), true);
    ASSERT_TRUE(reading.Readable) << reading.Reason;
    EXPECT_EQ(std::llround(snapshotAt / 40000), reading.Frame)
        << "the snapshot is not the picture of its position";
  }
}

// --speed sets the pace whichever clock leads: with the sound left out, with the pictures leading
// and in a file without sound the positions once advanced at normal speed; with the sound leading
// they always followed it.
TEST(PlayToolTest, TheSpeedHoldsWhicheverClockLeads) {
  const std::string sound = MakeClip("tool-speed.mp4", "--duration 4 --audio aac");
  struct TCase {
    const char* Name;
    std::string File;
    std::vector<std::string> Options;
  };
  const TCase cases[] = {
      {"sound leads", sound, {"--audio-driver", "dummy"}},
      {"no sound played", sound, {"--no-audio"}},
      {"pictures lead", sound, {"--audio-driver", "dummy", "--sync", "video"}},
      {"no sound in the file", MakeClip("tool-speed-silent.mp4", "--duration 4"), {}}};
  constexpr double kSpeed = 2.0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<std::string> arguments = {c.File,    "--events", "--window",
                                          "320x240", "--speed",  "2"};
    arguments.insert(arguments.end(), c.Options.begin(), c.Options.end());
    TToolRun run(arguments);
    ASSERT_EQ(0, run.Wait()) << run.Out() << run.Err();
    // The rate of the positions over wall time (least squares), past the start and before the end.
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const TEvent& e : Events(run.Out())) {
      const double us = e.Number("us");
      if (e.Name != "position" || us < 500000 || us > 3500000) continue;
      const double wall = e.Number("wall");
      n++;
      sx += wall;
      sy += us / 1e6;
      sxx += wall * wall;
      sxy += wall * us / 1e6;
    }
    ASSERT_GT(n, 10) << run.Out();
    // SDL's dummy driver never makes up for a late buffer, so on a loaded machine the sound (and
    // with it a sound-led position) runs slower than the wall clock; a speed left unapplied reads
    // 1.0, far below the band.
    EXPECT_NEAR(kSpeed, (n * sxy - sx * sy) / (n * sxx - sx * sx), 0.3 * kSpeed) << run.Out();
  }
}

// A step given at once after a paused seek steps from the seek's picture (it waits for it), not
// from the picture before the seek, and is not refused.
TEST(PlayToolTest, AStepRightAfterAPausedSeekStepsFromTheSeeksPicture) {
  TToolRun run({MediaFile("h264_aac.mp4"), "--events", "--audio-driver", "dummy", "--window",
                "320x240", "--paused", "--at", "0.2:seek=1.5", "--at", "0.2:step", "--at",
                "0.2:quit"});
  ASSERT_EQ(0, run.Wait()) << run.Out() << run.Err();
  const std::vector<TEvent> events = Events(run.Out());
  const auto step =
      std::find_if(events.begin(), events.end(), [](const TEvent& e) { return e.Name == "step"; });
  ASSERT_NE(events.end(), step) << run.Out();
  EXPECT_EQ("shown", step->Fields.at("result")) << run.Out();
  EXPECT_GT(step->Number("picture"), 24) << "stepped from the picture before the seek";
}

// Keys pressed in kvx-play's window, those of the host's window: "]" doubles the speed, Right
// seeks 5 s on and Down 60 s back, space pauses, "." and "," step one picture forward and back,
// s saves a PNG named after the movie and its picture's second, Home goes to the first picture,
// m mutes, q quits; and a timed resize reaches the window.
TEST(PlayToolTest, KeysInTheWindowAndATimedResize) {
  TToolRun run({MakeClip("tool-keys.mp4", "--duration 8"), "--events", "--audio-driver", "dummy",
                "--at", "0:resize=480x360"});
  ASSERT_TRUE(run.WaitForOutput("command=resize=480x360")) << run.Out() << run.Err();
  const std::vector<TEvent> started = Events(run.Out());
  ASSERT_FALSE(started.empty());
  const Window window = static_cast<Window>(started.front().Number("id"));
  Display* display = rtl::ConnectToXServer(XOpenDisplay);
  ASSERT_NE(nullptr, display);
  XWindowAttributes attributes{};
  ASSERT_TRUE(WaitUntil(
      [&] { return XGetWindowAttributes(display, window, &attributes) && attributes.width == 480; },
      5000));
  EXPECT_EQ(360, attributes.height);
  auto press = [&](KeySym key) { PressKey(display, window, key); };
  press(XK_bracketright);
  EXPECT_TRUE(run.WaitForOutput("command=speed=2\n")) << run.Out();
  press(XK_Right);
  EXPECT_TRUE(run.WaitForOutput("command=seek=")) << run.Out();
  press(XK_Down);
  EXPECT_TRUE(run.WaitForOutput("command=seek=0\n")) << run.Out();
  press(XK_space);
  EXPECT_TRUE(run.WaitForOutput("state=psPause")) << run.Out();
  // A step pressed before the seek's picture is up finds none to step from: pressed again, as
  // the user would.
  auto stepShown = [&](KeySym key) {
    auto steps = [&] {
      std::vector<TEvent> found;
      for (const TEvent& e : Events(run.Out()))
        if (e.Name == "step") found.push_back(e);
      return found;
    };
    for (int tries = 0; tries < 50; ++tries) {
      const size_t before = steps().size();
      press(key);
      if (!WaitUntil([&] { return steps().size() > before; }, 5000)) return false;
      if (steps().back().Fields.at("result") == "shown") return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  };
  EXPECT_TRUE(stepShown(XK_period)) << run.Out();
  EXPECT_TRUE(stepShown(XK_comma)) << run.Out();
  press(XK_s);
  EXPECT_TRUE(run.WaitForOutput("event=snapshot")) << run.Out() << run.Err();
  press(XK_Home);
  EXPECT_TRUE(run.WaitForOutput("command=goto=0\n")) << run.Out();
  press(XK_m);
  EXPECT_TRUE(run.WaitForOutput("command=mute\n")) << run.Out();
  press(XK_q);
  EXPECT_EQ(0, run.Wait());
  XCloseDisplay(display);
  const std::vector<TEvent> events = Events(run.Out());
  const auto firstSeek = std::find_if(events.begin(), events.end(), [](const TEvent& e) {
    return e.Name == "command" && e.Fields.at("command").rfind("seek=", 0) == 0;
  });
  ASSERT_NE(events.end(), firstSeek);
  EXPECT_GE(std::strtod(firstSeek->Fields.at("command").c_str() + 5, nullptr), 5.0)
      << "seek from the position + 5 s";
  // The key's snapshot: "tool-keys_00-00-SS.png" after the second of its own picture, which it
  // shows.
  const auto shot = std::find_if(events.begin(), events.end(),
                                 [](const TEvent& e) { return e.Name == "snapshot"; });
  ASSERT_NE(events.end(), shot) << run.Out();
  const std::string file = shot->Fields.at("file");
  const int64_t at = static_cast<int64_t>(shot->Number("position_us"));
  char expectedName[64];
  std::snprintf(expectedName, sizeof(expectedName), "tool-keys_00-00-%02lld",
                static_cast<long long>(at / 1000000));
  EXPECT_EQ(0u, file.find(expectedName)) << file;
  EXPECT_EQ(".png", std::filesystem::path(file).extension()) << file;
  rtl::TBitmap bitmap;
  ASSERT_NO_THROW(LoadPngAsBitmap(file, bitmap)) << file;
  std::filesystem::remove(file);
  const framecode::TReading reading = framecode::ReadFrameCode(
      bitmap.Bits(), bitmap.Width(), bitmap.Height(), bitmap.BytesPerLine(), true);
  ASSERT_TRUE(reading.Readable) << reading.Reason;
  EXPECT_EQ(std::llround(at / 40000.0), reading.Frame)
      << "the snapshot is not the picture of its time";
  std::vector<int64_t> stepped;  // the pictures the steps stood on: n + 1, then n again
  for (const TEvent& e : events)
    if (e.Name == "step" && e.Fields.at("result") == "shown")
      stepped.push_back(static_cast<int64_t>(e.Number("picture")));
  ASSERT_EQ(2u, stepped.size()) << run.Out();
  EXPECT_EQ(stepped[0] - 1, stepped[1]) << run.Out();
  // The quit ends it with one psStop and the summary; what was reported before the quit may still
  // be delivered between them on a busy machine.
  const std::vector<std::string> names = Names(events);
  const std::vector<std::string> tail(names.end() - 2, names.end());
  EXPECT_EQ((std::vector<std::string>{"psStop", "summary"}), tail) << run.Out();
  const auto quit = std::find(names.begin(), names.end(), "quit");
  EXPECT_EQ(1, std::count(names.begin(), names.end(), "psStop")) << run.Out();
  EXPECT_TRUE(quit != names.end() && quit < names.end() - 2) << run.Out();
}

// Ctrl-C stops playback and ends with 0: while playing, and while the open still reads an input
// that trickles in.
TEST(PlayToolTest, CtrlCStopsCleanlyWhilePlayingAndDuringASlowOpen) {
  struct TCase {
    const char* name;
    bool slow;
    const char* waitFor;
  };
  const TCase cases[] = {{"playing", false, "event=position"},
                         {"opening a slow pipe", true, nullptr}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<TSlowPipe> pipe;
    std::string file = MakeClip("tool-ctrl-c.ts", "--duration 8 --audio mp2");
    if (c.slow) {
      pipe = MakeSlowPipe(file, 4096);
      file = pipe->Name();
    }
    TToolRun run({file, "--events", "--no-display", "--audio-driver", "dummy"});
    if (c.waitFor)
      ASSERT_TRUE(run.WaitForOutput(c.waitFor)) << run.Out() << run.Err();
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(800));
    ASSERT_EQ(TToolRun::kRunning, run.Wait(0)) << "ended on its own: " << run.Err();
    const auto sent = std::chrono::steady_clock::now();
    run.Signal(SIGINT);
    EXPECT_EQ(0, run.Wait()) << run.Err();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
    EXPECT_LT(seconds, 5.0);
    const std::vector<TEvent> events = Events(run.Out());
    ASSERT_FALSE(events.empty());
    EXPECT_EQ("summary", events.back().Name);
    EXPECT_EQ(std::string::npos, run.Err().find("kvx-play:")) << run.Err();
  }
}

// --seconds ends playback after that much wall time, and the summary is the last line. The limit
// counts from the start, open included, which takes a good part of a second on a loaded machine:
// two seconds leave room for half a second of sound in any case.
TEST(PlayToolTest, SecondsLimitTheWallTime) {
  const std::string heard = ScratchFile("tool-seconds.raw");
  TToolRun run({MakeClip("tool-seconds.mp4", "--duration 8 --audio aac:48000:1"), "--events",
                "--no-display", "--audio-file", heard, "--seconds", "2"});
  ASSERT_EQ(0, run.Wait()) << run.Err();
  const std::vector<TEvent> events = Events(run.Out());
  ASSERT_FALSE(events.empty());
  EXPECT_EQ("summary", events.back().Name);
  EXPECT_GE(events.back().Number("wall"), 2.0);
  double last = 0;
  for (const TEvent& e : events)
    if (e.Name == "position") last = e.Number("us");
  EXPECT_GT(last, 0);
  EXPECT_LT(last, 4e6) << "played far beyond the limit";
  // The sound went to the file: the source's tone, 16-bit mono at the stream's rate.
  std::ifstream in(heard, std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
  std::vector<float> pcm(bytes.size() / 2);
  for (size_t i = 0; i < pcm.size(); i++) {
    int16_t v;
    std::memcpy(&v, bytes.data() + 2 * i, 2);
    pcm[i] = v / 32768.0f;
  }
  ASSERT_GT(pcm.size(), 24000u) << "less than half a second was heard";
  const framecode::TPcm played{pcm.data(), pcm.size(), 1, 48000};
  EXPECT_NEAR(framecode::ToneHz(0, 0), framecode::EstimateToneHz(played, 0), 5.0);
}

// Sound alone where no sound device opens (a driver that cannot open one stands for the
// machine) fails with the reason and what to do at the default log level; the driver that the
// environment names is the default one, so SDL_AUDIODRIVER=dummy plays it.
TEST(PlayToolTest, SoundAloneWithoutASoundDeviceSaysWhyAndTheEnvironmentsDriverPlaysIt) {
  const std::string clip =
      MakeClip("tool-sound-alone.mp4", "--video none --audio aac --duration 1");
  setenv("SDL_AUDIODRIVER", "nosuch", 1);
  TToolRun refused({clip, "--no-display"});
  EXPECT_EQ(1, refused.Wait());
  EXPECT_NE(
      std::string::npos,
      refused.Err().find(
          "or configure filtergraph: no sound device could be opened (audio open failed) and it "
          "has no video to show; play it with a working sound device, or with the dummy audio "
          "driver (SDL_AUDIODRIVER=dummy)"))
      << refused.Err();
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  TToolRun played({clip, "--no-display", "--events"});
  EXPECT_EQ(0, played.Wait()) << played.Err();
  const std::vector<std::string> names = Names(Events(played.Out()));
  EXPECT_NE(names.end(), std::find(names.begin(), names.end(), "psEnd")) << played.Out();
  unsetenv("SDL_AUDIODRIVER");
}

// With SDL's default sound driver on a machine without a sound card (these test machines), ALSA's
// complaints go to the log, not to the terminal: stderr stays clean while the video plays on.
TEST(PlayToolTest, TheDefaultSoundDriverLeavesTheTerminalClean) {
  TToolRun run({MediaFile("h264_aac.mp4"), "--window", "320x240", "--seconds", "0.5"});
  EXPECT_EQ(0, run.Wait()) << run.Err();
  EXPECT_EQ(std::string::npos, run.Err().find("ALSA")) << run.Err();
}

namespace {

// How a blocked run is ended: the q key in kvx-play's window, SIGTERM, or --seconds 1.
enum TEnder : int32_t { enKey, enTerm, enSeconds };

// Inputs that block in the kernel: kvx-play still ends on q, SIGTERM and --seconds, and soon
// (the bound is generous for the sanitizer trees; the release tree's latency is measured by
// tools/blocked-input-latency). A FIFO named as a file is refused at once with what to do.
TEST(PlayToolTest, BlockedInputsEndOnQuitSignalsAndTheTimeLimit) {
  const std::string clip = MakeClip("tool-blocked.ts", "--duration 8 --audio mp2");
  const std::string lonely = ScratchFile("tool-no-writer.fifo");
  ASSERT_EQ(0, mkfifo(lonely.c_str(), 0600));
  const auto stalling = MakeSlowPipe(clip, 40960, 10240);  // 10 KB, then nothing
  const auto slow = MakeSlowPipe(clip, 1000);
  struct TCase {
    const char* Name;
    std::string File;
    TEnder Ender;
  };
  const TCase cases[] = {
      {"a FIFO without writer, SIGTERM", "pipe:" + lonely, enTerm},
      {"a pipe that stalls after 10 KB, q", stalling->Name(), enKey},
      {"a 1 KB/s pipe, --seconds 1", slow->Name(), enSeconds},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<std::string> arguments{c.File, "--events", "--audio-driver", "dummy"};
    if (c.Ender != enKey) arguments.push_back("--no-display");
    if (c.Ender == enSeconds) arguments.insert(arguments.end(), {"--seconds", "1"});
    TToolRun run(arguments);
    const auto started = std::chrono::steady_clock::now();
    if (c.Ender == enKey) {
      ASSERT_TRUE(run.WaitForOutput("event=window")) << run.Err();
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      Display* display = rtl::ConnectToXServer(XOpenDisplay);
      ASSERT_NE(nullptr, display);
      PressKey(display, static_cast<Window>(Events(run.Out()).front().Number("id")), XK_q);
      XCloseDisplay(display);
    } else if (c.Ender == enTerm) {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      ASSERT_EQ(TToolRun::kRunning, run.Wait(0)) << "ended on its own: " << run.Err();
      run.Signal(SIGTERM);
    }
    EXPECT_EQ(0, run.Wait(5000)) << run.Err();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_LT(seconds, 5.0);
    EXPECT_EQ("summary", Events(run.Out()).back().Name) << run.Out();
  }
  TToolRun refused({lonely, "--no-display"});
  EXPECT_EQ(1, refused.Wait(5000));
  EXPECT_NE(std::string::npos, refused.Err().find("is a FIFO (named pipe), not a regular file"))
      << refused.Err();
  EXPECT_NE(std::string::npos, refused.Err().find("name it pipe:" + lonely)) << refused.Err();
}

// Files that open but hold nothing to play end by themselves, soon after their data, with the
// reason: a recording cut after its header, an image sequence whose pictures are all damaged, and
// a cover picture whose sound has no device (it shows the cover and ends). One test per row, so
// that the rows run in parallel.
enum TNothingKind : int32_t { nkHeaderOnly, nkDamagedPictures, nkCoverWithoutSound };

struct TNothingCase {
  const char* Name;
  TNothingKind Kind;
  int ExitCode;
  const char* Said;  // on stderr; nullptr: an end (psEnd)
};

void PrintTo(const TNothingCase& c, std::ostream* out) { *out << c.Name; }

std::string NothingPlayableFile(TNothingKind kind) {
  switch (kind) {
    case nkHeaderOnly: {
      const std::string whole = MakeClip("tool-whole.mp4", "--duration 2 --audio aac --faststart");
      return MakeClip("tool-header-only.mp4", "--truncate '" + whole + "' --bytes 2524");
    }
    case nkDamagedPictures: {
      const std::string frames = MakeClip("tool-damaged-%03d.png", "--video png --frames 6");
      for (int i = 0; i < 6; ++i) {
        char name[PATH_MAX];
        std::snprintf(name, sizeof name, frames.c_str(), i);
        if (truncate(name, 120) != 0) return std::string();  // the header and the data's start
      }
      return frames;
    }
    case nkCoverWithoutSound:
      return MakeClip("tool-cover.mp3", "--video none --audio mp3 --cover --duration 3");
  }
  return std::string();
}

class NothingPlayableTest : public ::testing::TestWithParam<TNothingCase> {};

TEST_P(NothingPlayableTest, EndsSoonWithTheReason) {
  const TNothingCase& c = GetParam();
  const std::string file = NothingPlayableFile(c.Kind);
  ASSERT_FALSE(file.empty());
  std::vector<std::string> arguments{file, "--events", "--seconds", "20"};
  if (c.Kind == nkCoverWithoutSound)
    setenv("SDL_AUDIODRIVER", "none", 1);  // no driver: the sound device cannot open
  else
    arguments.insert(arguments.end(), {"--no-display", "--audio-driver", "dummy"});
  TToolRun run(arguments);
  unsetenv("SDL_AUDIODRIVER");
  EXPECT_EQ(c.ExitCode, run.Wait()) << run.Err();
  const std::vector<TEvent> events = Events(run.Out());
  ASSERT_FALSE(events.empty());
  // Ended well before the time limit: the data is out within the first second.
  EXPECT_LT(events.back().Number("wall"), 8.0) << run.Out();
  if (c.Said)
    EXPECT_NE(std::string::npos, run.Err().find(c.Said)) << run.Err();
  else
    EXPECT_NE(std::string::npos, run.Out().find("state=psEnd")) << run.Out();
}

INSTANTIATE_TEST_SUITE_P(
    Files, NothingPlayableTest,
    ::testing::Values(TNothingCase{"HeaderOnly", nkHeaderOnly, 1, "nothing to play"},
                      TNothingCase{"DamagedPictures", nkDamagedPictures, 1, "nothing to play"},
                      TNothingCase{"CoverWithoutSound", nkCoverWithoutSound, 0, nullptr}),
    [](const ::testing::TestParamInfo<TNothingCase>& info) {
      return std::string(info.param.Name);
    });

}  // namespace
