// The play command: see PlayCommand.h.
#include "host/PlayCommand.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "engine/FrameReview.h"
#include "engine/MultimediaEngine.h"
#include "engine/PlaybackVolume.h"
#include "host/HostWindow.h"
#include "host/MovieDuration.h"
#include "host/PlayState.h"
#include "host/PlayFailure.h"
#include "host/PlayState.h"
#include "host/ResumeStore.h"
#include "host/SnapshotStamp.h"
#include "host/TerminalKeys.h"
#include "review/KeyBindings.h"
#include "review/PlayScript.h"
#include "review/PngFile.h"
#include "review/SnapshotName.h"
#include "review/StatusLine.h"
#include "rtl/Bitmap.h"
#include "rtl/ClockText.h"
#include "rtl/Format.h"
#include "rtl/SysUtils.h"
#include "rtl/Thread.h"

const char* const kPlayDetails =
    "Plays each FILE in turn (n and p go to the next and the previous one).\n"
    "Each file's position is kept when it is left and offered on the next\n"
    "open: it starts there, and Home (or --no-resume) starts over. At the end\n"
    "of the last file the host stays on its last picture, ended: step back,\n"
    "seek, space plays from the start, q quits.\n"
    "\n"
    "Options:\n"
    "  --paused              stay paused on the first picture (space plays)\n"
    "  --start SECONDS       start the first FILE there (not where it was left)\n"
    "  --no-resume           start every FILE at its beginning\n"
    "  --exit-at-end         quit when the last FILE has played to its end\n"
    "  --speed X             play at speed X (0.25 to 8)\n"
    "  --fullscreen          start in full screen\n"
    "  --window WxH          the picture's size (default 960x540); the window's\n"
    "                        control bar is below it\n"
    "  --seconds N           quit N seconds (wall time) after the first load began\n"
    "  --snapshot-dir DIR    where snapshots go (default: the current folder)\n"
    "  --audio-driver NAME   SDL's audio driver: pulse, alsa, dummy (plays in\n"
    "                        silence, for a machine without sound), disk...;\n"
    "                        default: SDL_AUDIODRIVER, else SDL's choice\n"
    "  --stamp               burn the file name and the picture's position\n"
    "                        into each snapshot's corner\n"
    "  --script \"T:CMD;...\"  run commands T seconds after the first load (the\n"
    "                        language of kvx-play --at): play, pause,\n"
    "                        seek=SECONDS, goto=SECONDS (exactly there), step,\n"
    "                        back, speed=X, snapshot or snapshot=FILE (PNG),\n"
    "                        fullscreen, mute, unmute, key=NAME (presses the\n"
    "                        key of that X name: Right, Home, period, n...),\n"
    "                        quit\n"
    "  --report              print machine-readable lines (call=NAME\n"
    "                        result=CODE, position=SECONDS, file=PATH index=N,\n"
    "                        resume=US, state=ended|playing|paused,\n"
    "                        snapshot=PATH position=SECONDS, summary\n"
    "                        result=ok|failed reason=\"...\") instead of the\n"
    "                        status line\n"
    "\n"
    "On a terminal one status line is redrawn in place, as wide as the\n"
    "terminal allows (the progress bar goes first, then the speed); without a\n"
    "terminal only messages are printed. The window's control bar, below the\n"
    "picture, shows the state, the exact time and number of the picture shown,\n"
    "the speed and the latest message; a click or a drag on its seek bar goes\n"
    "there. In full screen it hides until a key or a mouse move.\n"
    "\n"
    "Keys (in the window and on the terminal; kvx-play's window has them too,\n"
    "but f, g, n, p and the volume keys):\n"
    "  space         play / pause (ended: play from the start)\n"
    "  Left Right    back / forward 5 s         Up Down    forward / back 60 s\n"
    "  [ ]           halve / double the speed   { }        speed / or x 1.1\n"
    "  Backspace     speed 1                    f          full screen\n"
    "  double click  full screen                Esc        leave full screen\n"
    "  . ,           one picture forward / back (pausing first)\n"
    "  g TIME Enter  go exactly to TIME (12:31.4 or seconds)\n"
    "  Home End      the first / last picture\n"
    "  n >  p <      the next / previous FILE\n"
    "  s             snapshot (PNG, named after the file and its picture's time)\n"
    "  9 /  0 *      volume down / up by 5 of 100   m   mute on / off\n"
    "  q             quit (Esc never quits; kvx-play quits on it)\n"
    "\n"
    "Files: positions are kept in $XDG_STATE_HOME/kinovex-host (default\n"
    "~/.local/state/kinovex-host), one small file per movie.\n"
    "\n"
    "Exit codes: 0 played and quit, 1 a movie could not be played (a line says\n"
    "why: no such file, a folder, unreadable, empty, not a movie, damaged, the\n"
    "player's libraries missing; the other files of a list still play) or a\n"
    "failure stopped it (nothing to play in it), 2 wrong command line.\n"
    "\n"
    "A FILE may name a pipe on purpose: pipe: (standard input), pipe:N\n"
    "(descriptor N) or pipe:PATH (a FIFO); a FIFO or device named as a file is\n"
    "refused, as its reads could wait for ever. While a movie opens, q, closing\n"
    "the window, Ctrl-C, SIGTERM and --seconds end the command.\n";

