// Both players' timed commands, keys and snapshot names: good scripts in time order, malformed
// ones refused with the exact message, the commands a program lacks refused as unknown, the one
// key table and speed range, and the snapshot file's name and PNG.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <filesystem>
#include <cstring>
#include <fstream>
#include <random>

#include "review/KeyBindings.h"
#include "review/PlayScript.h"
#include "review/PngFile.h"
#include "review/SnapshotName.h"
#include "rtl/Bitmap.h"
#include "rtl/Exception.h"

namespace {

// Runs the players' scripting and control helpers without a window: script and clock-time parsing,
// key lookup, speed and volume steps, and snapshot naming and writing. Most tests walk a table and
// stream the input into the failure message, so that a failing row can be found. A TScriptLanguage
// holds the option name that opens each error and the commands a program accepts, and the parser
// gets it with every script. The snapshot tests work on real files in a scratch folder of their
// own.
const TScriptLanguage kEverything = {
    "--at",
    {saPlay, saPause, saSeek, saGoto, saStep, saBack, saSpeed, saSnapshot, saFullScreen, saKey,
     saVolume, saMute, saUnmute, saResize, saOpen, saQuit}};
// The smaller language shows that a command known elsewhere, such as mute, is refused just like an
// unknown word when its program does not list it.
const TScriptLanguage kFew = {"--script", {saPlay, saPause, saSeek, saQuit}};

// Items are sorted by time, and those with equal times keep their written order: quit is written
// first but comes last, while seek stays before speed at second 1.
TEST(PlayScript, ParsesEveryCommandInTimeOrder) {
  // The script also covers loose spacing and empty items: blanks around an item are dropped, the
  // one inside "a b.png" is kept, and the closing ";;" adds no command.
  const std::vector<TScriptCommand> commands = ParsePlayScript(
      " 3:quit; 0.5:pause;1:seek=2.5;1:speed=2 ;0:play;2:fullscreen;2.25:snapshot;"
      "2.5:step;2.5:back;2.75:goto=1.04;2.75:key=Right;2.8:snapshot=a "
      "b.png;2.9:volume=128;2.9:mute;"
      "2.9:unmute;2.95:resize=480x360;2.95:open=/x/y.mp4;;",
      kEverything);
  // Value is 0 for every command without a single number. That includes resize, open and key,
  // whose arguments arrive in Width and Height, File and Key.
  const struct {
    double at;
    TScriptAction action;
    double value;
  } expected[] = {
      {0, saPlay, 0},       {0.5, saPause, 0},     {1, saSeek, 2.5},
      {1, saSpeed, 2},  // written order kept
      {2, saFullScreen, 0}, {2.25, saSnapshot, 0}, {2.5, saStep, 0},
      {2.5, saBack, 0},     {2.75, saGoto, 1.04},  {2.75, saKey, 0},
      {2.8, saSnapshot, 0}, {2.9, saVolume, 128},  {2.9, saMute, 0},
      {2.9, saUnmute, 0},   {2.95, saResize, 0},   {2.95, saOpen, 0},
      {3, saQuit, 0},
  };
  // Must stop the test on a mismatch, because the loop below indexes the expected table by the
  // size of the parsed list.
  ASSERT_EQ(commands.size(), std::size(expected));
  for (size_t i = 0; i < commands.size(); ++i) {
    EXPECT_EQ(commands[i].At, expected[i].at) << i;
    EXPECT_EQ(commands[i].Action, expected[i].action) << i;
    EXPECT_EQ(commands[i].Value, expected[i].value) << i;
  }
  // Text keeps the command as written, without its time. The indexes here and below count in time
  // order, not in script order.
  EXPECT_EQ(commands[2].Text, "seek=2.5");
  EXPECT_EQ(commands[5].File, "");  // the usual name
  EXPECT_EQ(commands[9].Key, "Right");
  EXPECT_EQ(commands[10].File, "a b.png");
  EXPECT_EQ(commands[14].Width, 480);
  EXPECT_EQ(commands[14].Height, 360);
  EXPECT_EQ(commands[15].File, "/x/y.mp4");
  EXPECT_TRUE(ParsePlayScript("", kEverything).empty());
  // One item as --at gives it: the same parse.
  const TScriptCommand one = ParseScriptItem("0.7:goto=12.5", kEverything);
  EXPECT_EQ(one.At, 0.7);
  EXPECT_EQ(one.Action, saGoto);
  EXPECT_EQ(one.Value, 12.5);
}

TEST(PlayScript, RefusesMalformedItemsWithTheExactMessage) {
  // Every refusal ends with the commands of its own language, in the order the language lists
  // them. Adding or moving a command in kFew or kEverything therefore means changing these texts
  // too.
  const std::string few = " (expected T:CMD with CMD one of play, pause, seek=SECONDS, quit)";
  const std::string all =
      " (expected T:CMD with CMD one of play, pause, seek=SECONDS, goto=SECONDS, step, back, "
      "speed=X, "
      "snapshot[=FILE], fullscreen, key=NAME, volume=0..128, mute, unmute, resize=WxH, open=FILE, "
      "quit)";
  // Several rows sit on the edge of a rule. "nan" reads as a number but lies in no range, and
  // 1e300 is finite but past the limit. "0x10" is a size with a width of 0, not a hexadecimal
  // number. In a script of several items the message quotes just the bad one.
  const struct {
    const TScriptLanguage& language;
    const char* script;
    std::string message;
  } cases[] = {
      {kFew, "pause", "--script: \"pause\" has no time" + few},
      {kFew, "x:pause", "--script: \"x:pause\" has no time from 0 to 1e9 seconds" + few},
      {kFew, "-1:pause", "--script: \"-1:pause\" has no time from 0 to 1e9 seconds" + few},
      {kFew, "1e300:pause", "--script: \"1e300:pause\" has no time from 0 to 1e9 seconds" + few},
      {kFew, "1:play;nan:pause", "--script: \"nan:pause\" has no time from 0 to 1e9 seconds" + few},
      {kFew, "1:stop", "--script: \"1:stop\" names no command" + few},
      {kFew, "1:resume", "--script: \"1:resume\" names no command" + few},
      {kFew, "1:mute",
       "--script: \"1:mute\" names no command" + few},  // a command this program lacks
      {kFew, "1:seek", "--script: \"1:seek\" needs a value" + few},
      {kFew, "1:pause=2", "--script: \"1:pause=2\" takes no value" + few},
      {kFew, "1:seek=soon", "--script: \"1:seek=soon\" has no number as its value" + few},
      {kFew, "1:seek=-3", "--script: \"1:seek=-3\" seeks before the start" + few},
      {kFew, "1:seek=1e300",
       "--script: \"1:seek=1e300\" seeks too far (1e9 seconds at most)" + few},
      {kEverything, "1:goto=-0.04", "--at: \"1:goto=-0.04\" seeks before the start" + all},
      {kEverything, "1:step=2", "--at: \"1:step=2\" takes no value" + all},
      {kEverything, "1:goto", "--at: \"1:goto\" needs a value" + all},
      {kEverything, "1:key", "--at: \"1:key\" needs a value" + all},
      {kEverything,
       "1:key=", "--at: \"1:key=\" has no key name (such as Right or Home) as its value" + all},
      {kEverything, "1:key=Page Down",
       "--at: \"1:key=Page Down\" has no key name (such as Right or Home) as its value" + all},
      {kEverything, "1:key=-",
       "--at: \"1:key=-\" has no key name (such as Right or Home) as its value" + all},
      {kEverything, "1:speed=0.1",
       "--at: \"1:speed=0.1\" asks for a speed outside 0.25 to 8" + all},
      {kEverything, "1:speed=9", "--at: \"1:speed=9\" asks for a speed outside 0.25 to 8" + all},
      {kEverything, "1:speed=fast", "--at: \"1:speed=fast\" has no number as its value" + all},
      {kEverything, "1:snapshot=", "--at: \"1:snapshot=\" has no file name as its value" + all},
      {kEverything, "1:open", "--at: \"1:open\" needs a value" + all},
      {kEverything, "1:open=", "--at: \"1:open=\" has no file name as its value" + all},
      {kEverything, "1:volume=200",
       "--at: \"1:volume=200\" has no whole number from 0 to 128 as its value" + all},
      {kEverything, "1:volume=1.5",
       "--at: \"1:volume=1.5\" has no whole number from 0 to 128 as its value" + all},
      {kEverything, "1:resize=10",
       "--at: \"1:resize=10\" has no size WxH with sides from 1 to 16383 as its value" + all},
      {kEverything, "1:resize=0x10",
       "--at: \"1:resize=0x10\" has no size WxH with sides from 1 to 16383 as its value" + all},
  };
  for (const auto& c : cases) {
    // ADD_FAILURE records an accepted script and lets the loop go on to the next row. An exception
    // of another type is not caught here and fails the whole test.
    try {
      ParsePlayScript(c.script, c.language);
      ADD_FAILURE() << c.script << " was accepted";
    } catch (const rtl::Exception& e) {
      EXPECT_EQ(e.Message(), c.message) << c.script;
    }
  }
}

// Fields count from the right as seconds, minutes and hours: 12:31.4 is 12 * 60 + 31.4 = 751.4,
// and 1:02:31 is 3600 + 120 + 31 = 3751. A fraction is allowed in the last field only. Seconds
// after a colon must stay below 60, though a lone number may be larger. Signs, exponents, empty
// fields and a fourth field are refused.
TEST(PlayScript, ClockTimesAsTypedForAJump) {
  const struct {
    const char* text;
    bool valid;
    double seconds;
  } cases[] = {
      {"751.4", true, 751.4},  {"12:31.4", true, 751.4}, {"1:02:31", true, 3751},
      {"0:00.04", true, 0.04}, {"0", true, 0},           {"", false, 0},
      {"12:", false, 0},       {":5", false, 0},         {"1:60", false, 0},
      {"1.5:10", false, 0},    {"1:2:3:4", false, 0},    {"-5", false, 0},
      {"12:3x", false, 0},     {"1e3", false, 0},
  };
  for (const auto& c : cases) {
    double seconds = -1;
    EXPECT_EQ(ParseClockTime(c.text, seconds), c.valid) << c.text;
    // The result is compared for valid text only; the test sets no rule for what seconds holds
    // after a refusal.
    if (c.valid) {
      EXPECT_DOUBLE_EQ(seconds, c.seconds) << c.text;
    }
  }
}

// Keys are looked up by their X keysym names, and case counts: "n" and "s" are bound while "N" and
// "S" are not. Unbound and empty names give kaNone instead of an error. Seconds is signed and
// differs from 0 only for kaSeekBy, so a caller can add it to the position.
TEST(KeyBindings, OneTableForBothWindows) {
  const struct {
    const char* key;
    TKeyAction action;
    int seconds;
  } cases[] = {
      {"space", kaTogglePlay, 0},
      {"Left", kaSeekBy, -5},
      {"Right", kaSeekBy, 5},
      {"Up", kaSeekBy, 60},
      {"Down", kaSeekBy, -60},
      {"bracketleft", kaSlower, 0},
      {"bracketright", kaFaster, 0},
      {"f", kaFullScreen, 0},
      {"s", kaSnapshot, 0},
      {"g", kaGoToTyped, 0},
      {"period", kaStepForward, 0},
      {"comma", kaStepBack, 0},
      {"Home", kaFirst, 0},
      {"End", kaLast, 0},
      {"9", kaVolumeDown, 0},
      {"slash", kaVolumeDown, 0},
      {"KP_Divide", kaVolumeDown, 0},
      {"0", kaVolumeUp, 0},
      {"asterisk", kaVolumeUp, 0},
      {"KP_Multiply", kaVolumeUp, 0},
      {"m", kaToggleMute, 0},
      {"q", kaQuit, 0},
      {"Escape", kaLeaveFullScreen, 0},
      {"braceleft", kaSlowerFine, 0},
      {"braceright", kaFasterFine, 0},
      {"BackSpace", kaNormalSpeed, 0},
      {"n", kaNextFile, 0},
      {"greater", kaNextFile, 0},
      {"p", kaPreviousFile, 0},
      {"less", kaPreviousFile, 0},
      {"x", kaNone, 0},
      {"N", kaNone, 0},
      {"", kaNone, 0},
      {"S", kaNone, 0},
  };
  for (const auto& c : cases) {
    const TKeyBinding binding = KeyBinding(c.key);
    EXPECT_EQ(binding.Action, c.action) << c.key;
    EXPECT_EQ(binding.Seconds, c.seconds) << c.key;
  }
}

// The coarse keys double or halve the speed and the result is then clamped: 6 becomes 12 and is
// cut to 8, and 0.3 becomes 0.15 and is raised to 0.25. A speed already outside the range steps
// the same way, so 16 halves to 8.
TEST(KeyBindings, SpeedKeysStepWithinTheRange) {
  using A = TKeyAction;
  const struct {
    double speed;
    TKeyAction key;
    double next;
  } cases[] = {
      {1, A::kaFaster, 2},
      {1, A::kaSlower, 0.5},
      {4, A::kaFaster, 8},
      {8, A::kaFaster, 8},
      {0.5, A::kaSlower, 0.25},
      {0.25, A::kaSlower, 0.25},
      {6, A::kaFaster, 8},
      {0.3, A::kaSlower, 0.25},
      {16, A::kaSlower, 8},
      // Fine steps: x1.1 and /1.1, kept within 0.25..8 at both ends.
      {1, A::kaFasterFine, 1.1},
      {1.1, A::kaSlowerFine, 1},
      {7.5, A::kaFasterFine, 8},
      {8, A::kaFasterFine, 8},
      {0.26, A::kaSlowerFine, 0.25},
      {0.25, A::kaSlowerFine, 0.25},
      {0.25, A::kaFasterFine, 0.275},
      // BackSpace: 1 from anywhere; other keys leave the speed alone.
      {8, A::kaNormalSpeed, 1},
      {0.25, A::kaNormalSpeed, 1},
      {3, A::kaTogglePlay, 3},
      {3, A::kaLeaveFullScreen, 3},
  };
  // A tolerance is needed because 1.1 has no exact binary form, so a step up and back down need
  // not return the exact starting value.
  for (const auto& c : cases)
    EXPECT_NEAR(SpeedAfterKey(c.speed, c.key), c.next, 1e-12)
        << c.speed << " " << static_cast<int>(c.key);
}

// A step is 5 and the result is held to 0..100, so 97 goes to 100 and 3 goes to 0. The script's
// volume command reaches higher, up to 128.
TEST(KeyBindings, VolumeKeysStepWithinTheScale) {
  const struct {
    int volume;
    bool louder;
    int next;
  } cases[] = {{100, true, 100}, {100, false, 95}, {50, true, 55},
               {3, false, 0},    {0, false, 0},    {97, true, 100}};
  for (const auto& c : cases)
    EXPECT_EQ(SteppedVolume(c.volume, c.louder), c.next) << c.volume << " " << c.louder;
}

// Gives each test an empty folder named after the test, so the tests in this group do not see one
// another's files.
class SnapshotFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    FFolder = std::filesystem::temp_directory_path() /
              ("kvx-review-" +
               std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Clears what an interrupted run may have left. An old clip_00-00-07.png would otherwise
    // change which copy number comes next.
    std::filesystem::remove_all(FFolder);
    std::filesystem::create_directories(FFolder);
  }
  // GoogleTest calls this even after a failed ASSERT has left the test body early, so the folder
  // goes either way.
  void TearDown() override { std::filesystem::remove_all(FFolder); }
  std::string Folder() const { return FFolder.string(); }

