// The playback suite's harness: real playback through TROZorada with the distribution's FFmpeg
// and SDL, into a real X11 window (the tests run under Xvfb), with SDL's dummy or disk audio
// driver. It gives every test one component (SDL can be held by one loader at a time, and each
// test runs in its own process), its settings back at their defaults, a recorder of the
// notifications the owner sees, a window whose picture can be grabbed and read back as a frame
// code (TestWindow.h), clips made with kvx-mkclip, a slow pipe, and the process's thread count.
//
// Everything runs on the test's (main) thread; notifications arrive through the main thread's
// queue, which the waits below service.
#pragma once

#include <cstdint>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "player/ROZorada.h"
#include "tests/common/SlowPipe.h"
#include "tests/playback/TestWindow.h"

namespace playback {

// The suite's component with its libraries loaded; its settings and handlers are reset before
// every test (audio through SDL's dummy driver).
TROZorada& Player();
// Stops the suite's component when it plays into window: a test window is not closed under a
// playing player (a closed window's id can be handed to another test's connection, whose window
// would then receive this player's pictures).
void StopPlayingInto(uintptr_t window);

// A clip of the standard set, or one made by kvx-mkclip with options (once per name).
std::string MediaFile(const std::string& name);
std::string MakeClip(const std::string& name, const std::string& options);
// A file in the test's scratch folder (not created).
std::string ScratchFile(const std::string& name);

// Waits until done answers true or timeoutMs passed, servicing the main thread's queue. Answers
// done().
bool WaitUntil(const std::function<bool()>& done, int timeoutMs);
// Services the main thread's queue for ms milliseconds.
void ServiceFor(int ms);

// What the owner of the component sees: every notification in order, recorded under a lock.
class TRecorder {
 public:
  // Installs the handlers on the component.
  explicit TRecorder(TCustomPlayer& player);
  ~TRecorder();

  std::vector<TPlayState> States() const;
  std::vector<int64_t> Positions() const;
  int Count(TPlayState state) const;
  int OpenFailures() const;
  int FileOpens() const;
  int64_t FileOpenDuration() const;
  int64_t LastPosition() const;
  // Waits (servicing the main thread) until state has been seen count times.
  bool WaitForState(TPlayState state, int timeoutMs, int count = 1);
  bool WaitForPosition(int64_t atLeast, int timeoutMs);

 private:
  TCustomPlayer& FPlayer;
  mutable std::mutex FLock;
  std::vector<TPlayState> FStates;
  std::vector<int64_t> FPositions;
  int FOpenFailures = 0;
  int FFileOpens = 0;
  int64_t FDuration = -1;
};

// The process's log lines (the player's and FFmpeg's) while it exists, with their levels,
// recorded under a lock from whichever thread delivers them.
class TLogRecorder {
 public:
  TLogRecorder();
  ~TLogRecorder();
  // Whether a line at level atMost or more severe holds text.
  bool Contains(const std::string& text, TLogLevel atMost = llDebug) const;
  std::string All() const;

 private:
  mutable std::mutex FLock;
  std::vector<std::pair<TLogLevel, std::string>> FLines;
};

// A slowly fed named pipe (tests/common/SlowPipe.h), made in the scratch folder.
using kvxtest::TSlowPipe;
std::unique_ptr<TSlowPipe> MakeSlowPipe(const std::string& source, int bytesPerSecond,
                                        long stallAfter = -1);

// Threads of this process now (the kernel's task list).
int ThreadCount();
// Their names, for a failure message.
std::string ThreadNames();

}  // namespace playback
