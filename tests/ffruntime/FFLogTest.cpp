// The log bridge, driven through FFmpeg's own av_log and the program's LogMessage: line
// assembly per thread, object prefixes, repeat suppression, levels, the log file and delivery
// to the main thread.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/FileContents.h"
#include "TestLibraries.h"
#include "ffruntime/FFLog.h"
#include "rtl/Exception.h"
#include "rtl/Format.h"
#include "rtl/Thread.h"

namespace {

// One call of the log handler. OnMainThread is taken during the call, since the thread that ran
// the handler cannot be found out later. Sender is only compared and never freed here.
struct TRecordedLine {
  TFFBaseComponent* Sender;
  uint32_t ThreadID;
  TLogLevel Level;
  std::string Message;
  bool OnMainThread;
};

// An FFmpeg object as av_log sees one: its class first, then (for the child) its parent.
struct TTestObject {
  // Has to stay the first member: av_log gets an untyped pointer and reads the AVClass pointer
  // from the very start of the object.
  const AVClass* Class;
  TTestObject* Parent;
};

const char* ParentName(void*) { return "parent"; }
const char* ChildName(void*) { return "child"; }
AVClass MakeClass(const char* name, const char* (*itemName)(void*), int parentOffset) {
  AVClass avc = {};
  avc.class_name = name;
  avc.item_name = itemName;
  avc.version = LIBAVUTIL_VERSION_INT;
  // The distance in bytes from the object's start to its parent pointer. FFmpeg takes 0 as "no
  // parent", so the parent's prefix stands alone, while the child's line begins with both
  // prefixes.
  avc.parent_log_context_offset = parentOffset;
  return avc;
}
const AVClass kParentClass = MakeClass("Parent", ParentName, 0);
const AVClass kChildClass = MakeClass("Child", ChildName, offsetof(TTestObject, Parent));

// The prefix contains the object's address, which changes from run to run, so the expected text is
// built from the same object that was logged.
std::string Prefix(const void* object, const char* name) {
  return rtl::Format("[%s @ %p] ", name, object);
}

using kvxtest::ReadFile;

// "hh:nn:ss zzz [ID] Level: text": the time's digits, then the rest as given.
bool IsFileLine(const std::string& line, const std::string& id, const std::string& text) {
  // A 0 in the shape stands for any digit and every other character for itself: "12:34:56 789 "
  // fits, while "1:34:56" fails at its second character.
  const std::string timeShape = "00:00:00 000 ";
  // The loop reads 13 characters without a further check, so shorter lines have to be turned away
  // first.
  if (line.size() < timeShape.size()) return false;
  for (size_t i = 0; i < timeShape.size(); ++i) {
    bool digit = line[i] >= '0' && line[i] <= '9';
    if (timeShape[i] == '0' ? !digit : line[i] != timeShape[i]) return false;
  }
  return line.substr(timeShape.size()) == "[" + id + "] " + text;
}

// Gives each test its own logger, with a handler that records every delivered line in FLines. Text
// enters either through ff::av_log and the installed callback or through the logger's own methods,
// and the tests then compare what arrived.
class FFLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // ff::av_log and the other FFmpeg functions are called through pointers, which must be bound
    // before the logger installs its callback.
    BindTestLibraries();
    InitializeFFLog();
    FLogger = new TFFLogger(nullptr);
    // The handler then runs on the thread that logged, and no test has to pump the main thread.
    // The one about main-thread delivery turns this on again.
    FLogger->SetTriggerEventInMainThread(false);
    FLogger->SetOnLog([this](TFFBaseComponent* sender, uint32_t threadID, TLogLevel level,
                             const std::string& message) {
      // Lines can arrive from several threads, and adding to the vector may move its storage.
      std::lock_guard<std::mutex> lock(FLock);
      FLines.push_back({sender, threadID, level, message, rtl::IsMainThread()});
    });
    FLogger->InstallCallback();
  }
  void TearDown() override {
    // FFmpeg's threshold and flags are process-wide: leave them as a new logger expects them.
    FLogger->SetLogLevel(llInfo);
    FLogger->SetLogFlags(AV_LOG_SKIP_REPEATED);
    FLogger->ApplyFlags();
    // Comes before the delete, so that FFmpeg has no callback left that leads to a destroyed
    // logger.
    FLogger->UninstallCallback();
    // The fixture created this logger and has to free it, because FinalizeFFLog leaves loggers
    // made by others alone.
    delete FLogger;
    FinalizeFFLog();
  }

  // Copies the texts under the lock, so it may be called while other threads are still logging.
  std::vector<std::string> Messages() {
    std::lock_guard<std::mutex> lock(FLock);
    std::vector<std::string> messages;
    for (const TRecordedLine& line : FLines) messages.push_back(line.Message);
    return messages;
  }

  TFFLogger* FLogger = nullptr;
  std::mutex FLock;
  // Guarded by FLock. Tests read it directly only where no other thread can still be logging, for
  // example after a join.
  std::vector<TRecordedLine> FLines;
};