  std::filesystem::path FFolder;
};

// The name comes from the picture's exact time cut to its second; a taken name gets _2, _3...
TEST_F(SnapshotFiles, NamedAfterTheMovieAndThePicturesSecondWithCopies) {
  // The time is cut, not rounded: 999999 microseconds is still second 0. A time before the start
  // counts as 0, and 3723960000 is 3723.96 s, or 01-02-03. Hours are not wrapped and may take
  // three digits.
  const struct {
    int64_t microseconds;
    const char* name;
  } cases[] = {
      {0, "clip_00-00-00.png"},          {-40000, "clip_00-00-00.png"},
      {999999, "clip_00-00-00.png"},     {1000000, "clip_00-00-01.png"},
      {3723960000, "clip_01-02-03.png"}, {360000000000, "clip_100-00-00.png"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SnapshotPath(Folder(), "/films/clip.mp4", c.microseconds), Folder() + "/" + c.name)
        << c.microseconds;
  // An empty folder gives the bare name, with no slash that would point at the root.
  EXPECT_EQ(SnapshotPath("", "clip.mkv", 61500000), "clip_00-01-01.png");
  // Each stream is a temporary that closes at the end of its statement, so both files exist before
  // SnapshotPath looks for a free name.
  for (const char* taken : {"clip_00-00-07.png", "clip_00-00-07_2.png"})
    std::ofstream(FFolder / taken) << "x";
  EXPECT_EQ(SnapshotPath(Folder(), "clip.mp4", 7040000), Folder() + "/clip_00-00-07_3.png");
}

TEST_F(SnapshotFiles, PngKeepsThePixels) {
  rtl::TBitmap written;
  written.SetSize(3, 2);
  // The channel ranges do not overlap and each pixel differs from the others, so swapped channels,
  // mirrored columns or flipped rows would all show in the comparison.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      uint8_t* pixel = written.ScanLine(y) + x * rtl::TBitmap::kBytesPerPixel;
      pixel[0] = static_cast<uint8_t>(10 * x);       // blue
      pixel[1] = static_cast<uint8_t>(100 + y);      // green
      pixel[2] = static_cast<uint8_t>(200 + x + y);  // red
      pixel[3] = 255;
    }
  const std::string path = Folder() + "/p.png";
  // The last argument is a list of key and value pairs to go with the picture; this test does not
  // read them back.
  SaveBitmapAsPng(written, path, {{"File", "clip.mp4"}});
  rtl::TBitmap read;
  LoadPngAsBitmap(path, read);
  // The sizes must match before the rows are compared, since memcmp reads three whole pixels from
  // each row.
  ASSERT_EQ(read.Width(), 3);
  ASSERT_EQ(read.Height(), 2);
  for (int y = 0; y < 2; ++y)
    EXPECT_EQ(0,
              std::memcmp(read.ScanLine(y), written.ScanLine(y), 3 * rtl::TBitmap::kBytesPerPixel))
        << y;
  std::ofstream(Folder() + "/not.png") << "not a picture";
  // The bitmap still holds the 3 x 2 picture from the good load. A failed load has to throw and
  // leave it as it was, whether the file is damaged or absent.
  for (const std::string& bad : {Folder() + "/not.png", Folder() + "/missing.png"}) {
    EXPECT_THROW(LoadPngAsBitmap(bad, read), rtl::Exception) << bad;
    EXPECT_EQ(read.Width(), 3) << "the bitmap changed";
  }
}

