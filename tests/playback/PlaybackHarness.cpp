// The playback suite's harness; see PlaybackHarness.h.
#include "tests/playback/PlaybackHarness.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <fstream>
#include <map>
#include <stdexcept>

#include "ffruntime/FFLog.h"
#include "rtl/Thread.h"
#include "tests/common/CommandRun.h"
#include "tests/common/PlayerStack.h"
#include "tests/common/ScratchFolder.h"

namespace playback {
namespace {

// Null until the environment's SetUp succeeds and again after its TearDown, so code that can run
// outside that span tests it first.
TROZorada* gPlayer = nullptr;
std::unique_ptr<kvxtest::TScratchFolder> gScratch;  // made on first use, removed at the end

const kvxtest::TScratchFolder& Scratch() {
  if (!gScratch) gScratch = std::make_unique<kvxtest::TScratchFolder>("playback-tests");
  return *gScratch;
}

// Settings a test may change, back to a fresh component's values.
void ResetSettings(TROZorada& player) {
  // A test that needs another driver sets it in its own body or fixture, since this reset runs
  // before the fixture is built.
  player.SetAudioDriver(adDummy);
  player.SetVideoDriver(vdDefault);
  player.SetDisableAudio(false);
  player.SetDisableVideo(false);
  player.SetDisableDisplay(false);
  player.SetScreenWidth(0);
  player.SetScreenHeight(0);
  player.SetTriggerEventInMainThread(true);
  player.SetAudioVolume(kMaxAudioVolume);
  player.SetMute(false);
  player.SetPlaybackSpeed(1.0);
  player.SetSyncType(scAudio);
  player.SetAccurateSeek(false);
  player.SetIoTimeout(TFFBaseComponent::kDefaultTimeout);
  // AV_NOPTS_VALUE stands for "no start position"; 0 would not do, because it is a position a test
  // can ask for.
  player.SetStartTime(AV_NOPTS_VALUE);
  player.SetAspectRatio(0.0f);
  player.SetVideoFilters("");
  player.SetAudioFilters("");
}

class TPlaybackEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // A feeder writing into a pipe whose reader has gone must not end the test process.
    std::signal(SIGPIPE, SIG_IGN);
    // The thread sanitizer starts its own thread with the process's first thread: have it
    // now, so that thread counts taken by the tests see only the player's threads come and go.
    std::thread([] {}).join();
    std::string error;
    // A null result fails the assertion, and gtest then runs none of the tests, so their bodies
    // can use Player() without a check.
    gPlayer = StartPlayerStack(&error);
    ASSERT_NE(nullptr, gPlayer) << error;
  }
  void TearDown() override {
    // Playback ends before the scratch folder goes, as the player may still be reading a clip or
    // pipe in it.
    StopPlayerStack(gPlayer);
    gPlayer = nullptr;
    gScratch.reset();
  }
};

// Works around the fixtures: the reset comes before a fixture's SetUp and the clean-up after its
// TearDown, also when an assertion ended the test early.
class TResetListener : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    if (gPlayer) ResetSettings(*gPlayer);
  }
  void OnTestEnd(const ::testing::TestInfo&) override {
    if (!gPlayer) return;
    gPlayer->Stop(true);
    gPlayer->OnPosition = nullptr;
    gPlayer->OnState = nullptr;
    gPlayer->OnFileOpen = nullptr;
    gPlayer->OnOpenFailed = nullptr;
  }
};

// Both registrations run during static initialisation, before the tests start. gtest takes
// ownership of the environment and the listener, so neither is deleted here.
[[maybe_unused]] auto* gEnvironment = ::testing::AddGlobalTestEnvironment(new TPlaybackEnvironment);
[[maybe_unused]] const bool gListener = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new TResetListener);
  return true;
}();

}  // namespace

TROZorada& Player() { return *gPlayer; }

TLogRecorder::TLogRecorder() {
  // The handler points at this recorder and the destructor sets none instead of restoring an
  // earlier one, so two recorders must not overlap.
  FFLogger()->SetOnLog(
      [this](TFFBaseComponent*, uint32_t, TLogLevel level, const std::string& text) {
        std::lock_guard<std::mutex> lock(FLock);
        FLines.emplace_back(level, text);
      });
}

TLogRecorder::~TLogRecorder() { FFLogger()->SetOnLog(nullptr); }

// A lower level value is more severe, hence the <= below. The search is for a substring, so an
// empty text matches any line of a fitting level.
bool TLogRecorder::Contains(const std::string& text, TLogLevel atMost) const {
  std::lock_guard<std::mutex> lock(FLock);
  for (const auto& [level, line] : FLines)
    if (level <= atMost && line.find(text) != std::string::npos) return true;
  return false;
}

std::string TLogRecorder::All() const {
  std::lock_guard<std::mutex> lock(FLock);
  std::string all;
  for (const auto& [level, line] : FLines)
    all += std::string(LogLevelName(level)) + ": " + line + "\n";
  return all;
}

// Does nothing for window 0, for a window the player does not play into, or once the player is
// gone, so a window can call it at any point of its life.
void StopPlayingInto(uintptr_t window) {
  if (gPlayer && window && gPlayer->FVideoOutput.WindowHandle == window) gPlayer->Stop(true);
}

std::string MediaFile(const std::string& name) { return std::string(KVX_MEDIA_DIR) + "/" + name; }

std::string ScratchFile(const std::string& name) { return Scratch().File(name); }