TEST_F(FFLogTest, PiecesOfOneThreadMakeOneLineWithThePrefixOnlyAtItsStart) {
  TTestObject parent{&kParentClass, nullptr};
  TTestObject child{&kChildClass, &parent};
  ff::av_log(&child, AV_LOG_INFO, "a");
  ff::av_log(&child, AV_LOG_INFO, "b");
  // Only this third call brings the line feed, so the three pieces come out as "abc" with a single
  // pair of prefixes in front.
  ff::av_log(&child, AV_LOG_INFO, "%c\n", 'c');
  ff::av_log(nullptr, AV_LOG_INFO, "no object\n");
  // One call with two line feeds makes two lines. The prefix belongs to the start of the text, so
  // "lines" goes without one.
  ff::av_log(&parent, AV_LOG_INFO, "two\nlines\n");
  EXPECT_EQ(Messages(),
            (std::vector<std::string>{Prefix(&parent, "parent") + Prefix(&child, "child") + "abc",
                                      "no object", Prefix(&parent, "parent") + "two", "lines"}));
  ASSERT_FALSE(FLines.empty());
  EXPECT_EQ(FLines[0].Sender, FLogger);
  EXPECT_EQ(FLines[0].ThreadID, LogThreadID());
  EXPECT_EQ(FLines[0].Level, llInfo);
}

TEST_F(FFLogTest, TwoThreadsWritingHalvesOfLinesAlternatelyKeepTheirOwnLines) {
  // The threads take turns: A's first half, B's first half, A's second half, B's second half.
  std::mutex m;
  std::condition_variable turnChanged;
  int turn = 0;
  // Writer A starts at step 0 and takes steps 0 and 2, B takes 1 and 3. Steps below 2 write the
  // first half without a line feed, so both lines are open at the same time.
  auto writer = [&](int first, const char* name, uint32_t& id) {
    id = LogThreadID();
    for (int step = first; step < 4; step += 2) {
      std::unique_lock<std::mutex> lock(m);
      // The condition is tested under the lock before sleeping, so a notification sent before this
      // thread waits is not lost.
      turnChanged.wait(lock, [&] { return turn == step; });
      if (step < 2)
        ff::av_log(nullptr, AV_LOG_WARNING, "%s first half, ", name);
      else
        ff::av_log(nullptr, AV_LOG_WARNING, "%s second half\n", name);
      ++turn;
      turnChanged.notify_all();
    }
  };
  uint32_t idA = 0, idB = 0;
  std::thread a(writer, 0, "A", std::ref(idA));
  std::thread b(writer, 1, "B", std::ref(idB));
  a.join();
  b.join();
  // Both threads have ended, so FLines needs no lock. A's line is first because its line feed
  // comes at step 2 and B's at step 3.
  ASSERT_EQ(FLines.size(), 2u);
  EXPECT_EQ(FLines[0].Message, "A first half, A second half");
  EXPECT_EQ(FLines[0].ThreadID, idA);
  EXPECT_EQ(FLines[1].Message, "B first half, B second half");
  EXPECT_EQ(FLines[1].ThreadID, idB);
}