namespace {

using TClock = std::chrono::steady_clock;

constexpr int kDefaultWidth = 960;
constexpr int kDefaultHeight = 540;
constexpr int kMaxWindowSide = 16384;
constexpr int kLoopWaitMs = 10;
constexpr auto kStatusInterval = std::chrono::milliseconds(250);
constexpr auto kMessageTime = std::chrono::seconds(5);  // a message stays on the bar that long
constexpr int64_t kMicrosecondsPerSecond = 1000000;
// End's target: after every picture of any movie. The duration a file's header gives may end
// before its last picture's time (or be unknown); the engine keeps the target at the end of the
// movie's data and shows the last picture.
constexpr double kPastTheEnd = 1e9;  // seconds
// The script commands the host has: all but kvx-play's volume (in the player's own steps) and
// window ones.
const TScriptLanguage kHostLanguage = {"--script",
                                       {saPlay, saPause, saSeek, saGoto, saStep, saBack, saSpeed,
                                        saSnapshot, saFullScreen, saMute, saUnmute, saKey, saQuit}};
constexpr int kProgressCells = 24;

struct TPlayOptions {
  std::vector<std::string> Files;  // the list, played in this order
  bool Paused = false;
  std::optional<double> Start;
  bool Resume = true;
  bool ExitAtEnd = false;
  double Speed = 1.0;
  bool FullScreen = false;
  int Width = kDefaultWidth;
  int Height = kDefaultHeight;
  std::optional<double> Seconds;
  std::string SnapshotDir;
  bool Stamp = false;
  std::vector<TScriptCommand> Script;
  bool Report = false;
  std::string AudioDriver;  // SDL_AUDIODRIVER for the player; empty: the environment's
};

[[noreturn]] void BadOption(const std::string& text) { throw EUsageError("play: " + text); }

double NumberOption(const std::string& name, const std::string& value, double min, double max) {
  double number = 0;
  if (!ParseSeconds(value, number) || number < min || number > max)
    BadOption(rtl::Format("%s needs a number from %g to %g, not \"%s\"", name.c_str(), min, max,
                          value.c_str()));
  return number;
}

void ParseWindowSize(const std::string& value, TPlayOptions& options) {
  const size_t x = value.find('x');
  const std::optional<int64_t> width =
      x == std::string::npos ? std::nullopt : rtl::TryStrToInt64(value.substr(0, x));
  const std::optional<int64_t> height =
      x == std::string::npos ? std::nullopt : rtl::TryStrToInt64(value.substr(x + 1));
  if (!width || !height || *width < 1 || *height < 1 || *width > kMaxWindowSide ||
      *height > kMaxWindowSide)
    BadOption("--window needs a size WxH such as 960x540, not \"" + value + "\"");
  options.Width = static_cast<int>(*width);
  options.Height = static_cast<int>(*height);
}

TPlayOptions ParsePlayOptions(const std::vector<std::string>& args) {
  TPlayOptions options;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) BadOption(arg + " needs a value");
      return args[++i];
    };
    if (arg == "--paused") {
      options.Paused = true;
    } else if (arg == "--fullscreen") {
      options.FullScreen = true;
    } else if (arg == "--report") {
      options.Report = true;
    } else if (arg == "--stamp") {
      options.Stamp = true;
    } else if (arg == "--no-resume") {
      options.Resume = false;
    } else if (arg == "--exit-at-end") {
      options.ExitAtEnd = true;
    } else if (arg == "--start") {
      options.Start = NumberOption(arg, value(), 0, 1e9);
    } else if (arg == "--speed") {
      options.Speed = NumberOption(arg, value(), kMinSpeed, kMaxSpeed);
    } else if (arg == "--seconds") {
      options.Seconds = NumberOption(arg, value(), 0, 1e9);
    } else if (arg == "--window") {
      ParseWindowSize(value(), options);
    } else if (arg == "--snapshot-dir") {
      options.SnapshotDir = value();
    } else if (arg == "--audio-driver") {
      options.AudioDriver = value();
      if (options.AudioDriver.empty())
        BadOption("--audio-driver needs a driver name such as dummy");
    } else if (arg == "--script") {
      try {
        options.Script = ParsePlayScript(value(), kHostLanguage);
      } catch (const rtl::Exception& e) {
        BadOption(e.Message());
      }
    } else if (arg.rfind("--", 0) == 0) {
      BadOption("unknown option \"" + arg + "\"");
    } else {
      options.Files.push_back(arg);
    }
  }
  if (options.Files.empty()) BadOption("no FILE given");
  if (!options.SnapshotDir.empty() && !rtl::DirectoryExists(options.SnapshotDir))
    BadOption("--snapshot-dir \"" + options.SnapshotDir + "\" is no folder");
  return options;
}

std::string ResultCode(rtl::HRESULT result) {
  // The cast keeps a negative code at eight digits: -1 prints as 0xFFFFFFFF, and S_OK as
  // 0x00000000.
  return rtl::Format("0x%08X", static_cast<uint32_t>(result));
}

std::string ResultMeaning(rtl::HRESULT result) {
  switch (result) {
    case rtl::S_OK:
      return "success";
    case kMovieFileMissing:
      return "the file does not exist";
    case kMovieOpenFailed:
      return "the player could not open it (not a movie, damaged, or the libraries are missing)";
    case kNothingToPlay:
      return "no movie is loaded";
    default:
      return "unknown result";
  }
}

// One run of the play command: the window, the engine and the loop.
class TPlayer {
 public:
  TPlayer(TCommandContext& context, const TPlayOptions& options,
          rtl::IPtr<IMultimediaEngine> engine)
      : FContext(context),
        FOptions(options),
        FEngine(std::move(engine)),
        FTerminal(&context.Out() == &std::cout && isatty(STDOUT_FILENO) && !options.Report),
        FReview(rtl::Query<IFrameReview>(FEngine)),
        FVolume(rtl::Query<IPlaybackVolume>(FEngine)),
        FResume(ResumeFolder(std::getenv("XDG_STATE_HOME"), std::getenv("HOME"))),
        FSpeed(options.Speed) {}
  ~TPlayer();
  TPlayer(const TPlayer&) = delete;
  TPlayer& operator=(const TPlayer&) = delete;

  int Run();

