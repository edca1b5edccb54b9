// The library loader against the distribution's real libraries: where the libraries come from,
// failed sets leaving nothing behind, the entry-point lists, RequireLoaded, SoundTouch, the log
// callback follow-up, the lock manager and the floating-point environment. Each test runs in its
// own process (gtest_discover_tests), so every test starts with nothing loaded.
#include <gtest/gtest.h>

#include <cfenv>
#include <memory>
#include <thread>
#include <vector>

#include "ffruntime/FFBindings.h"
#include "ffruntime/FFLoad.h"
#include "ffruntime/FFLog.h"
#include "rtl/Exception.h"
#include "rtl/Format.h"
#include "rtl/SysUtils.h"
#include "tests/ffruntime/LoaderTestSupport.h"

using namespace loadertest;

namespace {

// Brackets each test with InitializeFFLoad and FinalizeFFLoad. A test that shuts the loader down
// itself has to initialize it again before it returns, so that TearDown finds a running loader.
class FFLoadTest : public ::testing::Test {
 protected:
  void SetUp() override { InitializeFFLoad(); }
  void TearDown() override { FinalizeFFLoad(); }
};

using TStatesOf = std::vector<TEntryPointState> (*)();
// Holds the functions, not their results, so each walk through the table asks for the binding
// state as it is at that moment, before or after a load.
const TStatesOf kAllStates[] = {ff::avcodec::EntryPointStates,   ff::avdevice::EntryPointStates,
                                ff::avfilter::EntryPointStates,  ff::avformat::EntryPointStates,
                                ff::avutil::EntryPointStates,    ff::swresample::EntryPointStates,
                                ff::swscale::EntryPointStates,   ff::msvcrt::EntryPointStates,
                                ff::soundtouch::EntryPointStates};

// Optional entry points are checked too: after an unload or a failed set no pointer may stay
// behind. EXPECT rather than ASSERT lets one run name every pointer that did.
void ExpectNoEntryPointBound() {
  for (TStatesOf states : kAllStates)
    for (const TEntryPointState& state : states()) EXPECT_FALSE(state.Bound) << state.Name;
}

// The loader's text for a library whose load failed with the system's errorText.
std::string LoadLibraryText(const std::string& path, const std::string& errorText) {
  // The tests get errorText by repeating the failing load themselves and reading the system's
  // message, so the comparison does not depend on the wording of the system's loader.
  return rtl::Format("Load library %s error: %s", path.c_str(), errorText.c_str());
}

}  // namespace

TEST_F(FFLoadTest, LibraryFileNamesFollowThePlatformTable) {
  // The index is the numeric value of TFFLibrary, so the rows must keep the order of that
  // enumeration. The number after ".so." is the major version that the bindings are checked
  // against here.
  const char* expected[kFFLibraryCount] = {
      "libavcodec.so.59",  "libavdevice.so.59", "libavfilter.so.8",
      "libavformat.so.59", "libavutil.so.57",   "libswresample.so.4",
      "libswscale.so.6",   "libc.so.6",         "libSoundTouchDll.so.1"};
  for (int i = 0; i < kFFLibraryCount; ++i)
    EXPECT_EQ(FFLoader()->LibraryFileName(static_cast<TFFLibrary>(i)), expected[i]);
}

// An empty LibraryPath, or a folder without the files, loads the distribution's libraries.
TEST_F(FFLoadTest, PlayerSetFromEmptyOrForeignFolderLoadsDistributionLibraries) {
  // The folder exists but stays empty, so the second pass shows that a file missing there is
  // looked for elsewhere instead of failing the set.
  kvxtest::TScratchFolder emptyFolder{"bind"};
  for (const std::string& path : {std::string(), emptyFolder.Folder()}) {
    FFLoader()->SetLibraryPath(path);
    ASSERT_TRUE(FFLoader()->LoadSet(PlayerLibraries)) << FFLoader()->LastError();
    EXPECT_TRUE(FFLoader()->AllLoaded(PlayerLibraries));
    for (const std::string& file : kFFmpegFiles) {
      // Exactly one mapping means that no second copy of the same library came in from another
      // place. Both paths are resolved before they are compared, because a versioned library name
      // is commonly a link to the real file.
      const std::vector<std::string> mapped = MappedNamed(file);
      ASSERT_EQ(mapped.size(), 1u) << file;
      EXPECT_EQ(RealPath(mapped[0]), RealPath(kDistributionDir + file));
    }
    // Without this the second pass would find the set already loaded and prove nothing about its
    // own path.
    FFLoader()->UnloadSet(PlayerLibraries);
  }
}

