// The play thread, its event loop and the stop wait; see PlayerThreads.h. The play loop runs on
// the play thread; StartPlayerThreads on whoever starts playback; WaitForPlayThread on the
// owner's thread (the stop operation).
#include <chrono>
#include <thread>

#include "ffruntime/SyncPrimitives.h"
#include "player/output/FrameStep.h"
#include "player/HostWindowWatcher.h"
#include "player/input/InputWatch.h"
#include "player/PlayerThreads.h"
#include "player/base/SharedAccess.h"
#include "player/output/VideoRefresh.h"
#include "player/output/VideoSurface.h"
#include "rtl/Exception.h"
#include "rtl/Format.h"
#include "rtl/SyncObjs.h"

namespace {

constexpr double kEventPollSeconds = 0.01;
// While paused with a picture awaited (a seek's, an open's), the loop looks for it this often.
constexpr double kAwaitedPollSeconds = 0.001;
constexpr int kStopSliceMs = 100;
constexpr int kStopCloseIfReading = 10;  // lock acquisitions before a reading player is closed
constexpr int kStopCloseAlways = 20;     // ... before any player is closed
constexpr int kStopGraceSlices = 50;     // slices a player closed by the stop wait has to end
// The host destroyed its window (or it was refused) while the player drew into it.
constexpr const char* kWindowGoneMessage = "The host window %lu is gone; playback stopped.";
// The X server ended, or closed the host's or the player's connection.
constexpr const char* kConnectionLostMessage =
    "The connection to the X server was lost (the server ended or closed it); playback stopped.";

bool NeedsRefresh(const TPlaybackState* is) {
  return !LoadShared(is->Paused) || LoadShared(is->ForceRefresh) ||
         LoadShared(is->PausedSeekState) != pkIdle || LoadShared(is->PausedOpenFrames);
}

bool PictureAwaited(const TPlaybackState* is) {
  return LoadShared(is->Paused) &&
         (LoadShared(is->PausedSeekState) != pkIdle || LoadShared(is->PausedOpenFrames));
}

// Waits for the next SDL event, refreshing the picture meanwhile. False without an event when
// the state stopped being the active one (the stop wait closed it), or when the input watch
// found nothing more to play and reported why.
bool WaitForEvent(TCustomPlayer* player, TPlaybackState* is, THostWindowWatcher& watcher,
                  TInputWatch& inputWatch, SDL_Event* event) {
  const TSDLFunctionTable& sdl = player->FSDL;
  double remaining = 0.0;
  watcher.Poll(sdl);
  sdl.SDL_PumpEvents();
  while (sdl.SDL_PeepEvents(event, 1, SDL_GETEVENT, SDL_ALLEVENTS) <= 0) {
    // A frame step asked for meanwhile ends the sleep: it is shown at once.
    if (remaining > 0.0) player->FStepHandOff->Sleep(remaining);
    remaining = PictureAwaited(is) ? kAwaitedPollSeconds : kEventPollSeconds;
    {
      // The lock is taken on every pass (not only to refresh) so that the state is never read
      // after the stop wait has closed it.
      TMutexLock lock(*player->FPlayLock);
      if (player->FState.load() != is) return false;
      if (ServeFrameStep(is)) remaining = kAwaitedPollSeconds;
      if (NeedsRefresh(is)) VideoRefresh(is, &remaining);
      if (!WatchInput(is, player->FLastPosition, inputWatch)) return false;  // nothing more to play
    }
    watcher.Poll(sdl);
    sdl.SDL_PumpEvents();
  }
  return true;
}

// A user event posted for another (earlier) playback is not this one's business.
bool IsForOtherState(const SDL_Event& event, const TPlaybackState* is) {
  return event.type >= SDL_USEREVENT && event.user.data1 != is;
}

// SDL hears nothing of a host window's size and exposure: the watcher tells the event loop.
void StartWindowWatcher(TCustomPlayer* player, THostWindowWatcher& watcher) {
  if (player->SubclassWindow() && player->FVideoOutput.WindowHandle && !player->DisableDisplay())
    watcher.Start(player->FVideoOutput.WindowHandle);
}

void PlayLoop(TCustomPlayer* player) {
  THostWindowWatcher watcher;
  TInputWatch inputWatch;
  StartWindowWatcher(player, watcher);
  player->FLifecycle.Move(phStarting, phPlaying);
  for (;;) {
    TPlaybackState* is = player->FState;
    SDL_Event event{};
    const bool gotEvent = is && WaitForEvent(player, is, watcher, inputWatch, &event);
    TMutexLock lock(*player->FPlayLock);
    is = player->FState;
    if (!is || !gotEvent) {
      player->ClosePlayer();
      return;
    }
    if (IsForOtherState(event, is)) continue;
    switch (event.type) {
      case SDL_QUIT:
      case kQuitEvent:
        if (event.type == SDL_QUIT && watcher.ConnectionLost())
          player->ReportError(kConnectionLostMessage, true);
        else if (event.type == SDL_QUIT && watcher.WindowGone())
          player->ReportError(
              rtl::Format(kWindowGoneMessage,
                          static_cast<unsigned long>(player->FVideoOutput.WindowHandle)),
              true);
        player->ClosePlayer();
        return;
      case SDL_VIDEORESIZE:
        if (HandleVideoResize(is, event.resize.w, event.resize.h) < 0) {
          player->ClosePlayer();
          return;
        }
        break;
      case SDL_VIDEOEXPOSE:
      case kRedrawEvent:
        StoreShared(is->ForceRefresh, 1);
        break;
      case kAllocateEvent:
        AllocatePicture(is);
        break;
      default:
        break;  // keys, mouse and activation belong to the host
    }
  }
}

// Tells the lifecycle that the play thread has ended when it leaves Execute, however it leaves.
class TDoneGuard {
 public:
  explicit TDoneGuard(TLifecycle& lifecycle) : FLifecycle(lifecycle) {}
  ~TDoneGuard() { FLifecycle.PlayThreadEnded(); }
  TDoneGuard(const TDoneGuard&) = delete;
  TDoneGuard& operator=(const TDoneGuard&) = delete;