// The cache goes by name alone: a second call with the same name and other options gets the first
// clip. Options enter the command as they are, so a path inside them needs its own quotes, as the
// --truncate clips of the seek tests have.
std::string MakeClip(const std::string& name, const std::string& options) {
  static std::map<std::string, std::string> made;
  if (auto it = made.find(name); it != made.end()) return it->second;
  const std::string path = ScratchFile(name);
  const kvxtest::TCommandRun run =
      kvxtest::RunCommand(std::string(KVX_BIN_DIR) + "/kvx-mkclip " + options + " '" + path + "'");
  // Thrown before the name is stored, so a failed clip is not handed out by a later call.
  if (run.ExitCode != 0) throw std::runtime_error("kvx-mkclip failed for " + name + ": " + run.Err);
  made[name] = path;
  return path;
}

bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    // Asks once more at the deadline, since the condition may have come true after the loop's
    // test.
    if (std::chrono::steady_clock::now() >= deadline) return done();
    // Delivers the queued notifications; without it a wait on something a recorder notes would run
    // to its timeout.
    rtl::CheckSynchronize(10);
  }
  return true;
}

void ServiceFor(int ms) {
  WaitUntil([] { return false; }, ms);
}

TRecorder::TRecorder(TCustomPlayer& player) : FPlayer(player) {
  // The handlers capture this, so the recorder must outlive every delivery; the destructor sees to
  // that.
  player.OnState = [this](TCustomPlayer*, TPlayState state) {
    std::lock_guard<std::mutex> lock(FLock);
    FStates.push_back(state);
  };
  player.OnPosition = [this](TCustomPlayer*, int64_t position) {
    std::lock_guard<std::mutex> lock(FLock);
    FPositions.push_back(position);
  };
  player.OnFileOpen = [this](TCustomPlayer*, int64_t duration, int, int, int&, int&) {
    std::lock_guard<std::mutex> lock(FLock);
    ++FFileOpens;
    FDuration = duration;
  };
  player.OnOpenFailed = [this](TCustomPlayer*) {
    std::lock_guard<std::mutex> lock(FLock);
    ++FOpenFailures;
  };
}

TRecorder::~TRecorder() {
  FPlayer.Stop(true);
  FPlayer.OnState = nullptr;
  FPlayer.OnPosition = nullptr;
  FPlayer.OnFileOpen = nullptr;
  FPlayer.OnOpenFailed = nullptr;
  // A notification already on its way to the main thread still runs a handler copy that
  // points here: let it arrive before the recorder goes.
  ServiceFor(50);
}

std::vector<TPlayState> TRecorder::States() const {
  std::lock_guard<std::mutex> lock(FLock);
  return FStates;
}

std::vector<int64_t> TRecorder::Positions() const {
  std::lock_guard<std::mutex> lock(FLock);
  return FPositions;
}

// Counts since the recorder was made, not since the last Open. A test that opens several files
// reads the count first and waits for one more, as the cut-file test does with ends + 1.
int TRecorder::Count(TPlayState state) const {
  std::lock_guard<std::mutex> lock(FLock);
  return static_cast<int>(std::count(FStates.begin(), FStates.end(), state));
}

int TRecorder::OpenFailures() const {
  std::lock_guard<std::mutex> lock(FLock);
  return FOpenFailures;
}

int TRecorder::FileOpens() const {
  std::lock_guard<std::mutex> lock(FLock);
  return FFileOpens;
}

int64_t TRecorder::FileOpenDuration() const {
  std::lock_guard<std::mutex> lock(FLock);
  return FDuration;
}

// AV_NOPTS_VALUE says that no position has arrived yet, which 0 could not.
int64_t TRecorder::LastPosition() const {
  std::lock_guard<std::mutex> lock(FLock);
  return FPositions.empty() ? AV_NOPTS_VALUE : FPositions.back();
}

// A state seen before the call counts too, and >= accepts several arriving between two checks.
bool TRecorder::WaitForState(TPlayState state, int timeoutMs, int count) {
  return WaitUntil([&] { return Count(state) >= count; }, timeoutMs);
}

// Looks at the latest position only: one that reached atLeast and fell back between two checks is
// missed.
bool TRecorder::WaitForPosition(int64_t atLeast, int timeoutMs) {
  return WaitUntil(
      [&] {
        const int64_t last = LastPosition();
        return last != AV_NOPTS_VALUE && last >= atLeast;
      },
      timeoutMs);
}

std::unique_ptr<TSlowPipe> MakeSlowPipe(const std::string& source, int bytesPerSecond,
                                        long stallAfter) {
  // Numbers the pipes, slow-1.pipe, slow-2.pipe and so on, so that several in one process never
  // share a name.
  static int count = 0;
  return std::make_unique<TSlowPipe>(ScratchFile("slow-" + std::to_string(++count) + ".pipe"),
                                     source, bytesPerSecond, stallAfter);
}

// Includes the calling thread; skips the "." and ".." entries, and answers 0 when the task list
// cannot be opened.
int ThreadCount() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(dir))
      if (entry->d_name[0] != '.') ++count;
    closedir(dir);
  }
  return count;
}

std::string ThreadNames() {
  std::string names;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      // A thread may end between the listing and this open; its name then stays empty.
      std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
      std::string name;
      std::getline(comm, name);
      names += (names.empty() ? "" : ", ") + name;
    }
    closedir(dir);
  }
  return names;
}

}  // namespace playback
