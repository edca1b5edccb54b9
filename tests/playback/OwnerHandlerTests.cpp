// The owner's handlers as a host writes them: one that opens the next file (a host playing a
// list does it from the end, the stop, a position or a failed open), and handlers that throw;
// each table once with delivery on the main thread and once on the thread that raises the
// notification.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/playback/PlaybackHarness.h"

using namespace playback;

namespace {

constexpr int kPlayTimeoutMs = 20000;  // generous: sanitizer builds run several times slower
constexpr int64_t kReopenPosition = 100000;

std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

std::string FirstClip() { return MakeClip("handler-first.mp4", "--duration 0.5 --audio aac"); }
std::string SecondClip() { return MakeClip("handler-second.mp4", "--duration 0.3 --audio aac"); }

// What the handlers saw, shared with them by value: a handler copy may still run on its way to
// the main thread after the test's locals are gone.
struct TSeen {
  std::mutex Lock;
  std::vector<TPlayState> States;
  int FileOpens = 0;
  int Positions = 0;
  int OpenFailures = 0;
  // The handler's open of the second file: where it came in the states, and its outcome.
  int ReopenedAt = -1;
  bool ReopenResult = false;
  std::string ReopenFailure;

  void AddState(TPlayState state) {
    std::lock_guard<std::mutex> guard(Lock);
    States.push_back(state);
  }
  std::vector<TPlayState> StatesAfterReopen() {
    std::lock_guard<std::mutex> guard(Lock);
    if (ReopenedAt < 0) return {};
    return std::vector<TPlayState>(States.begin() + ReopenedAt, States.end());
  }
  int Count(const std::vector<TPlayState>& states, TPlayState state) {
    return static_cast<int>(std::count(states.begin(), states.end(), state));
  }
};

// Clears the handlers and stops the player when a test ends, whatever it left behind.
class THandlerTest {
 public:
  THandlerTest() : Seen(std::make_shared<TSeen>()) {}
  ~THandlerTest() {
    Player().Stop(true);
    Player().OnState = nullptr;
    Player().OnPosition = nullptr;
    Player().OnFileOpen = nullptr;
    Player().OnOpenFailed = nullptr;
    Player().OnBeforeFindStreamInfo = nullptr;
    Player().OnAudioHook = nullptr;
    Player().SetAudioHook(false);
    Player().SetTriggerEventInMainThread(true);
    Player().SetDisableDisplay(false);
    ServiceFor(50);
  }
  std::shared_ptr<TSeen> Seen;
};

// --- Opening the next file from a handler.

enum TReopenFrom : int32_t { rfEnd, rfStop, rfPosition, rfOpenFailed };

struct TReopenCase {
  const char* Name;
  TReopenFrom From;
  bool MainThread;  // delivery on the main thread (the default), else on the raising thread
};

// The handler's open returns true (no exception, no hang) and the second file plays to its end.
// The first playback's psStop (when the open stopped it) comes before the second one's psPlay.
// The failed open is an asynchronous one of a missing file.
void CheckReopenFromHandler(const TReopenCase& c) {
  SCOPED_TRACE(c.Name);
  TTestWindow window(320, 240);
  THandlerTest test;
  std::shared_ptr<TSeen> seen = test.Seen;
  const std::wstring second = Wide(SecondClip());
  const uintptr_t windowId = window.Id();
  // Once: opens the second file from the handler it is called in.
  const auto reopen = [seen, second, windowId](TCustomPlayer* sender) {
    {
      std::lock_guard<std::mutex> guard(seen->Lock);
      if (seen->ReopenedAt >= 0) return;
      seen->ReopenedAt = static_cast<int>(seen->States.size());
    }
    bool result = false;
    std::string failure;
    try {
      result = sender->Open(second, windowId, false);
      if (!result) failure = sender->LastError();
    } catch (const std::exception& e) {
      failure = e.what();
    }
    std::lock_guard<std::mutex> guard(seen->Lock);
    seen->ReopenResult = result;
    seen->ReopenFailure = failure;
  };
  Player().SetTriggerEventInMainThread(c.MainThread);
  Player().OnFileOpen = [seen](TCustomPlayer*, int64_t, int, int, int&, int&) {
    std::lock_guard<std::mutex> guard(seen->Lock);
    ++seen->FileOpens;
  };
  Player().OnState = [seen, reopen, c](TCustomPlayer* sender, TPlayState state) {
    seen->AddState(state);
    if ((c.From == rfEnd && state == psEnd) || (c.From == rfStop && state == psStop))
      reopen(sender);
  };
  Player().OnOpenFailed = [seen, reopen, c](TCustomPlayer* sender) {
    if (c.From == rfOpenFailed) reopen(sender);
  };
  Player().OnPosition = [seen, reopen, c](TCustomPlayer* sender, int64_t position) {
    {
      std::lock_guard<std::mutex> guard(seen->Lock);
      ++seen->Positions;
    }
    if (c.From == rfPosition && position >= kReopenPosition) reopen(sender);
  };
  if (c.From == rfOpenFailed)
    ASSERT_TRUE(Player().Open(Wide(ScratchFile("no-such-file.mp4")), window.Id(), false, false));
  else
    ASSERT_TRUE(Player().Open(Wide(FirstClip()), window.Id(), false)) << Player().LastError();
  if (c.From == rfStop) {
    ASSERT_TRUE(WaitUntil(
        [&] {
          std::lock_guard<std::mutex> guard(seen->Lock);
          return seen->Positions > 0;
        },
        kPlayTimeoutMs));
    Player().Stop(false);
  }
  const bool ended =
      WaitUntil([&] { return seen->Count(seen->StatesAfterReopen(), psEnd) > 0; }, kPlayTimeoutMs);
  std::lock_guard<std::mutex> guard(seen->Lock);
  ASSERT_GE(seen->ReopenedAt, 0) << "the handler was not called";
  EXPECT_EQ("", seen->ReopenFailure);
  EXPECT_TRUE(seen->ReopenResult);
  EXPECT_TRUE(ended) << "the second file did not play to its end";
  const bool firstPlayed = c.From != rfOpenFailed;
  EXPECT_EQ(firstPlayed ? 2 : 1, seen->FileOpens);
  const std::vector<TPlayState> after(seen->States.begin() + seen->ReopenedAt, seen->States.end());
  // Stopped by the handler's open, the first playback reports its psStop first.
  const std::vector<TPlayState> expectedStart = c.From == rfEnd || c.From == rfPosition
                                                    ? std::vector<TPlayState>{psStop, psPlay}
                                                    : std::vector<TPlayState>{psPlay};
  ASSERT_GE(after.size(), expectedStart.size()) << ::testing::PrintToString(seen->States);
  EXPECT_EQ(expectedStart,
            std::vector<TPlayState>(after.begin(), after.begin() + expectedStart.size()))
      << ::testing::PrintToString(seen->States);
}

TEST(ReopenFromHandlerTest, TheNextFilePlaysToItsEndWithHandlersOnTheMainThread) {
  const TReopenCase cases[] = {
      {"from the end", rfEnd, true},
      {"from the stop", rfStop, true},
      {"from a position", rfPosition, true},
      {"from a failed open", rfOpenFailed, true},
  };
  for (const TReopenCase& c : cases) CheckReopenFromHandler(c);
}

TEST(ReopenFromHandlerTest, TheNextFilePlaysToItsEndWithHandlersOnTheRaisingThread) {
  const TReopenCase cases[] = {
      {"from the end, event thread", rfEnd, false},
      {"from the stop, event thread", rfStop, false},
      {"from a position, event thread", rfPosition, false},
      {"from a failed open, read thread", rfOpenFailed, false},
  };
  for (const TReopenCase& c : cases) CheckReopenFromHandler(c);
}

// --- Handlers that throw.

enum TThrowing : int32_t {
  thBeforeFindStreamInfo,
  thOpenFailed,
  thFileOpen,
  thAudioHook,
  thPosition,
  thState
};

struct TThrowCase {
  const char* Name;
  TThrowing Handler;
  bool MainThread;
  bool Synchronous;  // the open that calls the handler
  const char* Logged;
};

// The handler's exception is logged with the handler's name and kept as the last error; the
// process lives on, and the player, the throwing handler still assigned, opens the next file and
// plays it to its end (the notifications after the throw still arrive).
void CheckThrowingHandler(const TThrowCase& c) {
  SCOPED_TRACE(c.Name);
  THandlerTest test;
  TLogRecorder log;
  std::shared_ptr<TSeen> seen = test.Seen;
  const TThrowing throwing = c.Handler;
  Player().SetDisableDisplay(true);
  Player().SetTriggerEventInMainThread(c.MainThread);
  Player().OnState = [seen, throwing](TCustomPlayer*, TPlayState state) {
    seen->AddState(state);
    if (throwing == thState) throw std::runtime_error("boom");
  };
  Player().OnPosition = [seen, throwing](TCustomPlayer*, int64_t) {
    {
      std::lock_guard<std::mutex> guard(seen->Lock);
      ++seen->Positions;
    }
    if (throwing == thPosition) throw std::runtime_error("boom");
  };
  Player().OnFileOpen = [seen, throwing](TCustomPlayer*, int64_t, int, int, int&, int&) {
    {
      std::lock_guard<std::mutex> guard(seen->Lock);
      ++seen->FileOpens;
    }
    if (throwing == thFileOpen) throw std::runtime_error("boom");
  };
  Player().OnOpenFailed = [seen, throwing](TCustomPlayer*) {
    {
      std::lock_guard<std::mutex> guard(seen->Lock);
      ++seen->OpenFailures;
    }
    if (throwing == thOpenFailed) throw std::runtime_error("boom");
  };
  if (throwing == thBeforeFindStreamInfo)
    Player().OnBeforeFindStreamInfo = [](TCustomPlayer*, AVFormatContext*) {
      throw std::runtime_error("boom");
    };
  if (throwing == thAudioHook) {
    Player().SetAudioHook(true);
    Player().OnAudioHook = [](TCustomPlayer*, int64_t, uint8_t*, int, int, int) {
      throw std::runtime_error("boom");
    };
  }
  // The open that meets the throwing handler: of a missing file for OnOpenFailed.
  const std::string first =
      throwing == thOpenFailed ? ScratchFile("no-such-file.mp4") : FirstClip();
  Player().Open(Wide(first), 0, false, c.Synchronous);
  EXPECT_TRUE(WaitUntil([&] { return log.Contains(c.Logged, llError); }, kPlayTimeoutMs))
      << log.All();
  EXPECT_TRUE(WaitUntil([&] { return Player().LastError().find(c.Logged) == 0; }, 1000))
      << Player().LastError();
  // The player opens again (once an asynchronous open has got to its end) and plays to the end.
  EXPECT_TRUE(WaitUntil([] { return !Player().Opening(); }, kPlayTimeoutMs));
  {
    std::lock_guard<std::mutex> guard(seen->Lock);
    seen->ReopenedAt = static_cast<int>(seen->States.size());
  }
  ASSERT_TRUE(Player().Open(Wide(SecondClip()), 0, false)) << Player().LastError();
  EXPECT_TRUE(
      WaitUntil([&] { return seen->Count(seen->StatesAfterReopen(), psEnd) > 0; }, kPlayTimeoutMs))
      << ::testing::PrintToString(seen->States);
}

TEST(ThrowingHandlerTest, IsLoggedAndThePlayerPlaysOnWithHandlersOnTheMainThread) {
  const TThrowCase cases[] = {
      {"OnBeforeFindStreamInfo", thBeforeFindStreamInfo, true, true,
       "Error occurs OnBeforeFindStreamInfo: boom"},
      {"OnOpenFailed", thOpenFailed, true, false, "Error occurs OnOpenFailed: boom"},
      {"OnFileOpen, asynchronous open", thFileOpen, true, false, "Error occurs OnFileOpen: boom"},
      {"OnFileOpen, synchronous open", thFileOpen, true, true, "Error occurs OnFileOpen: boom"},
      {"OnState", thState, true, true, "Error occurs OnState: boom"},
  };
  for (const TThrowCase& c : cases) CheckThrowingHandler(c);
}

TEST(ThrowingHandlerTest, IsLoggedAndThePlayerPlaysOnWithHandlersOnTheRaisingThread) {
  const TThrowCase cases[] = {
      {"OnBeforeFindStreamInfo, read thread", thBeforeFindStreamInfo, false, false,
       "Error occurs OnBeforeFindStreamInfo: boom"},
      {"OnOpenFailed, read thread", thOpenFailed, false, true, "Error occurs OnOpenFailed: boom"},
      {"OnFileOpen, read thread", thFileOpen, false, false, "Error occurs OnFileOpen: boom"},
      {"OnAudioHook, SDL's audio thread", thAudioHook, true, true,
       "Error occurs OnAudioHook: boom"},
      {"OnPosition, event thread", thPosition, false, true, "Error occurs OnPosition: boom"},
  };
  for (const TThrowCase& c : cases) CheckThrowingHandler(c);
}

}  // namespace