 private:
  TLifecycle& FLifecycle;
};

bool PlayThreadEnded(TCustomPlayer* player) { return !player->FLifecycle.PlayThreadRunning(); }

}  // namespace

void JoinPlayThread(TCustomPlayer* player) {
  if (std::unique_ptr<rtl::TThread> thread = player->FLifecycle.TakePlayThread()) thread->WaitFor();
}

TPlayThread::TPlayThread(TCustomPlayer* player) : rtl::TThread(false), FPlayer(player) {
  AfterConstruction();
}

TPlayThread::~TPlayThread() { WaitFor(); }

void TPlayThread::Execute() {
  NameThreadForDebugging("player play");
  TCustomPlayer* player = FPlayer;
  TDoneGuard done(player->FLifecycle);
  ReportPlayState(player, psPlay);
  // The first picture of a paused open came before: its psPause follows psPlay.
  if (TPlaybackState* is = player->FState; is && !ReplaceShared(is->PausedOpenReport, 0, 2))
    ReportPlayState(player, psPause);
  // Whatever ends the loop (a std::bad_alloc as well as an rtl::Exception), the playback is
  // closed here: left open, its decoders would wait for ever for a play thread that is gone.
  const auto closeAfter = [player](const char* message) {
    player->Log(llFatal, "PlayThread Exception: %s", message);
    TMutexLock lock(*player->FPlayLock);
    player->ClosePlayer();
  };
  try {
    PlayLoop(player);
  } catch (const std::exception& e) {
    closeAfter(e.what());
  } catch (...) {
    closeAfter("");
  }
  ReportPlayState(player, psStop);
}

void StartPlayerThreads(TCustomPlayer* player) {
  JoinPlayThread(player);
  FreeEventThread(player);
  player->FEventThread =
      std::make_unique<TEventThread>(player, std::move(player->FRetiredEventThreads));
  player->FRetiredEventThreads.clear();
  player->FLifecycle.StartPlayThread([player] { return std::make_unique<TPlayThread>(player); });
  // Until the play loop runs (the phase leaves Starting) or the thread has ended already.
  player->FLifecycle.WaitUntil(
      [](TPlayerPhase phase, bool running) { return phase != phStarting || !running; },
      kStartWaitMs);
}

void WaitForPlayThread(TCustomPlayer* player) {
  const auto waitSlice = [player] {
    return player->FLifecycle.WaitUntil([](TPlayerPhase, bool running) { return !running; },
                                        kStopSliceMs);
  };
  int acquired = 0;
  int graceLeft = -1;  // slices left once the stop wait has closed the player itself
  while (!waitSlice()) {
    if (graceLeft >= 0) {
      if (graceLeft-- == 0) break;  // the play thread is stuck elsewhere; nothing more to do
      continue;
    }
    if (!player->FPlayLock->TryAcquireFor(kStopSliceMs)) continue;
    ++acquired;
    TPlaybackState* is = player->FState;
    const bool reading = is && LoadShared(is->ReadingPacket);
    if (!is || acquired >= kStopCloseAlways || (acquired >= kStopCloseIfReading && reading)) {
      player->ClosePlayer();
      graceLeft = kStopGraceSlices;
    } else {
      PostQuitRequest(is);
    }
    player->FPlayLock->Release();
  }
  if (PlayThreadEnded(player)) JoinPlayThread(player);
}