 private:
  void Say(const std::string& text);
  void ReportLine(const std::string& text);
  void ReportCall(const std::string& call, const std::string& result = std::string());
  double Elapsed() const { return std::chrono::duration<double>(TClock::now() - FLoaded).count(); }
  double SinceLoadBegan() const {
    return std::chrono::duration<double>(TClock::now() - FLoadBegan).count();
  }
  bool QuitAsked(const TWindowInput& input) const;
  void PumpWhileLoading();
  rtl::HRESULT LoadMovie();
  void TrackFailure();
  bool OpenFrom(size_t index, bool forward);
  std::optional<double> MovieLength() const;
  bool Open(size_t index);
  void StartAt(std::optional<int64_t> start, bool first);
  void ShowFailure(rtl::HRESULT loaded);
  void GoToFile(bool forward);
  void KeepPosition();
  void TrackEnd();
  // What the reviewer is shown the movie doing: ended once the engine answers the end (until a
  // seek, a step or another file shows another picture), else playing or paused.
  TPlayMode Mode() const;
  void Loop();
  void HandleKey(const std::string& key);
  void HandleJumpKey(const std::string& key);
  void RunScript();
  void TogglePlay();
  void PlayOrPause(bool play);
  int64_t SeekTo(double seconds);  // answers the target asked for (microseconds)
  void SeekBy(int64_t seconds);
  void ForgetArrowSeek(bool always);
  void StepFrame(bool forward);
  void GoExactly(double seconds);
  void ReportExact();
  void SetSpeed(double speed);
  void ToggleFullScreen();
  void StepVolume(bool louder);
  void SetMuted(bool muted);
  void Snapshot(const std::string& file = std::string());  // empty: SnapshotPath's name
  std::string StampPlace(int64_t second, int64_t exact) const;
  void TrackPosition();
  TPlayState PlayState() const;
  void SeekToFraction(double fraction);
  void ShowMessage(const std::string& text);
  // A message on the terminal (text) and on the window's message line (the shorter barText).
  void Tell(const std::string& text, const std::string& barText);
  void ShowStatus(bool force);
  std::vector<TStatusPart> StatusParts() const;
  void Fail(const std::string& meaning, const std::string& code = std::string());
  void Finish();

  TCommandContext& FContext;
  const TPlayOptions& FOptions;
  rtl::IPtr<IMultimediaEngine> FEngine;
  const bool FTerminal;
  rtl::IPtr<IFrameReview> FReview;     // frame review, when the engine offers it
  rtl::IPtr<IPlaybackVolume> FVolume;  // volume and mute, when the engine offers them
  const TResumeStore FResume;
  // The movie of the list shown now: its place in the list, its name, its duration, and whether
  // it is loaded (false after a failed load, until another loads).
  size_t FIndex = 0;
  std::string FFile;
  std::optional<double> FDuration;
  bool FLoadTried = false;
  bool FLoadedMovie = false;
  bool FEnded = false;  // the engine answers that the movie has played to its end
  std::unique_ptr<THostWindow> FWindow;
  TClock::time_point FLoadBegan = TClock::now();  // of the first load: --seconds counts from it
  TClock::time_point FLoaded = TClock::now();
  TClock::time_point FLastStatus{};
  size_t FNextScript = 0;
  bool FPlaying = false;
  bool FQuit = false;
  bool FFinished = false;
  bool FOpenCancelled = false;  // the user quit while LoadMovie waited: its failure is no failure
  std::unique_ptr<TTerminalKeys> FTerminalKeys;  // the terminal's keys, while a person runs it
  TWindowInput FHeldInput;  // the window's and the terminal's input that came during a load
  double FSpeed;
  int64_t FPosition = 0;
  // The last arrow seek: the exact position it was asked from (-1 once the picture has moved
  // since) and its target, in microseconds.
  int64_t FArrowFrom = -1;
  int64_t FArrowTarget = 0;
  int FCalls = 0;
  int FSnapshots = 0;
  std::string FFailure;                  // the summary's reason when the movie could not be played
  std::optional<std::string> FJumpText;  // the time typed after g, while it is typed
  std::string FMessage;                  // the bar's message line, until FMessageUntil
  TClock::time_point FMessageUntil{};
  bool FMessageNew = false;  // FMessage's time starts when the bar first shows it
};

TPlayer::~TPlayer() { Finish(); }

void TPlayer::Say(const std::string& text) {
  if (FOptions.Report) return;
  if (FTerminal) FContext.Out() << "\r\033[K";
  FContext.Out() << text << std::endl;
  if (FTerminal) ShowStatus(true);  // the status line again, below the message
}

void TPlayer::ReportLine(const std::string& text) {
  if (FOptions.Report) FContext.Out() << text << rtl::Format(" t=%.3f", Elapsed()) << std::endl;
}

void TPlayer::ReportCall(const std::string& call, const std::string& result) {
  // Calls are counted here for the summary, so an engine call that should appear in its total has
  // to be reported through this method.
  ++FCalls;
  ReportLine("call=" + call + (result.empty() ? "" : " result=" + result));
}

int TPlayer::Run() {
  try {
    FWindow = std::make_unique<THostWindow>(FOptions.Width, FOptions.Height,
                                            rtl::ExtractFileName(FOptions.Files[0]));
  } catch (const std::exception& e) {
    Fail(e.what());  // the summary's reason; the command line prints the error itself
    throw;
  }
  const uintptr_t handle = FWindow->Handle();
  ReportLine(rtl::Format("window=%lu", static_cast<unsigned long>(handle)));
  FEngine->SetWindow(FWindow.get());
  ReportCall("SetWindow");
  FEngine->Create();
  ReportCall("Create");
  FPlaying = !FOptions.Paused;  // the first movie plays unless asked to stand paused
  const TStopSignals signals;   // from the first load on: a load that waits ends on them too
  // The terminal's keys only when a person runs the command (not under --report); from the
  // first load on, as the signals.
  if (FTerminal) FTerminalKeys = std::make_unique<TTerminalKeys>();
  if (!OpenFrom(0, true)) {
    Finish();
    return FFailure.empty() ? kExitCodeOk : kExitCodeFailed;
  }
  Say(FOptions.Files.size() > 1
          ? "Keys: space pause, arrows seek, . , step, n p file, q quit (all: help play)."
          : "Keys: space pause, arrows seek, . , step, s snapshot, q quit (all: help play).");
  if (FOptions.FullScreen) ToggleFullScreen();
  Loop();
  Finish();
  return FFailure.empty() ? kExitCodeOk : kExitCodeFailed;
}