TEST_F(FFLogTest, RepeatedLinesAreCountedAndReportedWhenADifferentLineComes) {
  struct TCase {
    int Repeats;
    std::vector<std::string> Expected;
  };
  // Repeats counts the copies after the first line. Four are reported with their number, two only
  // by the plain text once more, and a single one is not reported.
  const TCase cases[] = {
      {4, {"same line", "same line (repeated 4 times)", "new line"}},
      {2, {"same line", "same line", "new line"}},
      {1, {"same line", "new line"}},
  };
  for (const TCase& c : cases) {
    // The last round ended with a different line, so its run of repeats is closed and only the
    // recorded lines need clearing.
    FLines.clear();
    // Runs Repeats + 1 times, since the first call is the line itself: 4 repeats take 5 calls.
    for (int i = 0; i <= c.Repeats; ++i) ff::av_log(nullptr, AV_LOG_INFO, "  same line\t\n");
    ff::av_log(nullptr, AV_LOG_WARNING, "new line\n");
    std::vector<std::string> got = Messages();
    // The first "same line" is the untrimmed line itself.
    ASSERT_FALSE(got.empty());
    // The first line keeps its blanks and tab, while the later report uses the trimmed text. The
    // entry is then replaced so that the rest can be compared with the table in one step.
    EXPECT_EQ(got[0], "  same line\t") << c.Repeats;
    got[0] = "same line";
    EXPECT_EQ(got, c.Expected) << c.Repeats;
    if (c.Repeats > 1) {
      EXPECT_EQ(FLines[1].Level, llWarning);  // the level of the line that ended the run
    }
  }
}

TEST_F(FFLogTest, TextWithoutAFinalLineFeedIsNeverARepetition) {
  ff::av_log(nullptr, AV_LOG_INFO, "part");
  ff::av_log(nullptr, AV_LOG_INFO, "part");
  // Both equal pieces were kept, since neither ended a line, and this line feed closes them as
  // one.
  ff::av_log(nullptr, AV_LOG_INFO, "\n");
  EXPECT_EQ(Messages(), std::vector<std::string>{"partpart"});
}

TEST_F(FFLogTest, RepeatsAreKeptWhenTheSkipFlagIsOff) {
  FLogger->SetLogFlags(0);
  FLogger->ApplyFlags();
  // With the flag on, only the first line would be here by now, because repeats are reported when
  // a different line follows.
  for (int i = 0; i < 3; ++i) ff::av_log(nullptr, AV_LOG_INFO, "again\n");
  EXPECT_EQ(Messages(), (std::vector<std::string>{"again", "again", "again"}));
}

TEST_F(FFLogTest, LevelsAboveTheLoggersLevelAreDropped) {
  // The expectations below depend on this starting level: verbose and debug lie above it, warning
  // and error do not.
  ASSERT_EQ(FLogger->LogLevel(), llInfo);
  ff::av_log(nullptr, AV_LOG_VERBOSE, "ffmpeg verbose\n");
  ff::av_log(nullptr, AV_LOG_WARNING, "ffmpeg warning\n");
  ff::av_log(nullptr, AV_LOG_ERROR, "ffmpeg error\n");
  FLogger->LogMessage(nullptr, llVerbose, "own verbose");
  FLogger->LogMessage(nullptr, llDebug, "own debug");
  FLogger->LogFormat(FLogger, llWarning, "own %s", "warning");
  FLogger->LogMessage(nullptr, llError, "own error");
  EXPECT_EQ(Messages(), (std::vector<std::string>{"ffmpeg warning", "ffmpeg error", "own warning",
                                                  "own error"}));

  // Takes effect at once for FFmpeg's lines and for the program's own, without a call of
  // ApplyFlags.
  FLogger->SetLogLevel(llDebug);
  FLines.clear();
  ff::av_log(nullptr, AV_LOG_VERBOSE, "ffmpeg verbose\n");
  FLogger->LogMessage(nullptr, llDebug, "own debug");
  EXPECT_EQ(Messages(), (std::vector<std::string>{"ffmpeg verbose", "own debug"}));
  EXPECT_EQ(FLines[0].Level, llVerbose);
}