TEST_F(FFLoadTest, MandatoryEntryPointsBoundOptionalOnesEmptyAndAllEmptiedOnUnload) {
  // All nine libraries are needed here, because the loop below walks the tables of all nine and
  // expects their mandatory entries to be bound.
  ASSERT_TRUE(FFLoader()->LoadSet(AllLibraries)) << FFLoader()->LastError();
  int optional = 0;
  for (TStatesOf states : kAllStates)
    for (const TEntryPointState& state : states()) {
      if (state.Optional) {
        ++optional;
        EXPECT_FALSE(state.Bound) << state.Name << " is not exported by this generation";
      } else {
        EXPECT_TRUE(state.Bound) << state.Name;
      }
    }
  // Pins the number of optional entries over all tables. Otherwise a mandatory function wrongly
  // marked optional and left unbound would pass the branch above unnoticed.
  EXPECT_EQ(optional, 3);
  // Looks at a pointer itself, where the loop relied on what the tables report.
  EXPECT_EQ(ff::avformat_network_init != nullptr, true);
  // One call has to empty every pointer of every table, the optional ones included.
  FFLoader()->UnloadSet(AllLibraries);
  ExpectNoEntryPointBound();
}

TEST_F(FFLoadTest, FolderOfCopiesLoadsThoseCopiesAndTheirSiblings) {
  // Declared before the folder and therefore destroyed after it, since locals go in reverse order.
  TLeakCheckPause pause;
  kvxtest::TScratchFolder folder{"bind"};
  for (const std::string& file : kFFmpegFiles) CopyLibrary(file, folder.Folder());
  // This library is not in kFFmpegFiles, yet it must be mapped from the folder as well: it comes
  // in as a dependency of the others, which must not fetch it from the distribution while a copy
  // lies beside them.
  CopyLibrary(kSiblingOutsideSet, folder.Folder());
  // Kept to show that loading from a folder leaves the process's current directory as it was.
  const std::string currentDir = rtl::GetCurrentDir();
  FFLoader()->SetLibraryPath(folder.Folder());

  ASSERT_TRUE(FFLoader()->LoadSet(PlayerLibraries)) << FFLoader()->LastError();
  std::vector<std::string> expected = kFFmpegFiles;
  expected.push_back(kSiblingOutsideSet);
  // Comparing with a one-element list checks two things at once: the copy in the folder is mapped,
  // and no second one from the distribution is. File names are appended directly, so Folder() has
  // to end with a separator.
  for (const std::string& file : expected)
    EXPECT_EQ(MappedNamed(file), std::vector<std::string>{folder.Folder() + file});
  EXPECT_EQ(rtl::GetCurrentDir(), currentDir);
  // The C library is a system library: never taken from the folder.
  EXPECT_EQ(RealPath(rtl::ModuleFileName(FFLoader()->Handle(libMSVCRT))),
            RealPath(kDistributionDir + "libc.so.6"));

  // The folder entered PATH once, and a second load does not add it again.
  const std::string path = rtl::GetEnv("PATH");
  // The copy of PATH was taken after the first load, so it already holds the folder. The exact
  // comparison after the reload then fails if the folder is added twice, and also if it is
  // dropped.
  EXPECT_NE(path.find(folder.Folder()), std::string::npos);
  FFLoader()->UnloadSet(PlayerLibraries);
  ASSERT_TRUE(FFLoader()->LoadSet(PlayerLibraries));
  EXPECT_EQ(rtl::GetEnv("PATH"), path);
}