// The summary's reason: the first failure counts.
void TPlayer::Fail(const std::string& meaning, const std::string& code) {
  if (!FFailure.empty()) return;
  std::string quoted = meaning;
  std::replace(quoted.begin(), quoted.end(), '"', '\'');
  FFailure = "reason=\"" + quoted + "\"" + (code.empty() ? "" : " code=" + code);
}

// Opens the first movie that loads, from the list's index on (towards its end, or its start);
// false when none does.
bool TPlayer::OpenFrom(size_t index, bool forward) {
  for (size_t i = index; i < FOptions.Files.size() && !FQuit; forward ? ++i : --i)
    if (Open(i)) return true;
  return false;
}

// Loads the list's movie index where it starts (--start for the first one, else where it was
// left unless --no-resume), plays it when the one before played, and tells where it starts.
bool TPlayer::Open(size_t index) {
  const bool first = !FLoadTried;
  FLoadTried = true;
  FIndex = index;
  FFile = FOptions.Files[index];
  FDuration.reset();  // told by the engine once the movie is open
  FPosition = 0;
  FArrowFrom = -1;
  FEnded = false;
  FLoadedMovie = false;
  ReportLine(rtl::Format("file=%s index=%zu", FFile.c_str(), index));
  std::optional<int64_t> start;
  std::optional<int64_t> resumed;
  if (first && FOptions.Start)
    start = std::llround(*FOptions.Start * kMicrosecondsPerSecond);
  else if (FOptions.Resume && (resumed = FResume.Find(FFile)))
    start = resumed;
  StartAt(start, first);
  if (first) FLoadBegan = TClock::now();
  const rtl::HRESULT loaded = LoadMovie();
  if (first) FLoaded = TClock::now();  // the script's time starts here
  ReportCall("LoadMovie", ResultCode(loaded));
  if (FQuit) {
    FOpenCancelled = loaded != rtl::S_OK;
    if (FOpenCancelled) Say("Stopped before the movie was open.");
    return false;
  }
  if (loaded != rtl::S_OK) {
    ShowFailure(loaded);
    return false;
  }
  FLoadedMovie = true;
  FDuration = MovieLength();
  FWindow->SetTitle(rtl::ExtractFileName(FFile));
  // "Playing a.mp4 (1:20), file 2 of 3." (the window's id is a --report line)
  const std::string of = FOptions.Files.size() > 1
                             ? rtl::Format(", file %zu of %zu", index + 1, FOptions.Files.size())
                             : "";
  Say(rtl::Format("Playing %s (%s)%s.", FFile.c_str(),
                  FDuration ? rtl::ClockText(std::llround(*FDuration)).c_str() : "duration unknown",
                  of.c_str()));
  if (resumed) {
    ReportLine(rtl::Format("resume=%lld", static_cast<long long>(*resumed)));
    Tell("Resuming at " + rtl::ExactClockText(*resumed) +
             ", where it was left (Home starts over, --no-resume skips).",
         "Resuming at " + rtl::ExactClockText(*resumed) + " (Home starts over)");
  }
  if (FSpeed != 1.0) SetSpeed(FSpeed);
  if (FPlaying) PlayOrPause(true);
  return true;
}

// LoadMovie waits on this thread until the movie is open; its wait runs the pump, which keeps
// the window answering and lets q, Ctrl-C, SIGTERM or --seconds cancel an open that the input
// holds up (a pipe whose writer stalls).
rtl::HRESULT TPlayer::LoadMovie() {
  rtl::SetPumpHook([this] { PumpWhileLoading(); });
  const rtl::HRESULT loaded = FEngine->LoadMovie(FFile);
  rtl::SetPumpHook(nullptr);
  return loaded;
}

// Adds the input of a later look to an earlier one's.
void Append(TWindowInput& to, const TWindowInput& from) {
  to.Keys.insert(to.Keys.end(), from.Keys.begin(), from.Keys.end());
  to.CloseRequested = to.CloseRequested || from.CloseRequested;
  to.DoubleClicked = to.DoubleClicked || from.DoubleClicked;
  if (from.SeekTo) to.SeekTo = from.SeekTo;
  to.ConnectionLost = to.ConnectionLost || from.ConnectionLost;
}

// The window's close button, q, Ctrl-C, SIGTERM or the end of --seconds.
bool TPlayer::QuitAsked(const TWindowInput& input) const {
  for (const std::string& key : input.Keys)
    if (KeyBinding(key).Action == TKeyAction::kaQuit) return true;
  return input.CloseRequested || TStopSignals::Requested() ||
         (FOptions.Seconds && SinceLoadBegan() >= *FOptions.Seconds);
}

void TPlayer::PumpWhileLoading() {
  if (FQuit) return;
  TWindowInput input = FWindow->Poll();
  if (FTerminalKeys)
    for (const std::string& key : FTerminalKeys->Read()) input.Keys.push_back(key);
  const bool quit = QuitAsked(input);
  Append(FHeldInput, input);  // the loop takes the rest once the movie is open
  if (!quit) return;
  FQuit = true;
  FEngine->Stop();  // during LoadMovie: cancels the open, which then returns
}

// A playback the player stopped on a failure it reported (nothing to play, the window gone):
// said at once, kept as the run's failure, and the list goes on to its next file.
void TPlayer::TrackFailure() {
  std::string stopped;
  if (FLoadedMovie && FReview) FReview->GetLastErrorText(stopped);
  if (stopped.empty()) return;
  Say("The playback stopped on a failure: " + stopped);
  Fail("the playback stopped on a failure: " + stopped);
  if (FIndex + 1 < FOptions.Files.size())
    GoToFile(true);
  else
    FQuit = true;
}