TEST(FFLogLevelTest, LevelsMapToFFmpegsNumbersAndBack) {
  // FFmpeg's levels are 8 apart, and a number in between falls to the lower one: 39 is still info,
  // 40 is verbose. From -8 downwards everything is quiet, and 56 has no level of its own here, so
  // it becomes debug.
  const std::pair<int, TLogLevel> fromAV[] = {
      {-9, llQuiet}, {-8, llQuiet},   {-7, llPanic},   {0, llPanic},    {7, llPanic},
      {8, llFatal},  {15, llFatal},   {16, llError},   {24, llWarning}, {32, llInfo},
      {39, llInfo},  {40, llVerbose}, {47, llVerbose}, {48, llDebug},   {56, llDebug}};
  for (auto [av, level] : fromAV) EXPECT_EQ(FromAVLevel(av), level) << av;
  // Indexed by TLogLevel, so the order must follow that enumeration, with llQuiet at 0.
  const int toAV[] = {AV_LOG_QUIET,   AV_LOG_PANIC, AV_LOG_FATAL,   AV_LOG_ERROR,
                      AV_LOG_WARNING, AV_LOG_INFO,  AV_LOG_VERBOSE, AV_LOG_DEBUG};
  for (int l = llQuiet; l <= llDebug; ++l) {
    EXPECT_EQ(ToAVLevel(static_cast<TLogLevel>(l)), toAV[l]);
    EXPECT_EQ(FromAVLevel(toAV[l]), l);
  }
  EXPECT_STREQ(LogLevelName(llWarning), "Warning");
}

TEST_F(FFLogTest, AnExistingLogFileIsAppendedToNeverTruncated) {
  // The process number keeps test processes that run at the same time from sharing a file.
  std::string path = rtl::Format("%s/fflog-%d.log", ::testing::TempDir().c_str(), getpid());
  { std::ofstream(path, std::ios::binary) << "earlier line\r\n"; }
  // Without a handler the file is the only output, so the check of Silent below can be met by
  // nothing else.
  FLogger->SetOnLog(nullptr);
  FLogger->SetLogFile(path);
  FLogger->SetLogToFile(true);
  ASSERT_FALSE(FLogger->Silent());
  FLogger->LogMessage(nullptr, llWarning, "own line");
  ff::av_log(nullptr, AV_LOG_ERROR, "ffmpeg line\n");
  FLogger->SetLogToFile(false);  // closes the file
  FLogger->SetLogToFile(true);
  FLogger->LogMessage(nullptr, llInfo, "after reopening");
  FLogger->SetLogToFile(false);

  // The file shows the thread as eight upper-case hexadecimal digits. All three lines were written
  // by this thread, so one value serves for all.
  std::string id = rtl::Format("%.8X", LogThreadID());
  std::string text = ReadFile(path);
  const std::string lines[] = {"Warning: own line", "Error: ffmpeg line", "Info: after reopening"};
  // The earlier content must still stand at the start, byte for byte.
  std::string rest = "earlier line\r\n";
  ASSERT_EQ(text.substr(0, rest.size()), rest) << text;
  size_t at = rest.size();
  for (const std::string& line : lines) {
    // Steps through the file by its CR LF pairs. The first search starts at byte 14, behind the
    // old line, and each round moves past the two end bytes.
    size_t end = text.find("\r\n", at);
    ASSERT_NE(end, std::string::npos) << text;
    EXPECT_TRUE(IsFileLine(text.substr(at, end - at), id, line)) << text.substr(at, end - at);
    at = end + 2;
  }
  // Nothing may follow the third line, not even an empty one.
  EXPECT_EQ(at, text.size()) << text;
  std::remove(path.c_str());
}

