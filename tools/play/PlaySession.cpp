// kvx-play's session; see PlaySession.h.
#include "tools/play/PlaySession.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ffruntime/FFLoad.h"
#include "ffruntime/FFLog.h"
#include "ffruntime/SDLLoader.h"
#include "player/ROZorada.h"
#include "rtl/Bitmap.h"
#include "rtl/ClockText.h"
#include "rtl/DynLib.h"
#include "rtl/Exception.h"
#include "rtl/Format.h"
#include "rtl/SysUtils.h"
#include "rtl/Thread.h"
#include "review/KeyBindings.h"
#include "review/PngFile.h"
#include "review/SnapshotName.h"
#include "review/StatusLine.h"
#include "tools/play/PlayWindow.h"

namespace play {
namespace {

constexpr int64_t kUsPerSecond = 1000000;
constexpr auto kStopLimit = std::chrono::seconds(10);
constexpr int kStopSliceMs = 10;
constexpr auto kSlowStep = std::chrono::seconds(1);
constexpr auto kStatusInterval = std::chrono::milliseconds(250);
constexpr int kProgressCells = 20;

// Ctrl-C and the main-thread queue's wake-up each write a byte into a pipe of their own.
int gSignalPipe[2] = {-1, -1};
int gWakePipe[2] = {-1, -1};

volatile sig_atomic_t gInterrupted = 0;

void OnSignal(int) {
  gInterrupted = 1;
  const char byte = 's';
  [[maybe_unused]] const ssize_t written = write(gSignalPipe[1], &byte, 1);
}

void WakeMainThread() {
  const char byte = 'w';
  [[maybe_unused]] const ssize_t written = write(gWakePipe[1], &byte, 1);
}

// Made once per process: the soak mode runs one session after another, and pipes made anew
// per session would use up descriptors (and SDL's X11 event check, which uses select(), aborts
// the process on a descriptor above FD_SETSIZE).
bool MakePipe(int fds[2]) { return fds[0] >= 0 || pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0; }

void Drain(int fd) {
  char buffer[64];
  while (read(fd, buffer, sizeof(buffer)) > 0) {
  }
}

const char* StateName(TPlayState state) {
  static const char* const kNames[] = {"psPlay", "psPause", "psResume",
                                       "psStep", "psStop",  "psEnd"};
  return state <= psEnd ? kNames[state] : "unknown";
}

// A number as a command line would give it: "2", "0.5", "12.48".
std::string NumberText(double value) {
  char text[32];
  std::snprintf(text, sizeof(text), "%g", value);
  return text;
}

int64_t ToMicroseconds(double seconds) { return std::llround(seconds * kUsPerSecond); }

// A command of the shared language, as a key gives it ("seek=12.5" reads in the events as --at's).
TScriptCommand KeyCommand(TScriptAction action, const std::string& text, double value = 0) {
  TScriptCommand command;
  command.Action = action;
  command.Text = text;
  command.Value = value;
  return command;
}

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The log bridge's lines up to level on stderr as they come, from whichever thread logs.
void ShowLogOnStderr(TLogLevel level) {
  TFFLogger* logger = FFLogger();
  logger->SetTriggerEventInMainThread(false);
  logger->SetLogLevel(level);
  logger->SetOnLog([](TFFBaseComponent*, uint32_t threadID, TLogLevel lineLevel,
                      const std::string& text) {
    std::fprintf(stderr, "kvx-play: [%s %u] %s\n", LogLevelName(lineLevel), threadID, text.c_str());
  });
}

class TPlaySession {
 public:
  explicit TPlaySession(const TPlayOptions& options) : FOptions(options) {}
  int Run();

 private:
  using TClock = std::chrono::steady_clock;

  bool SetUp();
  void SetUpPlayer();
  void Loop();
  int TimeoutMs() const;
  void HandleKey(const std::string& key);
  void RunDueCommands();
  void Execute(const TScriptCommand& command);
  void TakeSnapshot(const std::string& file);
  void ExecuteNow(const TScriptCommand& command);
  void ReportIfSlow(const std::string& what, TClock::time_point started) const;
  void Step(bool forward);
  void Reopen(const std::string& file);
  std::string StatusText() const;
  void SayOpened(bool first);
  void ShowStatus(bool force);
  void EndStatus();
  bool StopPlayback();
  void Emit(const char* name, const char* format = "", ...) __attribute__((format(printf, 3, 4)));
  int64_t SinceOpenedUs() const;