// A snapshot that cannot be written says why in words a person can act on (a full disk, a file
// size limit), with nothing of libpng's on standard error; the half-written file goes, but a
// path that names a device is never removed.
TEST_F(SnapshotFiles, AFailedWriteSaysWhyAndRemovesOnlyItsOwnFile) {
  rtl::TBitmap picture;
  picture.SetSize(320, 240);
  // The fixed seed gives the same 320 * 240 * 4 = 307200 bytes in every run. Noise hardly
  // compresses, so the PNG passes the 4096 byte limit by a wide margin.
  std::mt19937 noise(1);  // so that the file is far larger than the limit below
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320 * 4; ++x) picture.ScanLine(y)[x] = static_cast<uint8_t>(noise());
  struct {
    const char* Why;
    std::string Path;
    rlim_t SizeLimit;  // RLIM_INFINITY: none
    const char* Reason;
  } cases[] = {
      {"a full disk", Folder() + "/full.png", RLIM_INFINITY,
       "No space left on device (the disk is full: free some space, or save the snapshots "
       "elsewhere)"},
      {"a file size limit", Folder() + "/large.png", 4096,
       "File too large (past the size a file may have here: see ulimit -f, or save elsewhere)"},
  };
  // The full disk is /dev/full under a name of the scratch folder: that name must stay.
  std::filesystem::create_symlink("/dev/full", Folder() + "/full.png");
  // By default this signal ends the process, which would take the whole test program down with it.
  const auto ignored = std::signal(SIGXFSZ, SIG_IGN);  // the write then fails with EFBIG
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Why);
    struct stat before {};
    // stat follows the symbolic link, so the first path counts as a character device. The second
    // path does not exist yet, so stat fails and device is false.
    const bool device = stat(c.Path.c_str(), &before) == 0 && S_ISCHR(before.st_mode);
    ASSERT_EQ(device, std::string(c.Why) == "a full disk");
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit limit = saved;
    // Only the soft limit changes. The hard limit stays as it was, so an unprivileged process can
    // set the saved value again afterwards.
    limit.rlim_cur = c.SizeLimit;
    setrlimit(RLIMIT_FSIZE, &limit);
    testing::internal::CaptureStderr();
    // Stays empty if the save does not throw, so the comparison below also catches a write that
    // wrongly reports success.
    std::string message;
    try {
      SaveBitmapAsPng(picture, c.Path, {});
    } catch (const rtl::Exception& e) {
      message = e.Message();
    }
    const std::string err = testing::internal::GetCapturedStderr();
    // The limit holds for the whole process, so it is put back before the checks and before
    // anything else writes a file.
    setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_EQ(message, "Cannot write \"" + c.Path + "\": " + c.Reason);
    EXPECT_EQ(err, "");
    struct stat after {};
    if (device) {
      // lstat looks at the link itself. stat would follow it and answer for /dev/full instead.
      EXPECT_EQ(lstat(c.Path.c_str(), &after), 0) << "the name of the device was removed";
    } else {
      EXPECT_NE(stat(c.Path.c_str(), &after), 0) << "the half-written file stays";
    }
  }
  // Puts back the earlier handler, since the signal setting outlives this test.
  std::signal(SIGXFSZ, ignored);
}

}  // namespace