TEST_F(FFLogTest, OutputsDecideWhetherTheLoggerIsSilent) {
  FLogger->SetOnLog(nullptr);
  FLogger->SetLogToFile(true);  // no file name: still no output
  EXPECT_TRUE(FLogger->Silent());
  FLogger->LogMessage(nullptr, llError, "dropped");
  FLogger->SetLogToFile(false);
  // Having a handler is what counts as an output, even when it does nothing with the line.
  FLogger->SetOnLog([](TFFBaseComponent*, uint32_t, TLogLevel, const std::string&) {});
  EXPECT_FALSE(FLogger->Silent());
  // The handler is still set, but an inactive logger counts as silent all the same.
  FLogger->SetActive(false);
  EXPECT_TRUE(FLogger->Silent());
}

// A message beyond the 2,048-byte line buffer arrives whole, also behind an object prefix; a
// zero byte that the arguments put into a message ends its text there, short or long.
TEST_F(FFLogTest, LongMessagesArriveWholeAndAZeroEndsAMessage) {
  TTestObject parent{&kParentClass, nullptr};
  // More than twice the buffer size named above, so the text cannot fit even without a prefix.
  std::string longText(5000, 'x');
  ff::av_log(nullptr, AV_LOG_INFO, "%s\n", longText.c_str());
  ff::av_log(&parent, AV_LOG_INFO, "%s\n", longText.c_str());
  // The zero cuts off " dropped" and the line feed behind it, so the line stays open at "short"
  // until the next call completes it as "short end".
  ff::av_log(nullptr, AV_LOG_INFO, "short%c dropped\n", '\0');
  ff::av_log(nullptr, AV_LOG_INFO, " end\n");
  ff::av_log(nullptr, AV_LOG_INFO, "%s%c dropped\n", longText.c_str(), '\0');
  // The long text lost its line feed to the zero in the same way and needs this one to be
  // delivered.
  ff::av_log(nullptr, AV_LOG_INFO, "\n");
  EXPECT_EQ(Messages(), (std::vector<std::string>{longText, Prefix(&parent, "parent") + longText,
                                                  "short end", longText}));
}

// A file name with a line feed or a terminal sequence makes one line, its controls escaped.
TEST_F(FFLogTest, ControlCharactersInALineAreEscaped) {
  // LogFormat's text counts as one line, so its inner line feed is written as the two characters
  // \n. In text from av_log a line feed ends the line instead, as the last one in the next call
  // does.
  FLogger->LogFormat(nullptr, llError, "%s: error while seeking",
                     "/v/a\nFORGED [ERROR] b\r\x1b[2J.mp4");
  // A tab passes unchanged, while the delete character and the control code 1 become \x7F and
  // \x01.
  ff::av_log(nullptr, AV_LOG_INFO, "tab\tstays\x7f\x01\n");
  EXPECT_EQ(Messages(),
            (std::vector<std::string>{"/v/a\\nFORGED [ERROR] b\\r\\x1B[2J.mp4: error while seeking",
                                      "tab\tstays\\x7F\\x01"}));
}