  const TPlayOptions& FOptions;
  TROZorada FPlayer;
  TPlayWindow FWindow;
  TClock::time_point FStart = TClock::now();
  TClock::time_point FOpenedAt{};
  bool FOpened = false;
  bool FOpenFailed = false;
  bool FPlaying = false;    // a playback state was reported: psStop follows the stop
  bool FReopening = false;  // Open of another file under way: the first file's psStop is no end
  bool FStopping = false;   // StopPlayback under way
  bool FEnded = false;
  bool FStopped = false;
  bool FQuit = false;
  bool FInterrupted = false;
  int64_t FPosition = 0;
  int64_t FDuration = 0;  // microseconds; 0 when unknown
  bool FMuted = false;
  size_t FNextCommand = 0;
  TClock::time_point FLastStatus{};
  bool FStatusShown = false;   // a status line stands on the terminal, without its line end
  bool FStatusClosed = false;  // the session is over: no status line any more
  std::string FOpening;        // the file of the open under way, named on the terminal once open
};

void TPlaySession::Emit(const char* name, const char* format, ...) {
  if (!FOptions.Events) return;
  const double wall = std::chrono::duration<double>(TClock::now() - FStart).count();
  std::printf("event=%s wall=%.3f", name, wall);
  if (*format) {
    std::putchar(' ');
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
  }
  std::putchar('\n');
  std::fflush(stdout);
}

int64_t TPlaySession::SinceOpenedUs() const {
  return std::chrono::duration_cast<std::chrono::microseconds>(TClock::now() - FOpenedAt).count();
}

void TPlaySession::SetUpPlayer() {
  FPlayer.SetAudioDriver(FOptions.AudioDriver);
  FPlayer.SetDisableAudio(FOptions.NoAudio);
  FPlayer.SetDisableVideo(FOptions.NoVideo);
  FPlayer.SetDisableDisplay(FOptions.Window == wkNone);
  FPlayer.SetVideoFilters(FOptions.VideoFilters);
  FPlayer.SetPlaybackSpeed(FOptions.Speed);
  if (FOptions.Sync) FPlayer.SetSyncType(*FOptions.Sync);
  if (FOptions.StartMicroseconds) FPlayer.SetStartTime(*FOptions.StartMicroseconds);
  if (!FOptions.AudioFile.empty()) setenv("SDL_DISKAUDIOFILE", FOptions.AudioFile.c_str(), 1);

  FPlayer.OnFileOpen = [this](TCustomPlayer*, int64_t duration, int width, int height, int&, int&) {
    if (!FOpened) {
      FOpenedAt = TClock::now();  // the commands' times count from the first open
      ReportIfSlow("the open", FStart);
    }
    const bool first = !FOpened;
    FOpened = true;
    FDuration = std::max<int64_t>(duration, 0);
    Emit("fileopen", "duration_us=%" PRId64 " width=%d height=%d", duration, width, height);
    if (FOptions.StatusLine) SayOpened(first);
  };
  // An open that the stop at the end (time limit, quit, Ctrl-C) cancels has not failed.
  FPlayer.OnOpenFailed = [this](TCustomPlayer*) { FOpenFailed = !FStopping; };
  FPlayer.OnPosition = [this](TCustomPlayer*, int64_t position) {
    FPosition = position;
    Emit("position", "us=%" PRId64, position);
    ShowStatus(false);
  };
  FPlayer.OnState = [this](TCustomPlayer*, TPlayState state) {
    Emit("state", "state=%s", StateName(state));
    ShowStatus(true);
    // Any state but psStop means a playback ran: the notification ring may merge psPlay into the
    // state that follows it (a paused open's psPause), so psPlay itself may never come.
    if (state != psStop) FPlaying = true;
    if (state == psEnd) FEnded = true;
    if (state == psStop && FReopening)
      FPlaying = false;  // the first file's; the other one reports psPlay anew
    if (state == psStop && !FReopening) FStopped = true;
  };
}

bool TPlaySession::SetUp() {
  if (!MakePipe(gSignalPipe) || !MakePipe(gWakePipe)) {
    std::fprintf(stderr, "kvx-play: cannot make a pipe\n");
    return false;
  }
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
  rtl::SetWakeMainThread(WakeMainThread);

  if (!FPlayer.LoadLibraries(L"", true)) {
    std::fprintf(stderr, "kvx-play: %s\n", FPlayer.LastError().c_str());
    return false;
  }
  std::string error;
  const std::string name = std::filesystem::path(FOptions.File).filename().string();
  if (FOptions.Window == wkOwn &&
      !FWindow.Create(FOptions.WindowWidth, FOptions.WindowHeight, name, &error)) {
    std::fprintf(stderr, "kvx-play: %s\n", error.c_str());
    return false;
  }
  if (FOptions.Window == wkExisting && !FWindow.Adopt(FOptions.WindowId, &error)) {
    std::fprintf(stderr, "kvx-play: %s\n", error.c_str());
    return false;
  }
  if (FOptions.Window == wkOwn) Emit("window", "id=%lu", FWindow.Id());
  SetUpPlayer();
  return true;
}

int TPlaySession::TimeoutMs() const {
  int64_t wait = -1;  // microseconds; -1: until something happens
  auto earliest = [&wait](int64_t us) { wait = wait < 0 ? us : std::min(wait, us); };
  if (FOpened && FNextCommand < FOptions.Commands.size())
    earliest(
        std::max<int64_t>(0, ToMicroseconds(FOptions.Commands[FNextCommand].At) - SinceOpenedUs()));
  if (FOptions.StatusLine && FOpened) earliest(std::chrono::microseconds(kStatusInterval).count());
  if (FOptions.LimitMicroseconds) {
    const int64_t elapsed =
        std::chrono::duration_cast<std::chrono::microseconds>(TClock::now() - FStart).count();
    earliest(std::max<int64_t>(0, *FOptions.LimitMicroseconds - elapsed));
  }
  if (wait < 0) return -1;
  return static_cast<int>(std::min<int64_t>((wait + 999) / 1000, INT32_MAX));
}

void TPlaySession::Loop() {
  while (!FQuit) {
    pollfd fds[3] = {
        {gSignalPipe[0], POLLIN, 0}, {gWakePipe[0], POLLIN, 0}, {FWindow.Descriptor(), POLLIN, 0}};
    const nfds_t count = FWindow.Descriptor() >= 0 ? 3 : 2;
    poll(fds, count, TimeoutMs());
    if (fds[0].revents & POLLIN) {
      Drain(gSignalPipe[0]);
      FInterrupted = true;
      return;
    }
    Drain(gWakePipe[0]);
    rtl::CheckSynchronize(0);
    for (TWindowInput input; (input = FWindow.NextInput()).Happened;) {
      if (input.Closed)
        Execute(KeyCommand(saQuit, "quit"));
      else
        HandleKey(input.Key);
    }
    if (FOpenFailed || FEnded || FStopped) return;
    RunDueCommands();
    ShowStatus(false);
    if (FOptions.LimitMicroseconds &&
        TClock::now() - FStart >= std::chrono::microseconds(*FOptions.LimitMicroseconds))
      return;
  }
}

void TPlaySession::RunDueCommands() {
  while (FOpened && !FQuit && FNextCommand < FOptions.Commands.size() &&
         ToMicroseconds(FOptions.Commands[FNextCommand].At) <= SinceOpenedUs())
    Execute(FOptions.Commands[FNextCommand++]);
}

// A key of the players' table, as the command of the shared language it stands for; kvx-play
// has no full screen and no typed jump.
void TPlaySession::HandleKey(const std::string& key) {
  const TKeyBinding binding = KeyBinding(key);
  switch (binding.Action) {
    case kaTogglePlay:
      Execute(FPlayer.IsPaused() ? KeyCommand(saPlay, "play") : KeyCommand(saPause, "pause"));
      break;
    case kaSeekBy: {
      const double target =
          std::max(0.0, static_cast<double>(FPosition) / kUsPerSecond + binding.Seconds);
      Execute(KeyCommand(saSeek, "seek=" + NumberText(target), target));
      break;
    }
    case kaSlower:
    case kaFaster:
    case kaSlowerFine:
    case kaFasterFine:
    case kaNormalSpeed: {
      const double speed = SpeedAfterKey(FPlayer.PlaybackSpeed(), binding.Action);
      Execute(KeyCommand(saSpeed, "speed=" + NumberText(speed), speed));
      break;
    }
    case kaStepForward:
      Execute(KeyCommand(saStep, "step"));
      break;
    case kaStepBack:
      Execute(KeyCommand(saBack, "back"));
      break;
    case kaFirst:
      Execute(KeyCommand(saGoto, "goto=0", 0));
      break;
    case kaLast:  // after every picture of any movie: the player shows the last one
      Execute(KeyCommand(saGoto, "goto=" + NumberText(kMaxScriptSeconds), kMaxScriptSeconds));
      break;
    case kaSnapshot:
      Execute(KeyCommand(saSnapshot, "snapshot"));
      break;
    case kaToggleMute:
      Execute(FMuted ? KeyCommand(saUnmute, "unmute") : KeyCommand(saMute, "mute"));
      break;
    case kaQuit:
    case kaLeaveFullScreen:  // no full screen to leave: Escape quits, as it always has here
      Execute(KeyCommand(saQuit, "quit"));
      break;
    case kaFullScreen:
    case kaGoToTyped:
    case kaVolumeDown:  // its volume is the script's volume=, in the player's steps
    case kaVolumeUp:
    case kaNextFile:  // one file only
    case kaPreviousFile:
    case kaNone:
      break;
  }
}

// With ReportSlowSteps, a step of the session that took kSlowStep or more is told on stderr
// (the soak's stalls say where the time went).
void TPlaySession::ReportIfSlow(const std::string& what, TClock::time_point started) const {
  const auto took = TClock::now() - started;
  if (FOptions.ReportSlowSteps && took >= kSlowStep)
    std::fprintf(stderr, "kvx-play: %s took %.1f s (%s)\n", what.c_str(),
                 std::chrono::duration<double>(took).count(), FOptions.File.c_str());
}

void TPlaySession::Execute(const TScriptCommand& command) {
  const auto started = TClock::now();
  ExecuteNow(command);
  ReportIfSlow(command.Text, started);
}

void TPlaySession::ExecuteNow(const TScriptCommand& command) {
  Emit("command", "command=%s", command.Text.c_str());
  switch (command.Action) {
    case saPause:
      FPlayer.Pause();
      break;
    case saPlay:
      FPlayer.Resume();
      break;
    case saSeek:
      FPlayer.Seek(ToMicroseconds(command.Value), 0, false);
      break;
    case saGoto:
      FPlayer.SeekExact(ToMicroseconds(command.Value));
      break;
    case saStep:
    case saBack:
      Step(command.Action == saStep);
      break;
    case saSpeed:
      FPlayer.SetPlaybackSpeed(command.Value);
      break;
    case saVolume:
      FPlayer.SetAudioVolume(static_cast<TAudioVolume>(command.Value));
      break;
    case saMute:
    case saUnmute:
      FMuted = command.Action == saMute;
      FPlayer.SetMute(FMuted);
      break;
    case saSnapshot:
      TakeSnapshot(command.File);
      break;
    case saKey:
      HandleKey(command.Key);
      break;
    case saResize:
      if (FWindow.Id())
        FWindow.Resize(command.Width, command.Height);
      else
        std::fprintf(stderr, "kvx-play: %s: there is no window to resize\n", command.Text.c_str());
      break;
    case saOpen:
      Reopen(command.File);
      break;
    case saQuit:
      FQuit = true;
      break;
    case saFullScreen:  // not in kvx-play's language
      break;
  }
}

// The player stops the playing file itself and opens the other one; a failed open ends the
// session as a failed first open does. While an open is still under way the player takes no
// other: the command is refused with a message and the session goes on.
void TPlaySession::Reopen(const std::string& file) {
  if (FPlayer.Opening()) {
    std::fprintf(stderr, "kvx-play: open=%s: the open before it is still under way\n",
                 file.c_str());
    return;
  }
  const uintptr_t window = FOptions.Window == wkNone ? 0 : FWindow.Id();
  FReopening = true;
  FOpening = file;
  const bool opened = FPlayer.Open(rtl::FileNameToWide(file), window, false, false);
  FReopening = false;
  if (!opened) FOpenFailed = true;
}

// A PNG of the picture on screen: in file, or named after the movie and that picture's time.
void TPlaySession::TakeSnapshot(const std::string& given) {
  int64_t position = -1;
  rtl::TBitmap* bitmap = FPlayer.GetSnapshot(&position);
  const std::string file = given.empty() ? SnapshotPath("", FOptions.File, position) : given;
  try {
    SaveBitmapAsPng(*bitmap, file, SnapshotText(FOptions.File, position, FPlayer.PictureNumber()));
  } catch (const rtl::Exception& e) {
    std::fprintf(stderr, "kvx-play: snapshot %s: %s\n", file.c_str(), e.Message().c_str());
    return;
  }
  Emit("snapshot", "file=%s position_us=%" PRId64 " width=%d height=%d", file.c_str(), position,
       bitmap->Width(), bitmap->Height());
  if (FOptions.StatusLine) {
    EndStatus();
    std::printf("Snapshot at %s saved: %s (%dx%d)\n",
                rtl::ExactClockText(std::max<int64_t>(position, 0)).c_str(), file.c_str(),
                bitmap->Width(), bitmap->Height());
  }
}

// One picture forward or back, pausing first; the event line says where it stands then (the
// picture number and its own time) or that there was no such picture.
void TPlaySession::Step(bool forward) {
  if (!FPlayer.IsPaused()) FPlayer.Pause();
  const bool stepped = FPlayer.StepFrame(forward);
  Emit("step", "direction=%s result=%s picture=%" PRId64 " position_us=%" PRId64,
       forward ? "forward" : "back", stepped ? "shown" : "none", FPlayer.PictureNumber(),
       FPlayer.ExactPosition());
  ShowStatus(true);
}

// "paused  0:03 / 0:10  [######--------------]  30%  picture 75 at 0:03.000  speed 1.00x  muted",
// fitted to the terminal: when it is narrow the progress bar goes first, then the speed, the
// paused picture's place and the mute mark (as the host's line does).
std::string TPlaySession::StatusText() const {
  const bool paused = FPlayer.IsPaused();
  std::string place = rtl::Format("%-7s %s",
                                  FEnded   ? "ended"
                                  : paused ? "paused"
                                           : "playing",
                                  rtl::ClockText(FPosition / 1000000).c_str());
  std::string bar;
  if (FDuration > 0) {
    place += " / " + rtl::ClockText((FDuration + 500000) / 1000000);
    bar = rtl::ProgressBarText(static_cast<double>(FPosition) / FDuration, kProgressCells);
  }
  const int64_t exact = paused ? FPlayer.ExactPosition() : -1;
  const std::string picture =
      exact >= 0 ? rtl::Format("picture %" PRId64 " at %s", FPlayer.PictureNumber(),
                               rtl::ExactClockText(exact).c_str())
                 : std::string();
  const std::vector<TStatusPart> parts = {{place},
                                          {bar, 5},
                                          {picture, 2},
                                          {rtl::Format("speed %.2fx", FPlayer.PlaybackSpeed()), 4},
                                          {FMuted ? "muted" : "", 1}};
  // One column less than the terminal's, so that the cursor never stands past the last column.
  return FitStatusLine(parts, std::max<size_t>(TerminalColumns(STDOUT_FILENO), 2) - 1);
}

// On a terminal, above the status line: the file just opened with its length, and the first time
// the main keys (the host says the same).
void TPlaySession::SayOpened(bool first) {
  EndStatus();
  std::printf(
      "Playing %s (%s).\n", FOpening.c_str(),
      FDuration > 0 ? rtl::ClockText((FDuration + 500000) / 1000000).c_str() : "duration unknown");
  if (first)
    std::printf("Keys: space pause, arrows seek, . , step, s snapshot, q quit (all: --help).\n");
  std::fflush(stdout);
}

// Redraws the status line in place, at most every kStatusInterval unless forced.
void TPlaySession::ShowStatus(bool force) {
  if (!FOptions.StatusLine || !FOpened || FStatusClosed) return;
  const TClock::time_point now = TClock::now();
  if (!force && now - FLastStatus < kStatusInterval) return;
  FLastStatus = now;
  std::printf("\r\033[K%s", StatusText().c_str());
  std::fflush(stdout);
  FStatusShown = true;
}

// Ends the status line, so that what is printed next starts on a line of its own.
void TPlaySession::EndStatus() {
  if (!FStatusShown) return;
  std::printf("\n");
  std::fflush(stdout);
  FStatusShown = false;
}

// Stops playback, or cancels an open still under way; an open that completes meanwhile is
// stopped as well. Notifications keep being delivered while it waits. False, with a message,
// when the player has not stopped within kStopLimit.
bool TPlaySession::StopPlayback() {
  const auto limit = TClock::now() + kStopLimit;
  FStopping = true;
  FPlayer.Stop(true);
  while ((FPlayer.Opening() || FPlayer.State()) && TClock::now() < limit) {
    if (FPlayer.State())
      FPlayer.Stop(true);
    else
      FPlayer.Stop(false);
    rtl::CheckSynchronize(kStopSliceMs);
  }
  // The event thread delivers psStop after the play thread has ended.
  while (FPlaying && !FStopped && TClock::now() < limit) rtl::CheckSynchronize(kStopSliceMs);
  if (TClock::now() < limit) return true;
  std::fprintf(
      stderr, "kvx-play: the player has not stopped after %lld s\n",
      static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(kStopLimit).count()));
  return false;
}

int TPlaySession::Run() {
  if (!SetUp()) return kExitOpenFailed;
  const std::wstring file = rtl::FileNameToWide(FOptions.File);
  const uintptr_t window = FOptions.Window == wkNone ? 0 : FWindow.Id();
  int exitCode = 0;
  FOpening = FOptions.File;
  if (!FPlayer.Open(file, window, FOptions.Paused, false)) {
    FOpenFailed = true;
  } else {
    Loop();
    // The player stopped by itself: a failure it reported (nothing to play, the window gone).
    const bool failed = FStopped && !FQuit && !FInterrupted && !FPlayer.LastError().empty();
    if (failed) exitCode = kExitOpenFailed;
    ShowStatus(true);
    EndStatus();
    FStatusClosed = true;
    const auto stopping = TClock::now();
    if (!StopPlayback()) exitCode = kExitOpenFailed;
    ReportIfSlow("the stop", stopping);
    if (failed)
      std::fprintf(stderr, "kvx-play: playback stopped: %s\n", FPlayer.LastError().c_str());
  }
  if (FOpenFailed && !FInterrupted) {
    std::fprintf(stderr, "kvx-play: %s\n", FPlayer.LastError().c_str());
    exitCode = kExitOpenFailed;
  }
  FPlayer.OnPosition = nullptr;
  FPlayer.OnState = nullptr;
  const TPlaybackStatistics statistics = FPlayer.Statistics();
  Emit("summary", "shown=%" PRId64 " dropped_early=%" PRId64 " dropped_late=%" PRId64 " cpu_s=%.2f",
       statistics.PicturesShown, statistics.PicturesDroppedEarly, statistics.PicturesDroppedLate,
       CpuSeconds());
  return exitCode;
}

}  // namespace

bool PlayInterrupted() { return gInterrupted != 0; }

int RunPlaySession(const TPlayOptions& options) {
  InitializeFFLog();
  if (options.LogLevel) ShowLogOnStderr(*options.LogLevel);
  InitializeSDLLoader();
  InitializeFFLoad();
  int exitCode;
  {
    TPlaySession session(options);
    exitCode = session.Run();
    // SDL (with the display and sound libraries it loads) and the libraries under libavcodec and
    // libavfilter keep allocations in their globals to the end of the process; one more
    // reference keeps them mapped after the loaders let go, so that the leak checker of
    // sanitizer builds still sees those as reachable, or can tell whose they are.
    rtl::LoadLibrary(kSDLLibraryName);
    rtl::LoadLibrary(FFLoader()->LibraryFileName(libAVCodec));
    rtl::LoadLibrary(FFLoader()->LibraryFileName(libAVFilter));
  }
  rtl::SetWakeMainThread(nullptr);
  FinalizeFFLoad();
  FinalizeSDLLoader();
  FinalizeFFLog();
  return exitCode;
}

}  // namespace play