// The open movie's length in seconds: the engine read it as it opened the file; only an engine
// without frame review leaves it to MediaInfo (bounded, see MovieDuration.h).
std::optional<double> TPlayer::MovieLength() const {
  if (!FReview) return MovieDurationSeconds(FFile);
  const int64_t microseconds = FReview->GetDuration();
  if (microseconds <= 0) return std::nullopt;
  return static_cast<double>(microseconds) / kMicrosecondsPerSecond;
}

// Where the next load starts. Without a start it loads at the beginning, over the movie before
// (which goes from its last picture to the next movie's first one); a start is the next load's
// only while no movie is loaded (for a loaded one it is a seek), so the movie before is
// stopped first.
void TPlayer::StartAt(std::optional<int64_t> start, bool first) {
  if (!start) return;
  if (!first) {
    FEngine->Stop();
    ReportCall("Stop");
  }
  FEngine->SetStartPosition(*start);
  ReportCall(rtl::Format("SetStartPosition value=%lld", static_cast<long long>(*start)));
}

// Why the movie could not be loaded, on the terminal and in the summary (the first failure).
void TPlayer::ShowFailure(rtl::HRESULT loaded) {
  // The engine's own words for a failed open (the code says only that it failed); a missing
  // file tries no open, and the text is not about this file then.
  std::string reason;
  if (FReview && loaded == kMovieOpenFailed) FReview->GetLastErrorText(reason);
  const std::string problem = FileProblem(FFile);
  const std::string meaning = !problem.empty() ? problem
                              : loaded == kMovieOpenFailed
                                  ? OpenFailureMeaning(reason, MovieFormatName(FFile))
                                  : ResultMeaning(loaded);
  Fail(meaning, ResultCode(loaded));
  if (FTerminal) FContext.Out() << "\r\033[K";
  FContext.Out() << rtl::Format("Cannot play \"%s\": %s (%s)\n", FFile.c_str(), meaning.c_str(),
                                ResultCode(loaded).c_str());
  if (!reason.empty()) FContext.Out() << "Reason: " << reason << "\n";
  ShowMessage("Cannot play " + rtl::ExtractFileName(FFile) + ": " + meaning);
}

// n and p (and the end of a movie that played): the next or previous movie of the list that
// loads; the movie left keeps its position. When none loads, the movie left comes back, paused
// where it was left (at its beginning when it had ended), or --exit-at-end ends the run after
// an end.
void TPlayer::GoToFile(bool forward) {
  if (forward ? FIndex + 1 >= FOptions.Files.size() : FIndex == 0) {
    const std::string which =
        forward ? "This is the last file of the list" : "This is the first file of the list";
    Tell(which + ".", which);
    return;
  }
  const size_t left = FIndex;
  const bool ended = FEnded;
  KeepPosition();
  if (OpenFrom(forward ? FIndex + 1 : FIndex - 1, forward) || FQuit) return;
  if (ended && FOptions.ExitAtEnd) {
    FQuit = true;
    return;
  }
  Tell("No other file of the list can be played: back to " + FOptions.Files[left] + ".",
       "No other file can be played: back to " + rtl::ExtractFileName(FOptions.Files[left]));
  FPlaying = false;
  if (!Open(left)) FQuit = true;
}

// The position of the movie being left, for its next open: forgotten when it ended or stands
// at its start (it starts there anyway).
void TPlayer::KeepPosition() {
  if (!FLoadedMovie) return;
  const int64_t exact = FReview ? FReview->GetExactPosition() : -1;
  const int64_t position = exact >= 0 ? exact : FPosition * kMicrosecondsPerSecond;
  try {
    if (FEnded || position <= 0) {
      FResume.Forget(FFile);
      ReportLine("kept=none");
    } else {
      FResume.Keep(FFile, position);
      ReportLine(rtl::Format("kept=%lld", static_cast<long long>(position)));
    }
  } catch (const rtl::Exception& e) {
    const std::string text =
        "The position of " + rtl::ExtractFileName(FFile) + " was not kept: " + e.Message();
    Tell(text, text);
  }
}

// The end as the engine answers it: shown as "ended"; a movie that played to its end goes on to
// the next of the list, or ends the run with --exit-at-end. Paused at the end (End, a seek)
// the host stays there.
void TPlayer::TrackEnd() {
  const bool ended = FLoadedMovie && FReview && FReview->IsAtEnd();
  if (ended == FEnded) return;
  FEnded = ended;
  ReportLine(std::string("state=") + PlayModeName(Mode()));
  ShowStatus(true);
  if (!ended || !FPlaying) return;
  if (FIndex + 1 < FOptions.Files.size())
    GoToFile(true);
  else if (FOptions.ExitAtEnd)
    FQuit = true;
}

void TPlayer::Loop() {
  while (!FQuit) {
    pollfd inputs[2] = {{FWindow->DisplayDescriptor(), POLLIN, 0},
                        {FTerminalKeys ? FTerminalKeys->Descriptor() : -1, POLLIN, 0}};
    poll(inputs, 2, kLoopWaitMs);
    FContext.Session().ServiceMainThread(0);
    TWindowInput input = std::exchange(FHeldInput, TWindowInput{});  // what came during a load
    Append(input, FWindow->Poll());
    for (const std::string& key : input.Keys) HandleKey(key);
    if (input.DoubleClicked) ToggleFullScreen();
    if (input.SeekTo) SeekToFraction(*input.SeekTo);
    if (FTerminalKeys)
      for (const std::string& key : FTerminalKeys->Read()) HandleKey(key);
    if (input.CloseRequested) {
      Say("The window was closed.");
      FQuit = true;
    }
    if (input.ConnectionLost) {
      Say("The connection to the X server was lost (the server ended, or the window was killed): "
          "playback stopped. Start the command again once the X server runs.");
      Fail("the connection to the X server was lost");
      FQuit = true;
      break;
    }
    RunScript();
    ForgetArrowSeek(false);
    TrackPosition();
    TrackEnd();
    TrackFailure();
    // A message's time counts from this tick on: the load that may follow it holds the loop.
    if (FMessageNew) FMessageUntil = TClock::now() + kMessageTime;
    FMessageNew = false;
    FWindow->ShowState(PlayState());
    ShowStatus(false);
    if (FOptions.Seconds && SinceLoadBegan() >= *FOptions.Seconds) FQuit = true;
    if (TStopSignals::Requested()) FQuit = true;
  }
}

