// Every way a file cannot be played gives its own message, the exit code 1 and a summary that
// says result=failed with that message as its reason; the engine's own reason follows when it
// tried to open the file, and is logged at level 2. The breadcrumbs of the engine's set-up show
// at the debug level 5 only. A playback that a failure stops ends as failed too.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/common/FileContents.h"
#include "tests/e2e/HostRun.h"

namespace {

constexpr const char* kMissing = "0x8004F007";
constexpr const char* kOpenFailed = "0x8004F006";
constexpr const char* kAnyReason = "*";

std::string Clip(const std::string& name, const std::string& options) {
  return e2e::MakeClip(name, options);
}

// A clip the host's user may not read (mode 000).
std::string UnreadableClip() {
  const std::string path = e2e::Scratch().File("locked.mp4");
  if (!std::filesystem::exists(path))
    std::filesystem::copy_file(Clip("readable.mp4", "--duration 1"), path);
  chmod(path.c_str(), 0);
  return path;
}

// A copy of the host beside a library folder whose FFmpeg library is no library: the engine
// looks for the libraries beside the executable, in both of its folders.
std::string HostWithBrokenLibraries() {
  const std::string folder = e2e::Scratch().SubFolder("brokenlibs");
  const std::string host = folder + "kinovex-host";
  if (!std::filesystem::exists(host))
    std::filesystem::copy_file(std::string(KVX_BIN_DIR) + "/kinovex-host", host);
  for (const char* lav : {"LAV", "LAV64"}) {
    std::filesystem::create_directories(folder + "Tools/filters/" + lav);
    kvxtest::WriteFile(folder + "Tools/filters/" + lav + "/libavutil.so.57", "not a library\n");
  }
  return host;
}

TEST(E2E, EveryFileThatCannotBePlayedHasItsOwnMessage) {
  const std::string textFile = e2e::Scratch().File("notes.txt");
  kvxtest::WriteFile(textFile, "Reviewer notes: the second reel starts at 12:31.\n");
  const struct {
    const char* name;
    std::string file;
    const char* code;
    const char* meaning;
    const char* reason;  // the engine's reason after the folder of the file; nil: none is printed
    std::string host;    // the built host when empty
    std::string env{};   // variables set for the host
  } cases[] = {
      {"missing", e2e::Scratch().File("missing.mp4"), kMissing, "the file does not exist", nullptr,
       ""},
      {"folder", e2e::Scratch().SubFolder("folder.mp4"), kMissing,
       "it is a folder, not a movie file", nullptr, ""},
      {"unreadable", UnreadableClip(), kOpenFailed,
       "it cannot be read (Permission denied): check its permissions", kAnyReason, ""},
      {"empty", Clip("empty.mp4", "--empty"), kOpenFailed, "the file is empty", kAnyReason, ""},
      {"random bytes", Clip("random.mp4", "--random --bytes 8192"), kOpenFailed,
       "it is not a movie (the player knows no format in its bytes)",
       "random.mp4: Invalid data found when processing input", ""},
      {"text", textFile, kOpenFailed, "it is not a movie (the player knows no format in its bytes)",
       "notes.txt: Invalid data found when processing input", ""},
      {"cut short",
       Clip("cut.mp4", "--truncate '" + Clip("whole.mp4", "--duration 2") + "' --bytes 8000"),
       kOpenFailed,
       "the movie is damaged or cut short (its bytes say MPEG-4, but the player cannot read them)",
       "cut.mp4: Invalid data found when processing input (moov atom not found)", ""},
      // Sound alone and no sound device (a driver that cannot open one stands for the machine).
      {"no sound device", Clip("sound.mp4", "--video none --audio aac --duration 1"), kOpenFailed,
       "no sound device could be opened, and the movie has no picture: on a machine without sound, "
       "play it with "
       "--audio-driver dummy (or SDL_AUDIODRIVER=dummy)",
       kAnyReason, "", "SDL_AUDIODRIVER=nosuch "},
      {"libraries", Clip("fine.mp4", "--duration 1"), kOpenFailed,
       "the player's libraries (FFmpeg, SDL 1.2) could not be loaded: install them, or mend the "
       "library the reason "
       "names",
       kAnyReason, HostWithBrokenLibraries()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (std::string(c.name) == "unreadable" && access(c.file.c_str(), R_OK) == 0) {
      std::cout << "[ SKIPPED ROW ] unreadable: this user (root) reads a file of mode 000\n";
      continue;
    }
    const kvxtest::TCommandRun run = kvxtest::RunCommand(
        c.env + e2e::HostCommand("--log-level 2 play '" + c.file + "' --report", c.host));
    e2e::ExpectCleanEnd(run, 1);
    EXPECT_NE(run.Out.find(std::string("call=LoadMovie result=") + c.code), std::string::npos)
        << run.Out;
    EXPECT_NE(run.Out.find("Cannot play \"" + c.file + "\": " + c.meaning + " (" + c.code + ")\n"),
              std::string::npos)
        << run.Out;
    EXPECT_NE(run.Out.find(std::string("summary result=failed reason=\"") + c.meaning +
                           "\" code=" + c.code),
              std::string::npos)
        << run.Out;
    const std::string folder = c.file.substr(0, c.file.rfind('/') + 1);
    if (!c.reason) {
      EXPECT_EQ(run.Out.find("Reason: "), std::string::npos) << run.Out;
    } else if (std::string(c.reason) != kAnyReason) {
      EXPECT_NE(run.Out.find("\nReason: " + folder + c.reason + "\n"), std::string::npos)
          << run.Out;
      EXPECT_NE(run.Err.find("failed: " + folder + c.reason), std::string::npos) << run.Err;
    } else {
      EXPECT_NE(run.Out.find("\nReason: "), std::string::npos) << run.Out;
    }
  }
}

// The same movie of sound alone plays on a machine without sound with the dummy driver, named
// by the option or by the environment (the option wins).
TEST(E2E, SoundAlonePlaysWithTheDriverTheUserNames) {
  const std::string clip = Clip("sound.mp4", "--video none --audio aac --duration 1");
  for (const std::string& command :
       {"SDL_AUDIODRIVER=nosuch " +
            e2e::HostCommand("play '" + clip + "' --audio-driver dummy --report --seconds 1"),
        "SDL_AUDIODRIVER=dummy " + e2e::HostCommand("play '" + clip + "' --report --seconds 1")}) {
    const kvxtest::TCommandRun run = kvxtest::RunCommand(command);
    e2e::ExpectCleanEnd(run, 0);
    EXPECT_NE(run.Out.find("call=LoadMovie result=0x00000000"), std::string::npos)
        << command << "\n"
        << run.Out;
  }
}

// A playback that a failure stops did not play: its window destroyed by another X client, the
// engine stops, and the summary and the exit code say so.
TEST(E2E, APlaybackThatAFailureStopsEndsAsFailed) {
  const std::string clip = Clip("stopped.mp4", "--size 160x120 --duration 6");
  kvxtest::TCommandStream host(e2e::HostCommand("play '" + clip + "' --report --seconds 3"));
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  unsigned long window = 0;
  std::string line;
  while (host.ReadLine(line)) {
    const e2e::TReportLine report = e2e::ParseReportLine(line);
    if (report.Key == "window") window = std::stoul(report.Value);
    if (report.Key == "call" && report.Value == "Play" && window != 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(800));
      XDestroyWindow(display, window);
      XSync(display, False);
    }
  }
  XCloseDisplay(display);
  const kvxtest::TCommandRun run = host.Finish();
  e2e::ExpectCleanEnd(run, 1);
  const std::string stopped =
      "the playback stopped on a failure: The host window " + std::to_string(window) + " is gone";
  EXPECT_NE(run.Out.find("summary result=failed reason=\"" + stopped), std::string::npos)
      << run.Out;
}

// Without an X server the one message says so, and the summary gives it as the reason (it named
// the engine's "not set up" as a playback that a failure stopped).
TEST(E2E, WithoutAnXServerTheMessageAndTheSummarySaySo) {
  const std::string clip = Clip("nodisplay.mp4", "--duration 1");
  const struct {
    const char* environment;
    const char* error;
  } cases[] = {
      {"DISPLAY=:59998", "cannot open the X display \":59998\": play needs an X server"},
      {"env -u DISPLAY", "no X display: DISPLAY is not set, and play needs an X server"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.environment);
    const kvxtest::TCommandRun run = kvxtest::RunCommand(
        std::string(c.environment) + " " + e2e::HostCommand("play '" + clip + "' --report"));
    e2e::ExpectCleanEnd(run, 1);
    EXPECT_NE(run.Err.find(std::string("kinovex-host: error: ") + c.error), std::string::npos)
        << run.Err;
    std::string quoted = c.error;
    std::replace(quoted.begin(), quoted.end(), '"', '\'');
    EXPECT_NE(run.Out.find("summary result=failed reason=\"" + quoted), std::string::npos)
        << run.Out;
    EXPECT_EQ(run.Out.find("stopped on a failure"), std::string::npos) << run.Out;
  }
}

// Missing libraries: the reason names the library that did not load, and where it was.
TEST(E2E, MissingLibrariesNameTheLibraryThatDidNotLoad) {
  const std::string host = HostWithBrokenLibraries();
  const kvxtest::TCommandRun run = kvxtest::RunCommand(
      e2e::HostCommand("play '" + Clip("fine.mp4", "--duration 1") + "'", host));
  e2e::ExpectCleanEnd(run, 1);
  const std::string folder = e2e::Scratch().SubFolder("brokenlibs") + "Tools/filters/";
  EXPECT_NE(run.Out.find("Reason: FFmpeg libraries not loaded. (Load library " + folder),
            std::string::npos)
      << run.Out;
  EXPECT_NE(run.Out.find("/libavutil.so.57 error: "), std::string::npos) << run.Out;
}

// Level 4 shows the engine's traces (what it loads, into which window) without the steps of its
// library folder choice; level 5 adds those.
TEST(E2E, TheEnginesBreadcrumbsShowAtTheDebugLevelOnly) {
  const std::string clip =
      Clip("cut.mp4", "--truncate '" + Clip("whole.mp4", "--duration 2") + "' --bytes 8000");
  const kvxtest::TCommandRun traces =
      kvxtest::RunCommand(e2e::HostCommand("--log-level 4 play '" + clip + "'"));
  e2e::ExpectCleanEnd(traces, 1);
  EXPECT_NE(traces.Err.find("[TRACE] TMMEngine.LoadMovie [" + clip + "]"), std::string::npos)
      << traces.Err;
  EXPECT_EQ(traces.Err.find("LoadAVLib"), std::string::npos) << traces.Err;
  const kvxtest::TCommandRun debug =
      kvxtest::RunCommand(e2e::HostCommand("--log-level 5 play '" + clip + "'"));
  e2e::ExpectCleanEnd(debug, 1);
  EXPECT_NE(debug.Err.find("[DEBUG] TMMEngine.LoadAVLib cp1"), std::string::npos) << debug.Err;
}

}  // namespace
