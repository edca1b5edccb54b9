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

#include "engine/MultimediaEngine.h"
#include "host/HostWindow.h"
#include "host/MovieDuration.h"
#include "host/PlayScript.h"
#include "host/PngFile.h"
#include "host/TerminalKeys.h"
#include "rtl/Bitmap.h"
#include "rtl/Format.h"
#include "rtl/SysUtils.h"

const char* const PLAY_DETAILS =
    "Options:\n"
    "  --paused              stay paused on the first picture (space plays)\n"
    "  --start SECONDS       start there instead of at the beginning\n"
    "  --speed X             play at speed X (0.25 to 8)\n"
    "  --fullscreen          start in full screen\n"
    "  --window WxH          the window's size (default 960x540)\n"
    "  --seconds N           quit after N seconds (wall time after the movie was loaded)\n"
    "  --snapshot-dir DIR    where snapshots go (default: the current folder)\n"
    "  --script \"T:CMD;...\"  run commands at T seconds after the movie was loaded: play, pause,\n"
    "                        seek=SECONDS, speed=X, fullscreen, snapshot, quit\n"
    "  --report              print machine-readable lines (call=NAME result=CODE, position=SECONDS,\n"
    "                        snapshot=PATH position=SECONDS, summary ...) instead of the status line\n"
    "\n"
    "Keys in the window (and on the terminal): space play/pause, Left/Right -/+5 s, Up/Down +/-60 s, [ and ] halve and\n"
    "double the speed, f full screen, s snapshot (PNG, named after the file and position), q or Esc\n"
    "quit. Exit codes: 0 played and quit, 1 the movie could not be played, 2 wrong command line.\n";

namespace {

using TClock = std::chrono::steady_clock;

constexpr int kDefaultWidth = 960;
constexpr int kDefaultHeight = 540;
constexpr int kMaxWindowSide = 16384;
constexpr int kLoopWaitMs = 10;
constexpr auto kStatusInterval = std::chrono::milliseconds(250);
constexpr int64_t kMicrosecondsPerSecond = 1000000;
constexpr int64_t kSmallStep = 5;
constexpr int64_t kLargeStep = 60;
constexpr int kProgressCells = 24;

struct TPlayOptions {
  std::string File;
  bool Paused = false;
  std::optional<double> Start;
  double Speed = 1.0;
  bool FullScreen = false;
  int Width = kDefaultWidth;
  int Height = kDefaultHeight;
  std::optional<double> Seconds;
  std::string SnapshotDir;
  std::vector<TScriptCommand> Script;
  bool Report = false;
};

[[noreturn]] void BadOption(const std::string& text) { throw EUsageError("play: " + text); }

double NumberOption(const std::string& name, const std::string& value, double min, double max) {
  double number = 0;
  if (!ParseSeconds(value, number) || number < min || number > max)
    BadOption(rtl::Format("%s needs a number from %g to %g, not \"%s\"", name.c_str(), min, max, value.c_str()));
  return number;
}

void ParseWindowSize(const std::string& value, TPlayOptions& options) {
  const size_t x = value.find('x');
  const std::optional<int64_t> width = x == std::string::npos ? std::nullopt : rtl::TryStrToInt64(value.substr(0, x));
  const std::optional<int64_t> height = x == std::string::npos ? std::nullopt : rtl::TryStrToInt64(value.substr(x + 1));
  if (!width || !height || *width < 1 || *height < 1 || *width > kMaxWindowSide || *height > kMaxWindowSide)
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
    } else if (arg == "--script") {
      try {
        options.Script = ParsePlayScript(value());
      } catch (const rtl::Exception& e) {
        BadOption(e.Message());
      }
    } else if (arg.rfind("--", 0) == 0) {
      BadOption("unknown option \"" + arg + "\"");
    } else if (options.File.empty()) {
      options.File = arg;
    } else {
      BadOption("give one FILE only (\"" + options.File + "\" and \"" + arg + "\")");
    }
  }
  if (options.File.empty()) BadOption("no FILE given");
  if (!options.SnapshotDir.empty() && !rtl::DirectoryExists(options.SnapshotDir))
    BadOption("--snapshot-dir \"" + options.SnapshotDir + "\" is no folder");
  return options;
}

std::string ResultCode(rtl::HRESULT result) {
  return rtl::Format("0x%08X", static_cast<uint32_t>(result));
}

std::string ResultMeaning(rtl::HRESULT result) {
  switch (result) {
    case rtl::S_OK: return "success";
    case kMovieFileMissing: return "the file does not exist";
    case kMovieOpenFailed: return "the player could not open it (not a movie, damaged, or the libraries are missing)";
    case kNothingToPlay: return "no movie is loaded";
    default: return "unknown result";
  }
}