// A damaged library in the folder fails the set with the loader's text and leaves none of the
// set loaded; the failure may come from loading a file or from binding its entry points.
TEST_F(FFLoadTest, BrokenLibraryFailsTheSetAndLeavesNothingLoaded) {
  // One kind of damage. Break spoils the copied files before the load, and Expected works out the
  // message afterwards by provoking the same system error. The lambdas capture nothing, which is
  // what lets them convert to these plain function pointers.
  struct TCase {
    const char* Name;
    void (*Break)(const std::string& folder);
    std::string (*Expected)(const std::string& folder);
  };
  const TCase cases[] = {
      {"truncated libswscale, a sibling of libavfilter that libavdevice needs",
       [](const std::string& folder) {
         const std::string file = folder + "libswscale.so.6";
         // Keeps the first quarter of the file, so a file of 400,000 bytes ends after 100,000: the
         // beginning is still that of a library, but most of the content is gone.
         std::filesystem::resize_file(file, std::filesystem::file_size(file) / 4);
       },
       [](const std::string& folder) {
         // The damaged file is loaded directly to get the system's text, while the message names
         // libavdevice. The loader asked for that library and met the broken one only as its
         // dependency.
         EXPECT_EQ(rtl::LoadLibrary(folder + "libswscale.so.6"), nullptr);
         return LoadLibraryText(folder + "libavdevice.so.59", rtl::LastLibraryError());
       }},
      {"text file as libavcodec",
       [](const std::string& folder) { WriteFile(folder + "libavcodec.so.59", "not a library\n"); },
       [](const std::string& folder) {
         // The text of a failed load has to be read before another library call can replace it, so
         // the attempt comes directly before the message is built.
         EXPECT_EQ(rtl::LoadLibrary(folder + "libavcodec.so.59"), nullptr);
         return LoadLibraryText(folder + "libavcodec.so.59", rtl::LastLibraryError());
       }},
      {"libswresample under libswscale's name",
       [](const std::string& folder) {
         // The old file goes first because copy_file, called without options, fails when the
         // target exists.
         std::filesystem::remove(folder + "libswscale.so.6");
         std::filesystem::copy_file(folder + "libswresample.so.4", folder + "libswscale.so.6");
       },
       [](const std::string& folder) {
         // This file is a valid library and loads; only the lookup of sws_freeContext fails. It
         // therefore covers the path where the set breaks down while binding, and its message
         // names function and file without the folder.
         rtl::HMODULE handle = rtl::LoadLibrary(folder + "libswscale.so.6");
         EXPECT_EQ(rtl::GetProcAddress(handle, "sws_freeContext"), nullptr);
         const std::string text =
             rtl::Format("Load function sws_freeContext@libswscale.so.6 error: %s",
                         rtl::LastLibraryError().c_str());
         // Freed only after the text is built, so that the failed lookup is still the latest
         // library error when it is read, and freed at all so that the copy does not stay mapped.
         rtl::FreeLibrary(handle);
         return text;
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TLeakCheckPause pause;
    // A new folder for each case keeps the damage of one from reaching the next.
    kvxtest::TScratchFolder folder{"bind"};
    for (const std::string& file : kFFmpegFiles) CopyLibrary(file, folder.Folder());
    CopyLibrary(kSiblingOutsideSet, folder.Folder());
    // Must follow the copying, since each Break changes or replaces files that are already in the
    // folder.
    c.Break(folder.Folder());
    FFLoader()->SetLibraryPath(folder.Folder());
    // A member loaded before the call goes too: a failed set leaves none of its members.
    ASSERT_TRUE(FFLoader()->Load(libAVUtil)) << FFLoader()->LastError();

    EXPECT_FALSE(FFLoader()->LoadSet(PlayerLibraries));
    // Saved at once, because the checks below call the loader again and Expected makes library
    // calls of its own.
    const std::string lastError = FFLoader()->LastError();
    for (int i = 0; i < kFFLibraryCount; ++i) {
      EXPECT_FALSE(FFLoader()->IsLoaded(static_cast<TFFLibrary>(i)));
      EXPECT_EQ(FFLoader()->Handle(static_cast<TFFLibrary>(i)), nullptr);
    }
    // The handles show only the loader's own view. The list of mapped files shows the process's
    // view, and would reveal a library that the loader forgot without releasing.
    for (const std::string& file : kFFmpegFiles) EXPECT_TRUE(MappedNamed(file).empty()) << file;
    ExpectNoEntryPointBound();
    // Comes last on purpose: Expected loads files from the same folder, which could disturb the
    // mapping checks above.
    EXPECT_EQ(lastError, c.Expected(folder.Folder()));
  }
}

TEST_F(FFLoadTest, RequireLoadedNamesTheFirstMissingLibrary) {
  struct TCase {
    TFFLibraries Loaded;
    const char* Message;  // nullptr: nothing missing
  };
  // In the second row avcodec and avformat are present, so avutil is named first, although the
  // third row shows that the C library is required too. The message uses the short name, which for
  // the C library is just "c".
  const TCase cases[] = {
      {TFFLibraries{}, "Library avcodec not loaded."},
      {TFFLibraries{libAVCodec, libAVFormat}, "Library avutil not loaded."},
      {TFFLibraries{libAVCodec, libAVFormat, libAVUtil, libSwResample, libSwScale},
       "Library c not loaded."},
      {DecoderLibraries, nullptr},
  };
  for (const TCase& c : cases) {
    // Starts each row with nothing loaded, so a library from the previous row cannot hide a
    // missing one. In the first round there is nothing to unload, and the call has to cope with
    // that.
    FFLoader()->UnloadSet(AllLibraries);
    // LoadSet refuses an empty set with an assertion, as checked after the loop, so the row
    // without libraries must not call it.
    if (!c.Loaded.Empty()) {
      ASSERT_TRUE(FFLoader()->LoadSet(c.Loaded)) << FFLoader()->LastError();
    }
    if (c.Message) {
      EXPECT_FALSE(FFLoader()->AllLoaded(DecoderLibraries));
      try {
        FFLoader()->RequireLoaded(DecoderLibraries);
        // Reached only when RequireLoaded returns normally; without this line a missing exception
        // would let the row pass.
        ADD_FAILURE() << "no exception for " << c.Message;
      } catch (const rtl::Exception& e) {
        EXPECT_EQ(e.Message(), c.Message);
      }
    } else {
      EXPECT_TRUE(FFLoader()->AllLoaded(DecoderLibraries));
      EXPECT_NO_THROW(FFLoader()->RequireLoaded(DecoderLibraries));
    }
  }
  // An empty set is a caller error.
  EXPECT_THROW(FFLoader()->LoadSet(TFFLibraries{}), rtl::EAssertionFailed);
  // The libraries are numbered 0 to 8, so bit 12 belongs to none of them. Such a set is refused
  // with an assertion instead of being answered with true or false.
  EXPECT_THROW(FFLoader()->AllLoaded(TFFLibraries::FromBits(1u << 12)), rtl::EAssertionFailed);
}

// The player loads SoundTouch on its own after its set, ignoring the result: a SoundTouch that
// cannot be loaded fails alone, with its text, and leaves the set loaded.
TEST_F(FFLoadTest, SoundTouchThatCannotBeLoadedLeavesTheFFmpegLibrariesLoaded) {
  TLeakCheckPause pause;
  kvxtest::TScratchFolder folder{"bind"};
  // Asked from the loader so that the bad file bears exactly the name that Load will look for.
  const std::string soundTouch = FFLoader()->LibraryFileName(libSoundTouch);
  WriteFile(folder.Folder() + soundTouch, "not a library\n");
  FFLoader()->SetLibraryPath(folder.Folder());
  // The folder holds no FFmpeg file, so the set comes from the distribution. SoundTouch is
  // different: its file is there but unusable, and the loader reports it instead of turning to the
  // distribution's copy.
  ASSERT_TRUE(FFLoader()->LoadSet(PlayerLibraries)) << FFLoader()->LastError();

  EXPECT_FALSE(FFLoader()->Load(libSoundTouch));
  // Repeats the failing load only to make LastLibraryError return the system's text for this file.
  EXPECT_EQ(rtl::LoadLibrary(folder.Folder() + soundTouch), nullptr);
  EXPECT_EQ(FFLoader()->LastError(),
            LoadLibraryText(folder.Folder() + soundTouch, rtl::LastLibraryError()));
  EXPECT_FALSE(FFLoader()->IsLoaded(libSoundTouch));
  for (const TEntryPointState& state : ff::soundtouch::EntryPointStates())
    EXPECT_FALSE(state.Bound) << state.Name;
  EXPECT_TRUE(FFLoader()->AllLoaded(PlayerLibraries));
  // Reads a bound pointer directly: the failed load must not have emptied the tables of the other
  // libraries.
  EXPECT_NE(ff::av_frame_alloc, nullptr);
}

TEST_F(FFLoadTest, SoundTouchCInterfaceChangesTempo) {
  ASSERT_TRUE(FFLoader()->Load(libSoundTouch)) << FFLoader()->LastError();
  ASSERT_NE(ff::soundtouch_getVersionString(), nullptr);
  EXPECT_STRNE(ff::soundtouch_getVersionString(), "");
  HANDLE instance = ff::soundtouch_createInstance();
  ASSERT_NE(instance, nullptr);
  constexpr int Channels = 2;
  constexpr int Frames = 44100;
  // Channels, rate and tempo are set before any samples go in, so the whole input is processed
  // with them.
  ff::soundtouch_setChannels(instance, Channels);
  ff::soundtouch_setSampleRate(instance, 44100);
  ff::soundtouch_setTempo(instance, 2.0f);
  // The samples are interleaved, so the buffer holds 44100 * 2 = 88200 values, while the
  // SoundTouch calls count frames, each with one value per channel.
  std::vector<short> input(Frames * Channels);
  // A repeating ramp from -1000 to 999. The subtraction happens in size_t and wraps for small
  // values; the cast to short brings them back, so i = 0 gives -1000 and i = 54 gives 998.
  for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<short>((i * 37) % 2000 - 1000);
  ff::soundtouch_putSamples_i16(instance, input.data(), Frames);
  // Pushes out what SoundTouch still holds inside; without it the end of the input would be
  // missing from the count.
  ff::soundtouch_flush(instance);
  std::vector<short> output(Frames * Channels);
  // Samples come out in portions until a call returns 0. Each portion overwrites the last one, as
  // only the number of frames matters.
  int received = 0;
  while (int n = ff::soundtouch_receiveSamples_i16(instance, output.data(), Frames)) received += n;
  ff::soundtouch_destroyInstance(instance);
  // Twice the tempo: about half the frames come out.
  EXPECT_GT(received, Frames * 4 / 10);
  // At double tempo 44100 frames should give about 22050. The limits of 17640 and 26460 leave room
  // for the blocks in which SoundTouch works.
  EXPECT_LT(received, Frames * 6 / 10);
}

// A repeated Load changes nothing but runs the follow-up work again: FFmpeg's lines reach the
// log bridge.
TEST_F(FFLoadTest, RepeatedLoadKeepsTheHandleAndInstallsTheLogCallback) {
  ASSERT_TRUE(FFLoader()->Load(libAVUtil));
  const rtl::HMODULE handle = FFLoader()->Handle(libAVUtil);
  ASSERT_TRUE(FFLoader()->Load(libAVUtil));
  EXPECT_EQ(FFLoader()->Handle(libAVUtil), handle);

  std::vector<std::string> lines;
  // With this off, the handler has run by the time av_log returns, so the lines can be checked
  // right after the call.
  FFLogger()->SetTriggerEventInMainThread(false);
  FFLogger()->SetOnLog([&](TFFBaseComponent*, uint32_t, TLogLevel, const std::string& text) {
    lines.push_back(text);
  });
  ff::av_log(nullptr, AV_LOG_ERROR, "line from FFmpeg\n");
  // The handler refers to a local vector, so it has to be gone before the test returns and
  // TearDown runs.
  FFLogger()->SetOnLog(nullptr);
  // Both loads ran the follow-up work, yet the text may arrive only once.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("line from FFmpeg"), std::string::npos);
}

// Walks one mutex through its life by operation number, 0 create, 1 obtain, 2 release, 3 destroy,
// and then tries the same calls without a mutex. A result of 0 means success and -1 refusal;
// LockNodeCount shows whether a mutex was left over.
TEST_F(FFLoadTest, LockManagerOperationsAndTheirMessages) {
  std::vector<std::pair<TLogLevel, std::string>> lines;
  // Successful operations are logged at debug level, which the logger's usual info level would
  // drop.
  FFLogger()->SetLogLevel(llDebug);
  FFLogger()->SetTriggerEventInMainThread(false);
  FFLogger()->SetOnLog([&](TFFBaseComponent*, uint32_t, TLogLevel level, const std::string& text) {
    lines.emplace_back(level, text);
  });
  // Returns an empty text when nothing was logged, so a missing message fails an expectation
  // instead of reading from an empty vector.
  auto last = [&] { return lines.empty() ? std::string() : lines.back().second; };

  void* handle = nullptr;
  ASSERT_EQ(LockManager(&handle, 0), 0);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(LockNodeCount(), 1);
  EXPECT_NE(last().find("] created."), std::string::npos);
  EXPECT_EQ(lines.back().first, llDebug);
  // The handle already holds a mutex. Creating another over it would lose the first, so the call
  // is refused.
  EXPECT_EQ(LockManager(&handle, 0), -1);
  EXPECT_NE(last().find("already exist."), std::string::npos);
  EXPECT_EQ(lines.back().first, llError);

  ASSERT_EQ(LockManager(&handle, 1), 0);
  EXPECT_NE(last().find("] obtained."), std::string::npos);
  // A kernel mutex: a thread that does not hold it cannot release it.
  int otherResult = 0;
  // Joined at once, so the result and the message are complete before this thread reads them. The
  // mutex is still held here, which is why the release below succeeds.
  std::thread([&] { otherResult = LockManager(&handle, 2); }).join();
  EXPECT_EQ(otherResult, -1);
  EXPECT_NE(last().find("[lock manager] error, could not release mutex ["), std::string::npos);
  EXPECT_EQ(LockManager(&handle, 2), 0);
  EXPECT_NE(last().find("] release."), std::string::npos);
  EXPECT_EQ(LockManager(&handle, 3), 0);
  EXPECT_NE(last().find("] destroyed."), std::string::npos);
  EXPECT_EQ(LockNodeCount(), 0);

  void* bare = nullptr;
  EXPECT_EQ(LockManager(&bare, 1), -1);
  EXPECT_EQ(last(), "[lock manager] error, mutex not available.");
  // An unknown operation is reported by its number even though the handle is null, so this message
  // wins over the one about the missing mutex.
  EXPECT_EQ(LockManager(&bare, 7), -1);
  EXPECT_EQ(last(), "[lock manager] error, invalid mutex operation 7.");
  EXPECT_EQ(LockManager(&bare, 3), -1);
  EXPECT_EQ(last(), "[lock manager] error, mutex not available.");
  EXPECT_EQ(LockNodeCount(), 0);
  // Removed before the shutdown below, because the handler writes to a vector that lives only in
  // this test.
  FFLogger()->SetOnLog(nullptr);

  // During shutdown every call answers 0 and allocates nothing.
  FinalizeFFLoad();
  void* late = nullptr;
  EXPECT_EQ(LockManager(&late, 0), 0);
  EXPECT_EQ(late, nullptr);
  EXPECT_EQ(LockNodeCount(), 0);
  // Ends the shutdown state again, so that TearDown finalizes a loader that is running.
  InitializeFFLoad();
}

// Works without the fixture: the traps must be set before InitializeFFLoad, and the result can be
// seen only after FinalizeFFLoad.
TEST(FFLoadLifecycleTest, FloatingPointTrapsDisabledAtStartAndRestoredAtShutdown) {
  constexpr int kTraps = FE_DIVBYZERO | FE_INVALID;
  feenableexcept(kTraps);
  InitializeFFLoad();
  // No trap is left enabled, so a division by zero or an invalid operation in library code yields
  // infinity or NaN instead of ending the process with a signal.
  EXPECT_EQ(fegetexcept(), 0);
  FFLoader()->SetLibraryPath("/somewhere");
  FinalizeFFLoad();
  // Exactly the two traps from above must come back, not some fixed default.
  EXPECT_EQ(fegetexcept(), kTraps);
  // Clears the traps again so that whatever runs later in this process is not stopped by them.
  fedisableexcept(FE_ALL_EXCEPT);
  EXPECT_TRUE(Finalizing());
  EXPECT_EQ(FFLoader()->LibraryPath(), "");
}