void TPlayer::HandleKey(const std::string& key) {
  if (FJumpText) {
    HandleJumpKey(key);
    return;
  }
  const TKeyBinding binding = KeyBinding(key);
  switch (binding.Action) {
    case kaTogglePlay:
      TogglePlay();
      break;
    case kaSeekBy:
      SeekBy(binding.Seconds);
      break;
    case kaSlower:
    case kaFaster:
    case kaSlowerFine:
    case kaFasterFine:
    case kaNormalSpeed:
      SetSpeed(SpeedAfterKey(FSpeed, binding.Action));
      break;
    case kaFullScreen:
      ToggleFullScreen();
      break;
    case kaLeaveFullScreen:  // never quits: one key must not lose the reviewer's place
      if (FWindow->FullScreen()) ToggleFullScreen();
      break;
    case kaSnapshot:
      Snapshot();
      break;
    case kaGoToTyped:
      FJumpText = std::string();
      ShowStatus(true);
      break;
    case kaStepForward:
      StepFrame(true);
      break;
    case kaStepBack:
      StepFrame(false);
      break;
    case kaFirst:
      GoExactly(0);
      break;
    case kaLast:
      GoExactly(kPastTheEnd);
      break;
    case kaQuit:
      FQuit = true;
      break;
    case kaVolumeDown:
      StepVolume(false);
      break;
    case kaVolumeUp:
      StepVolume(true);
      break;
    case kaToggleMute:
      if (FVolume) SetMuted(!FVolume->GetMuted());
      break;
    case kaNextFile:
      GoToFile(true);
      break;
    case kaPreviousFile:
      GoToFile(false);
      break;
    case kaNone:
      break;
  }
}

// While a time for g is typed: digits, ':' and '.', BackSpace, Enter jumps, Esc cancels.
void TPlayer::HandleJumpKey(const std::string& key) {
  std::string& text = *FJumpText;
  if (key == "Return" || key == "KP_Enter" || key == "\n" || key == "\r") {
    const std::string typed = text;
    FJumpText.reset();
    double seconds = 0;
    if (ParseClockTime(typed, seconds))
      GoExactly(seconds);
    else {
      Tell("Not a time: \"" + typed + "\" (type seconds or m:ss.f after g, then Enter).",
           "Not a time: \"" + typed + "\"");
    }
  } else if (key == "Escape") {
    FJumpText.reset();
  } else if (key == "BackSpace" || key == "\x7f") {
    if (!text.empty()) text.pop_back();
  } else if (key == "colon" || key == ":") {
    text += ':';
  } else if (key == "period" || key == ".") {
    text += '.';
  } else if (key.size() == 1 && key[0] >= '0' && key[0] <= '9') {
    text += key;
  }
  ShowStatus(true);
}

void TPlayer::RunScript() {
  while (FNextScript < FOptions.Script.size() && FOptions.Script[FNextScript].At <= Elapsed()) {
    const TScriptCommand& command = FOptions.Script[FNextScript++];
    ReportLine("script=" + command.Text);
    switch (command.Action) {
      case saPlay:
        PlayOrPause(true);
        break;
      case saPause:
        PlayOrPause(false);
        break;
      case saSeek:
        SeekTo(command.Value);
        break;
      case saSpeed:
        SetSpeed(command.Value);
        break;
      case saFullScreen:
        ToggleFullScreen();
        break;
      case saSnapshot:
        Snapshot(command.File);
        break;
      case saQuit:
        FQuit = true;
        break;
      case saStep:
        StepFrame(true);
        break;
      case saBack:
        StepFrame(false);
        break;
      case saGoto:
        GoExactly(command.Value);
        break;
      case saKey:
        HandleKey(command.Key);
        break;
      case saMute:
        SetMuted(true);
        break;
      case saUnmute:
        SetMuted(false);
        break;
      case saVolume:  // not in the host's language
      case saResize:
      case saOpen:
        break;
    }
  }
}

TPlayMode TPlayer::Mode() const {
  if (FEnded) return pmEnded;
  return FPlaying ? pmPlaying : pmPaused;
}

// At the end, play starts the movie again from its first picture.
void TPlayer::TogglePlay() {
  if (FEnded) GoExactly(0);
  PlayOrPause(FEnded || !FPlaying);
}

void TPlayer::PlayOrPause(bool play) {
  ForgetArrowSeek(true);
  if (play) {
    const rtl::HRESULT result = FEngine->Play();
    ReportCall("Play", ResultCode(result));
    FPlaying = result == rtl::S_OK;
    if (!FPlaying) Fail("the engine would not play", ResultCode(result));
  } else {
    FEngine->Pause();
    ReportCall("Pause");
    FPlaying = false;
  }
  ShowStatus(true);
}

int64_t TPlayer::SeekTo(double seconds) {
  if (FDuration) seconds = std::min(seconds, *FDuration);
  const int64_t target = std::llround(std::max(0.0, seconds) * kMicrosecondsPerSecond);
  ForgetArrowSeek(true);
  FEngine->SetStartPosition(target);
  ReportCall(rtl::Format("SetStartPosition value=%lld", static_cast<long long>(target)));
  return target;
}

// The arrow keys: from the picture on screen (its exact time with frame review, else the whole
// second the engine tells), so that a seek forward never lands before it nor one back after it.
// Keys pressed faster than a seek lands each count: while the picture the last arrow seek was
// asked from is still on screen, the next one goes on from that seek's target.
void TPlayer::SeekBy(int64_t seconds) {
  const int64_t exact = FReview ? FReview->GetExactPosition() : -1;
  double from = exact >= 0 ? static_cast<double>(exact) / kMicrosecondsPerSecond
                           : static_cast<double>(FEngine->GetPosition());
  if (exact >= 0 && exact == FArrowFrom)
    from = static_cast<double>(FArrowTarget) / kMicrosecondsPerSecond;
  FArrowTarget = SeekTo(from + static_cast<double>(seconds));
  FArrowFrom = exact;
}