// h:mm:ss, or m:ss below an hour.
std::string Clock(int64_t seconds) {
  const char* sign = seconds < 0 ? "-" : "";
  seconds = std::llabs(seconds);
  if (seconds >= 3600)
    return rtl::Format("%s%lld:%02lld:%02lld", sign, static_cast<long long>(seconds / 3600),
                       static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  return rtl::Format("%s%lld:%02lld", sign, static_cast<long long>(seconds / 60), static_cast<long long>(seconds % 60));
}

// One run of the play command: the window, the engine and the loop.
class TPlayer {
 public:
  TPlayer(TCommandContext& context, const TPlayOptions& options, rtl::IPtr<IMultimediaEngine> engine)
      : context_(context),
        options_(options),
        engine_(std::move(engine)),
        terminal_(&context.Out() == &std::cout && isatty(STDOUT_FILENO) && !options.Report),
        duration_(MovieDurationSeconds(options.File)),
        speed_(options.Speed) {}
  ~TPlayer();
  TPlayer(const TPlayer&) = delete;
  TPlayer& operator=(const TPlayer&) = delete;

  int Run();

 private:
  void Say(const std::string& text);
  void ReportLine(const std::string& text);
  void ReportCall(const std::string& call, const std::string& result = std::string());
  double Elapsed() const { return std::chrono::duration<double>(TClock::now() - loaded_).count(); }
  bool Start();
  void Loop();
  void HandleKey(const std::string& key);
  void RunScript();
  void TogglePlay();
  void PlayOrPause(bool play);
  void SeekTo(double seconds);
  void SeekBy(int64_t seconds);
  void SetSpeed(double speed);
  void ToggleFullScreen();
  void Snapshot();
  std::string SnapshotPath(int64_t position) const;
  void TrackPosition();
  void ShowStatus(bool force);
  std::string StatusText() const;
  void Finish();

  TCommandContext& context_;
  const TPlayOptions& options_;
  rtl::IPtr<IMultimediaEngine> engine_;
  const bool terminal_;
  const std::optional<double> duration_;
  std::unique_ptr<THostWindow> window_;
  TClock::time_point loaded_ = TClock::now();
  TClock::time_point lastStatus_{};
  std::string lastStatusText_;
  size_t nextScript_ = 0;
  bool playing_ = false;
  bool quit_ = false;
  bool finished_ = false;
  double speed_;
  int64_t position_ = 0;
  int calls_ = 0;
  int snapshots_ = 0;
  std::string failure_;  // the summary's reason when the movie could not be played
};

TPlayer::~TPlayer() { Finish(); }

void TPlayer::Say(const std::string& text) {
  if (options_.Report) return;
  if (terminal_) context_.Out() << "\r\033[K";
  context_.Out() << text << std::endl;
  lastStatusText_.clear();  // the status line is drawn again below the message
}

void TPlayer::ReportLine(const std::string& text) {
  if (options_.Report) context_.Out() << text << rtl::Format(" t=%.3f", Elapsed()) << std::endl;
}

void TPlayer::ReportCall(const std::string& call, const std::string& result) {
  ++calls_;
  ReportLine("call=" + call + (result.empty() ? "" : " result=" + result));
}

int TPlayer::Run() {
  const std::string name = rtl::ExtractFileName(options_.File);
  window_ = std::make_unique<THostWindow>(options_.Width, options_.Height, name);
  const uintptr_t handle = window_->Handle();
  ReportLine(rtl::Format("window=%lu", static_cast<unsigned long>(handle)));
  engine_->SetWindow(window_.get());
  ReportCall("SetWindow");
  engine_->Create();
  ReportCall("Create");
  if (!Start()) return EXIT_CODE_FAILED;
  Loop();
  Finish();
  return EXIT_CODE_OK;
}

bool TPlayer::Start() {
  if (options_.Start) {
    const int64_t start = std::llround(*options_.Start * kMicrosecondsPerSecond);
    engine_->SetStartPosition(start);
    ReportCall(rtl::Format("SetStartPosition value=%lld", static_cast<long long>(start)));
  }
  const rtl::HRESULT loaded = engine_->LoadMovie(options_.File);
  loaded_ = TClock::now();
  ReportCall("LoadMovie", ResultCode(loaded));
  if (loaded != rtl::S_OK) {
    failure_ = "reason=LoadMovie code=" + ResultCode(loaded);
    context_.Out() << rtl::Format("Cannot play \"%s\": %s (%s)\n", options_.File.c_str(),
                                  ResultMeaning(loaded).c_str(), ResultCode(loaded).c_str());
    return false;
  }
  Say(rtl::Format("Playing %s (%s) in window %lu.", options_.File.c_str(),
                  duration_ ? Clock(std::llround(*duration_)).c_str() : "duration unknown",
                  static_cast<unsigned long>(window_->Handle())));
  Say("Keys: space play/pause, Left/Right -/+5 s, Up/Down +/-60 s, [ ] speed, f full screen, "
      "s snapshot, q quit.");
  if (options_.Speed != 1.0) SetSpeed(options_.Speed);
  if (options_.FullScreen) ToggleFullScreen();
  if (!options_.Paused) PlayOrPause(true);
  return true;
}

void TPlayer::Loop() {
  const TStopSignals signals;
  // The terminal's keys only when a person runs the command (not under --report).
  std::unique_ptr<TTerminalKeys> terminalKeys = terminal_ ? std::make_unique<TTerminalKeys>() : nullptr;
  while (!quit_) {
    pollfd inputs[2] = {{window_->DisplayDescriptor(), POLLIN, 0},
                        {terminalKeys ? terminalKeys->Descriptor() : -1, POLLIN, 0}};
    poll(inputs, 2, kLoopWaitMs);
    context_.Session().ServiceMainThread(0);
    const TWindowInput input = window_->Poll();
    for (const std::string& key : input.Keys) HandleKey(key);
    if (terminalKeys)
      for (const std::string& key : terminalKeys->Read()) HandleKey(key);
    if (input.CloseRequested) {
      Say("The window was closed.");
      quit_ = true;
    }
    RunScript();
    TrackPosition();
    ShowStatus(false);
    if (options_.Seconds && Elapsed() >= *options_.Seconds) quit_ = true;
    if (TStopSignals::Requested()) quit_ = true;
  }
}

void TPlayer::HandleKey(const std::string& key) {
  if (key == "space") TogglePlay();
  else if (key == "Left") SeekBy(-kSmallStep);
  else if (key == "Right") SeekBy(kSmallStep);
  else if (key == "Up") SeekBy(kLargeStep);
  else if (key == "Down") SeekBy(-kLargeStep);
  else if (key == "bracketleft") SetSpeed(std::max(kMinSpeed, speed_ / 2));
  else if (key == "bracketright") SetSpeed(std::min(kMaxSpeed, speed_ * 2));
  else if (key == "f") ToggleFullScreen();
  else if (key == "s") Snapshot();
  else if (key == "q" || key == "Escape") quit_ = true;
}

void TPlayer::RunScript() {
  while (nextScript_ < options_.Script.size() && options_.Script[nextScript_].At <= Elapsed()) {
    const TScriptCommand& command = options_.Script[nextScript_++];
    ReportLine("script=" + command.Text);
    switch (command.Action) {
      case TScriptAction::saPlay: PlayOrPause(true); break;
      case TScriptAction::saPause: PlayOrPause(false); break;
      case TScriptAction::saSeek: SeekTo(command.Value); break;
      case TScriptAction::saSpeed: SetSpeed(command.Value); break;
      case TScriptAction::saFullScreen: ToggleFullScreen(); break;
      case TScriptAction::saSnapshot: Snapshot(); break;
      case TScriptAction::saQuit: quit_ = true; break;
    }
  }
}

void TPlayer::TogglePlay() { PlayOrPause(!playing_); }

void TPlayer::PlayOrPause(bool play) {
  if (play) {
    const rtl::HRESULT result = engine_->Play();
    ReportCall("Play", ResultCode(result));
    playing_ = result == rtl::S_OK;
  } else {
    engine_->Pause();
    ReportCall("Pause");
    playing_ = false;
  }
  ShowStatus(true);
}

void TPlayer::SeekTo(double seconds) {
  if (duration_) seconds = std::min(seconds, *duration_);
  const int64_t target = std::llround(std::max(0.0, seconds) * kMicrosecondsPerSecond);
  engine_->SetStartPosition(target);
  ReportCall(rtl::Format("SetStartPosition value=%lld", static_cast<long long>(target)));
}

void TPlayer::SeekBy(int64_t seconds) { SeekTo(static_cast<double>(engine_->GetPosition() + seconds)); }

void TPlayer::SetSpeed(double speed) {
  speed_ = speed;
  engine_->SetSpeed(speed);
  ReportCall(rtl::Format("SetSpeed value=%g", speed));
  ShowStatus(true);
}

void TPlayer::ToggleFullScreen() {
  const bool fullScreen = engine_->ToggleFullScreen();
  ReportCall("ToggleFullScreen", fullScreen ? "true" : "false");
  window_->SetFullScreen(fullScreen);
}

std::string TPlayer::SnapshotPath(int64_t position) const {
  const std::string folder =
      options_.SnapshotDir.empty() ? std::string() : rtl::IncludeTrailingPathDelimiter(options_.SnapshotDir);
  const std::string stem = rtl::ChangeFileExt(rtl::ExtractFileName(options_.File), "");
  const int64_t at = std::max<int64_t>(position, 0);
  const std::string base = rtl::Format("%s%s_%02lld-%02lld-%02lld", folder.c_str(), stem.c_str(),
                                       static_cast<long long>(at / 3600), static_cast<long long>(at / 60 % 60),
                                       static_cast<long long>(at % 60));
  std::string path = base + ".png";
  for (int copy = 2; rtl::FileExists(path); ++copy) path = rtl::Format("%s_%d.png", base.c_str(), copy);
  return path;
}

void TPlayer::Snapshot() {
  rtl::TBitmap* bitmap = nullptr;
  engine_->GetSnapshot(bitmap);
  const int64_t position = engine_->GetPosition();
  ReportCall("GetSnapshot", bitmap ? rtl::Format("%dx%d", bitmap->Width(), bitmap->Height()) : "none");
  if (!bitmap || bitmap->Width() <= 0 || bitmap->Height() <= 0) {
    ReportLine("snapshot=none reason=no-picture");
    Say("No snapshot: no picture has been shown yet.");
    return;
  }
  const std::string path = SnapshotPath(position);
  try {
    SaveBitmapAsPng(*bitmap, path);
  } catch (const rtl::Exception& e) {
    ReportLine("snapshot=none reason=write-failed");
    Say("No snapshot: " + e.Message());
    return;
  }
  ++snapshots_;
  ReportLine(rtl::Format("snapshot=%s position=%lld", path.c_str(), static_cast<long long>(position)));
  Say(rtl::Format("Snapshot at %s saved: %s (%dx%d)", Clock(position).c_str(), path.c_str(),
                  bitmap->Width(), bitmap->Height()));
}

void TPlayer::TrackPosition() {
  const int64_t position = engine_->GetPosition();
  if (position == position_) return;
  position_ = position;
  ReportLine(rtl::Format("position=%lld", static_cast<long long>(position)));
  const std::string total = duration_ ? " / " + Clock(std::llround(*duration_)) : "";
  window_->SetTitle(rtl::ExtractFileName(options_.File) + " - " + Clock(position) + total);
}

std::string TPlayer::StatusText() const {
  std::string text = rtl::Format("%-7s %s", playing_ ? "playing" : "paused", Clock(position_).c_str());
  if (duration_) {
    text += " / " + Clock(std::llround(*duration_));
    const double done = std::clamp(static_cast<double>(position_) / std::max(*duration_, 1.0), 0.0, 1.0);
    const int filled = static_cast<int>(std::lround(done * kProgressCells));
    text += rtl::Format("  [%s%s] %3d%%", std::string(static_cast<size_t>(filled), '#').c_str(),
                        std::string(static_cast<size_t>(kProgressCells - filled), '-').c_str(),
                        static_cast<int>(std::lround(done * 100)));
  }
  text += rtl::Format("  speed %.2fx", speed_);
  if (window_ && window_->FullScreen()) text += "  full screen";
  return text;
}

void TPlayer::ShowStatus(bool force) {
  if (options_.Report) return;
  const TClock::time_point now = TClock::now();
  if (!force && now - lastStatus_ < kStatusInterval) return;
  lastStatus_ = now;
  const std::string text = StatusText();
  if (terminal_) {
    context_.Out() << "\r\033[K" << text << std::flush;
    lastStatusText_ = text;
  } else if (text != lastStatusText_) {
    context_.Out() << "status: " << text << std::endl;
    lastStatusText_ = text;
  }
}

// Stops the player and lets the engine go while the window still exists: the player must not
// draw into a window that is gone.
void TPlayer::Finish() {
  if (finished_ || !engine_) return;
  finished_ = true;
  if (terminal_) context_.Out() << "\n";
  engine_->Stop();
  ReportCall("Stop");
  engine_->Shutdown();
  ReportCall("Shutdown");
  ReportLine(rtl::Format("summary result=%s calls=%d snapshots=%d position=%lld",
                         failure_.empty() ? "ok" : ("failed " + failure_).c_str(), calls_, snapshots_,
                         static_cast<long long>(position_)));
  engine_ = nullptr;
  window_.reset();
}

}  // namespace

int RunPlay(TCommandContext& context) {
  const TPlayOptions options = ParsePlayOptions(context.Arguments());
  if (context.LoadPlugins() == 0) return NoPluginLoaded(context);
  rtl::IPtr<IMultimediaEngine> engine =
      GetRegisteredService<IMultimediaEngine>(&context.Session().Host().Registry(), kMultimediaEngineName);
  if (!engine) {
    context.Out() << "No multimedia engine \"" << kMultimediaEngineName << "\" is registered by the plug-ins of "
                  << context.Session().PluginsDir() << "\n";
    return EXIT_CODE_FAILED;
  }
  TPlayer player(context, options, std::move(engine));
  return player.Run();
}