TEST_F(FFLogTest, AnExceptionOfTheHandlerReachesTheCallerAndLoggingGoesOn) {
  // Keeps the fixture's recording handler so that it can be put back after the failing one.
  auto recorder = FLogger->OnLog();
  FLogger->SetOnLog([](TFFBaseComponent*, uint32_t, TLogLevel, const std::string& message) {
    throw rtl::Exception("handler failed on " + message);
  });
  EXPECT_THROW(FLogger->LogMessage(nullptr, llError, "first"), rtl::Exception);
  ff::av_log(nullptr, AV_LOG_ERROR, "ffmpeg line\n");  // swallowed inside FFmpeg's call
  FLogger->SetOnLog(recorder);
  FLogger->LogMessage(nullptr, llError, "second");
  // The handler threw for the first two messages, so neither was recorded. That the third arrives
  // shows that no lock or half-finished line was left behind.
  EXPECT_EQ(Messages(), std::vector<std::string>{"second"});
}

TEST_F(FFLogTest, MainThreadMayLogWhileAWorkersLineWaitsForIt) {
  ASSERT_TRUE(rtl::IsMainThread());
  // From here on the handler runs on the main thread, and the worker's lines wait until
  // CheckSynchronize is called there.
  FLogger->SetTriggerEventInMainThread(true);
  std::atomic<bool> posting{false};
  std::thread worker([&] {
    posting = true;
    ff::av_log(nullptr, AV_LOG_WARNING, "from worker (ffmpeg)\n");
    FLogger->LogMessage(nullptr, llWarning, "from worker (own)");
  });
  while (!posting) std::this_thread::yield();
  // Makes it likely, not certain, that the worker is already waiting. The checks below hold either
  // way, since they compare order only within each thread.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let the worker's line wait
  // Must get through while the worker's line is pending: a logger that kept a lock during the wait
  // would hang here.
  FLogger->LogMessage(nullptr, llWarning, "from main (own)");
  ff::av_log(nullptr, AV_LOG_WARNING, "from main (ffmpeg)\n");
  while (Messages().size() < 4) rtl::CheckSynchronize(10);
  // Joined only after all four lines have arrived. Joining earlier would hang, with this thread
  // waiting for the worker and the worker waiting for it to deliver.
  worker.join();
  std::vector<std::string> got = Messages();
  // The worker's two lines keep their order, and so do main's.
  auto at = [&](const std::string& s) {
    // A text that is missing gets the position behind the last line.
    return std::find(got.begin(), got.end(), s) - got.begin();
  };
  EXPECT_LT(at("from worker (ffmpeg)"), at("from worker (own)"));
  EXPECT_LT(at("from main (own)"), at("from main (ffmpeg)"));
  for (const TRecordedLine& line : FLines) EXPECT_TRUE(line.OnMainThread) << line.Message;
}

TEST(FFLoggerInstanceTest, OneLoggerPerProcessAndAUserLoggerReplacesTheAutoCreatedOne) {
  // Does without the fixture, which would already have made a logger of its own and left no
  // automatic one to look at.
  InitializeFFLog();
  TFFLogger* automatic = FFLogger();
  EXPECT_TRUE(automatic->AutoCreated());
  EXPECT_TRUE(automatic->Silent());
  EXPECT_EQ(automatic->LogLevel(), llInfo);
  EXPECT_EQ(automatic->Version(), "5.8");
  EXPECT_EQ(automatic->IoTimeout(), 30000);

  TFFBaseComponent owner;
  // The new logger takes the place of the automatic one, so the pointer named automatic is not
  // used after this. The owner frees the logger, so the test must not delete it.
  auto* user = new TFFLogger(&owner);
  EXPECT_EQ(FFLogger(), user);
  EXPECT_FALSE(user->AutoCreated());
  try {
    // The constructor throws, so no second object comes into being, and FFLogger must still return
    // the first one afterwards.
    TFFLogger second;
    ADD_FAILURE() << "a second logger was created";
  } catch (const rtl::EAssertionFailed& e) {
    EXPECT_NE(e.Message().find("Allow creating only one instance of TFFLogger."),
              std::string::npos);
  }
  EXPECT_EQ(FFLogger(), user);
  FinalizeFFLog();  // a user-created logger belongs to its owner
  EXPECT_EQ(FFLogger(), user);
}  // the owner frees the logger

}  // namespace