// The last arrow seek has landed (the picture moved), or something else moved the picture.
void TPlayer::ForgetArrowSeek(bool always) {
  if (FArrowFrom >= 0 && (always || !FReview || FReview->GetExactPosition() != FArrowFrom))
    FArrowFrom = -1;
}

void TPlayer::StepFrame(bool forward) {
  ForgetArrowSeek(true);
  if (!FReview) {
    Tell("No frame steps: the engine offers no frame review.",
         "No frame steps: the engine offers no frame review");
    return;
  }
  const rtl::HRESULT result = FReview->StepFrame(forward);
  ReportCall(rtl::Format("StepFrame forward=%s", forward ? "true" : "false"), ResultCode(result));
  FPlaying = false;  // a step pauses first
  ReportExact();
  ShowStatus(true);
}

void TPlayer::GoExactly(double seconds) {
  ForgetArrowSeek(true);
  if (!FReview) {
    SeekTo(seconds);
    return;
  }
  // Not kept within the duration: the engine shows the last picture for a target after it.
  const int64_t target =
      std::llround(std::clamp(seconds, 0.0, kPastTheEnd) * kMicrosecondsPerSecond);
  const rtl::HRESULT result = FReview->SeekExact(target);
  ReportCall(rtl::Format("SeekExact value=%lld", static_cast<long long>(target)),
             ResultCode(result));
  ReportExact();
  ShowStatus(true);
}

// The picture on screen, for --report.
void TPlayer::ReportExact() {
  if (FReview)
    ReportLine(rtl::Format("exact=%lld picture=%lld",
                           static_cast<long long>(FReview->GetExactPosition()),
                           static_cast<long long>(FReview->GetPictureNumber())));
}

void TPlayer::SetSpeed(double speed) {
  FSpeed = speed;
  FEngine->SetSpeed(speed);
  ReportCall(rtl::Format("SetSpeed value=%g", speed));
  ShowStatus(true);
}

void TPlayer::ToggleFullScreen() {
  // The engine decides the new state and the window follows its answer, which keeps the two from
  // drifting apart.
  const bool fullScreen = FEngine->ToggleFullScreen();
  ReportCall("ToggleFullScreen", fullScreen ? "true" : "false");
  FWindow->SetFullScreen(fullScreen);
}

void TPlayer::StepVolume(bool louder) {
  if (!FVolume) return;
  const int volume = SteppedVolume(FVolume->GetVolume(), louder);
  FVolume->SetVolume(volume);
  ReportCall(rtl::Format("SetVolume value=%d", volume));
  ShowStatus(true);
}

void TPlayer::SetMuted(bool muted) {
  if (!FVolume) return;
  FVolume->SetMuted(muted);
  ReportCall(rtl::Format("SetMuted value=%s", muted ? "true" : "false"));
  ShowStatus(true);
}

// Where the picture stands, for the stamp: the exact time and picture number with frame review,
// else the position in whole seconds.
std::string TPlayer::StampPlace(int64_t second, int64_t exact) const {
  if (exact < 0) return rtl::ClockText(second);
  return rtl::Format("%s  #%lld", rtl::ExactClockText(exact).c_str(),
                     static_cast<long long>(FReview->GetPictureNumber()));
}

// The snapshot is named after the second its own picture stands in (with frame review its exact
// time, cut to the second; else the engine's whole-second position, which may be of a later
// picture or the end).
void TPlayer::Snapshot(const std::string& file) {
  // Frame review's snapshot has the shape the picture is shown in; the engine's own one the
  // video's stored size, squeezed for non-square samples.
  rtl::TBitmap* bitmap = nullptr;
  int64_t exact = -1;
  if (FReview)
    FReview->GetExactSnapshot(bitmap, exact);
  else
    FEngine->GetSnapshot(bitmap);
  const int64_t position = exact >= 0 ? exact / kMicrosecondsPerSecond : FEngine->GetPosition();
  ReportCall(FReview ? "GetExactSnapshot" : "GetSnapshot",
             bitmap ? rtl::Format("%dx%d", bitmap->Width(), bitmap->Height()) : "none");
  if (!bitmap || bitmap->Width() <= 0 || bitmap->Height() <= 0) {
    ReportLine("snapshot=none reason=no-picture");
    Tell("No snapshot: no picture has been shown yet.",
         "No snapshot: no picture has been shown yet");
    return;
  }
  const std::string path =
      !file.empty() ? file
                    : SnapshotPath(FOptions.SnapshotDir, FFile,
                                   exact >= 0 ? exact : position * kMicrosecondsPerSecond);
  if (FOptions.Stamp)
    StampSnapshot(*bitmap, rtl::ExtractFileName(FFile), StampPlace(position, exact));
  try {
    SaveBitmapAsPng(*bitmap, path,
                    SnapshotText(FFile, exact, exact >= 0 ? FReview->GetPictureNumber() : -1));
  } catch (const rtl::Exception& e) {
    ReportLine("snapshot=none reason=write-failed");
    Tell("No snapshot: " + e.Message(), "No snapshot: " + e.Message());
    return;
  }
  ++FSnapshots;
  ReportLine(
      rtl::Format("snapshot=%s position=%lld", path.c_str(), static_cast<long long>(position)));
  ReportExact();
  Tell(rtl::Format("Snapshot at %s saved: %s (%dx%d)", rtl::ClockText(position).c_str(),
                   path.c_str(), bitmap->Width(), bitmap->Height()),
       "Snapshot saved: " + rtl::ExtractFileName(path));
}

void TPlayer::TrackPosition() {
  const int64_t position = FEngine->GetPosition();
  if (position == FPosition) return;
  FPosition = position;
  ReportLine(rtl::Format("position=%lld", static_cast<long long>(position)));
  const std::string total = FDuration ? " / " + rtl::ClockText(std::llround(*FDuration)) : "";
  FWindow->SetTitle(rtl::ExtractFileName(FFile) + " - " + rtl::ClockText(position) + total);
}

// What the window's control bar shows this tick: the picture on screen (exact with frame
// review), the state, the speed, and the message line (the time being typed after g wins).
TPlayState TPlayer::PlayState() const {
  TPlayState state;
  state.Mode = Mode();
  state.Exact = FReview ? FReview->GetExactPosition() : -1;
  state.Picture = FReview && state.Exact >= 0 ? FReview->GetPictureNumber() : -1;
  state.Position = FPosition;
  state.Duration = FDuration ? *FDuration : -1;
  state.Speed = FSpeed;
  if (FJumpText)
    state.Message = "Go to: " + *FJumpText + "_";
  else if (TClock::now() < FMessageUntil)
    state.Message = FMessage;
  return state;
}

// A press or drag on the seek bar: exactly to that place of the movie (nothing while its length
// is unknown).
void TPlayer::SeekToFraction(double fraction) {
  if (!FDuration) return;
  GoExactly(fraction * *FDuration);
}

void TPlayer::Tell(const std::string& text, const std::string& barText) {
  Say(text);
  ShowMessage(barText);
}

void TPlayer::ShowMessage(const std::string& text) {
  FMessage = text;
  FMessageNew = true;
}

// The status line's parts; when the terminal is narrow, the progress bar goes first, then the
// speed, the full screen mark, the paused picture's place and the volume (see FitStatusLine).
std::vector<TStatusPart> TPlayer::StatusParts() const {
  if (FJumpText)
    return {{"go to " + *FJumpText + "_"}, {"(seconds or m:ss.f, Enter jumps, Esc cancels)", 1}};
  std::string place =
      rtl::Format("%-7s %s", PlayModeName(Mode()), rtl::ClockText(FPosition).c_str());
  std::string bar;
  if (FDuration) {
    place += " / " + rtl::ClockText(std::llround(*FDuration));
    bar = rtl::ProgressBarText(static_cast<double>(FPosition) / std::max(*FDuration, 1.0),
                               kProgressCells);
  }
  // Paused, the picture on screen: its number and its time to the millisecond.
  const int64_t exact = !FPlaying && FReview ? FReview->GetExactPosition() : -1;
  const std::string picture =
      exact >= 0
          ? rtl::Format("picture %lld at %s", static_cast<long long>(FReview->GetPictureNumber()),
                        rtl::ExactClockText(exact).c_str())
          : std::string();
  const std::string fullScreen = FWindow && FWindow->FullScreen() ? "full screen" : "";
  std::string volume;
  if (FVolume && FVolume->GetMuted())
    volume = "muted";
  else if (FVolume && FVolume->GetVolume() < IPlaybackVolume::kMaxVolume)
    volume = rtl::Format("volume %d", FVolume->GetVolume());
  return {{place},     {bar, 5},       {picture, 2}, {rtl::Format("speed %.2fx", FSpeed), 4},
          {volume, 1}, {fullScreen, 3}};
}

// On a terminal, the one status line is drawn again in place, fitted to the terminal's width
// (one column less, so that the cursor never stands past the last column); without a terminal
// nothing periodic is printed.
void TPlayer::ShowStatus(bool force) {
  if (!FTerminal) return;
  const TClock::time_point now = TClock::now();
  if (!force && now - FLastStatus < kStatusInterval) return;
  FLastStatus = now;
  const size_t width = std::max<size_t>(TerminalColumns(STDOUT_FILENO), 2) - 1;
  FContext.Out() << "\r\033[K" << FitStatusLine(StatusParts(), width) << std::flush;
}

// Stops the player and lets the engine go while the window still exists: the player must not
// draw into a window that is gone.
void TPlayer::Finish() {
  if (FFinished || !FEngine) return;
  FFinished = true;
  FTerminalKeys.reset();  // the terminal as it was, before the last lines
  // A playback that a failure stopped (the window gone, the data unreadable) did not play.
  std::string stopped;
  if (FLoadedMovie && FReview && FFailure.empty() && !FOpenCancelled)
    FReview->GetLastErrorText(stopped);
  if (!stopped.empty()) {
    Say("The playback stopped on a failure: " + stopped);
    Fail("the playback stopped on a failure: " + stopped);
  }
  KeepPosition();
  if (FTerminal) FContext.Out() << "\n";
  FEngine->Stop();
  ReportCall("Stop");
  FEngine->Shutdown();
  ReportCall("Shutdown");
  ReportLine(rtl::Format("summary result=%s calls=%d snapshots=%d position=%lld",
                         FFailure.empty() ? "ok" : ("failed " + FFailure).c_str(), FCalls,
                         FSnapshots, static_cast<long long>(FPosition)));
  FEngine = nullptr;
  FWindow.reset();
}

}  // namespace

int RunPlay(TCommandContext& context) {
  const TPlayOptions options = ParsePlayOptions(context.Arguments());
  // The player's default audio driver is the one the environment names when it starts.
  if (!options.AudioDriver.empty()) setenv("SDL_AUDIODRIVER", options.AudioDriver.c_str(), 1);
  if (context.LoadPlugins() == 0) return NoPluginLoaded(context);
  rtl::IPtr<IMultimediaEngine> engine = GetRegisteredService<IMultimediaEngine>(
      &context.Session().Host().Registry(), kMultimediaEngineName);
  if (!engine) {
    context.Out() << "No multimedia engine \"" << kMultimediaEngineName
                  << "\" is registered by the plug-ins of " << context.Session().PluginsDir()
                  << "\n";
    return kExitCodeFailed;
  }
  TPlayer player(context, options, std::move(engine));
  return player.Run();
}
