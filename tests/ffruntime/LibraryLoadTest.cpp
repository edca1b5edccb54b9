// Loading a library from a folder (PATH, current folder, plain-name fallback), the SDL loader's
// ownership rules against the real SDL 1.2, and the utilities beside the binding.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <thread>

#include "ffruntime/LibraryLoad.h"
#include "ffruntime/SDLLoader.h"
#include "ffruntime/Utilities.h"
#include "rtl/Exception.h"
#include "rtl/Format.h"
#include "rtl/SysUtils.h"
#include "rtl/Thread.h"
#include "tests/ffruntime/LoaderTestSupport.h"

using namespace loadertest;

namespace {

// The bare name serves both as the file copied into a scratch folder and, with kDistributionDir in
// front, as the system's own library.
const std::string kAVUtilFile = "libavutil.so.57";

// Every SDL entry point of a loader, in field order.
std::vector<bool> SDLEntryPointsSet(const TSDLLoader& loader) {
  std::vector<bool> set;
// The entry list takes two macros, one for entries given by field name and one for entries that
// carry a second name. Both push a single flag, so the vector has one element per entry and can be
// compared with a vector of kSDLEntryPointCount equal flags.
#define KVX_SDL_IS_SET(name) set.push_back(loader.name != nullptr);
#define KVX_SDL_C_IS_SET(name, cName) KVX_SDL_IS_SET(name)
  KVX_SDL_ENTRIES(KVX_SDL_IS_SET, KVX_SDL_C_IS_SET)
#undef KVX_SDL_IS_SET
#undef KVX_SDL_C_IS_SET
  return set;
}

}  // namespace

// PATH grows by ":" + folder once per folder, not when the folder already occurs in it in any
// letter case (also inside a longer entry); the current folder never changes, also on failure.
TEST(LoadLibraryFromTest, PathExtendedOncePerFolderAndCurrentFolderKept) {
  kvxtest::TScratchFolder folder{"bind"};
  CopyLibrary(kAVUtilFile, folder.Folder());
  // The file exists but is no library, so loading it fails after the folder has been dealt with.
  // That is the failure path on which PATH and the current folder are checked below.
  WriteFile(folder.Folder() + "broken.so", "text");
  const std::string currentDir = rtl::GetCurrentDir();
  struct TCase {
    std::string Path;
    bool Appended;
  };
  const TCase cases[] = {
      {"/bin:/usr/bin", true},
      {"/bin:/x" + rtl::UpperCase(folder.Folder()) + "sub:/usr/bin", false},
      {"", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Path);
    rtl::SetEnv("PATH", c.Path);
    std::string error;
    rtl::HMODULE handle = LoadLibraryFrom(folder.Folder(), kAVUtilFile, error);
    ASSERT_NE(handle, nullptr) << error;
    // With PATH "/bin:/usr/bin" the result is "/bin:/usr/bin:" plus the folder. An empty PATH
    // becomes the folder alone, without a leading colon, because an empty entry would stand for
    // the current folder.
    const std::string expected =
        !c.Appended ? c.Path : (c.Path.empty() ? folder.Folder() : c.Path + ":" + folder.Folder());
    EXPECT_EQ(rtl::GetEnv("PATH"), expected);
    EXPECT_EQ(rtl::GetCurrentDir(), currentDir);
    // This second call uses the same folder after PATH may already have grown, so an unchanged
    // PATH shows both that the folder is not added twice and that a failed load leaves it alone.
    EXPECT_EQ(LoadLibraryFrom(folder.Folder(), "broken.so", error), nullptr);
    EXPECT_NE(error.find("broken.so"), std::string::npos) << error;
    EXPECT_EQ(rtl::GetEnv("PATH"), expected);
    EXPECT_EQ(rtl::GetCurrentDir(), currentDir);
    rtl::FreeLibrary(handle);
  }
}

TEST(LoadLibraryFromTest, FolderWithoutTheFileLoadsThePlainName) {
  kvxtest::TScratchFolder folder{"bind"};
  std::string error;
  // The scratch folder is empty, so the handle can come only from the fallback that loads the bare
  // name through the system's search.
  rtl::HMODULE handle = LoadLibraryFrom(folder.Folder(), kAVUtilFile, error);
  ASSERT_NE(handle, nullptr) << error;
  // Both sides are resolved first, because a versioned library name is commonly a symbolic link
  // and the loader may report either the link or its target.
  EXPECT_EQ(RealPath(rtl::ModuleFileName(handle)), RealPath(kDistributionDir + kAVUtilFile));
  rtl::FreeLibrary(handle);
  // This name is neither in the folder nor known to the system, so the fallback fails too and must
  // leave a text in error.
  EXPECT_EQ(LoadLibraryFrom(folder.Folder(), "libkvx-none.so.1", error), nullptr);
  EXPECT_FALSE(error.empty());
}

// A FIFO in a library's place, asked for or among the siblings, fails the load with its reason
// instead of blocking the loader for ever.
TEST(LoadLibraryFromTest, AFifoInTheFolderFailsTheLoadWithItsReason) {
  kvxtest::TScratchFolder folder{"fifo-library"};
  CopyLibrary("libswscale.so.6", folder.Folder());
  // Opening a FIFO for reading normally waits until a writer appears, and none ever does here. The
  // type of the file therefore has to be found out before anything opens it.
  ASSERT_EQ(mkfifo(folder.File(kAVUtilFile).c_str(), 0600), 0);
  // The first round asks for the FIFO itself. The second asks for a regular libswscale that merely
  // has the FIFO beside it, and the expected text still names the FIFO, not the file asked for.
  for (const std::string& file : {kAVUtilFile, std::string("libswscale.so.6")}) {
    std::string error;
    EXPECT_EQ(LoadLibraryFrom(folder.Folder(), file, error), nullptr) << file;
    EXPECT_EQ(error, folder.File(kAVUtilFile) + ": is a FIFO, not a regular file") << file;
  }
}

TEST(BindProcTest, MissingMandatoryEntryPointRaisesWithProcedureAndFileName) {
  rtl::HMODULE handle = rtl::LoadLibrary(kDistributionDir + kAVUtilFile);
  ASSERT_NE(handle, nullptr);
  void (*variable)() = nullptr;
  // With the flag true, a missing entry point is accepted and the variable stays null. The same
  // call with false must raise.
  BindProc(kDistributionDir + kAVUtilFile, handle, "kvx_no_such_call", true, variable);
  EXPECT_EQ(variable, nullptr);
  try {
    BindProc(kDistributionDir + kAVUtilFile, handle, "kvx_no_such_call", false, variable);
    ADD_FAILURE() << "no exception";
  } catch (const rtl::Exception& e) {
    // Searching backwards from position 0 can match only at the start, so this checks a prefix.
    // The full path was passed in, yet the message carries just the file name; what follows the
    // prefix is the dynamic linker's own text.
    EXPECT_EQ(e.Message().rfind("Load function kvx_no_such_call@libavutil.so.57 error: ", 0), 0u)
        << e.Message();
    EXPECT_NE(e.Message().find("undefined symbol"), std::string::npos) << e.Message();
  }
  rtl::FreeLibrary(handle);
}

// Gives two copies of one SDL library in different folders, so that loaders can hold files of
// equal name but different path. The folders are members and outlive TearDown, while loaders local
// to a test body are destroyed before it, so the finalizer runs after the loaders are gone and
// before the files are deleted.
class SDLLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitializeSDLLoader();
    CopyLibrary(kSDLLibraryName, folderA.Folder());
    CopyLibrary(kSDLLibraryName, folderB.Folder());
  }
  void TearDown() override { FinalizeSDLLoader(); }
  kvxtest::TScratchFolder folderA{"bind"}, folderB{"bind"};
};

TEST_F(SDLLoaderTest, SameFileTwiceIsANoOpAndReportsTheVersion) {
  TSDLLoader loader;
  ASSERT_TRUE(loader.Load(folderA.Folder(), kSDLLibraryName)) << loader.LastError();
  const rtl::HMODULE handle = loader.Handle();
  EXPECT_EQ(loader.LibFile(), folderA.Folder() + kSDLLibraryName);
  EXPECT_EQ(loader.Major(), 1);
  EXPECT_EQ(loader.Minor(), 2);
  // This platform's SDL leaves the environment calls to the C library.
  rtl::SetEnv("KVX_SDL_VALUE", "x");
  ASSERT_NE(loader.SDL_getenv, nullptr);
  EXPECT_STREQ(loader.SDL_getenv("KVX_SDL_VALUE"), "x");
  ASSERT_TRUE(loader.Load(folderA.Folder(), kSDLLibraryName));
  // An unchanged handle, one held file and one mapped file together show that the repeated Load
  // neither reopened the library nor registered it again.
  EXPECT_EQ(loader.Handle(), handle);
  EXPECT_EQ(LoadedSDLFiles().Count(), 1);
  EXPECT_EQ(MappedNamed(kSDLLibraryName),
            std::vector<std::string>{folderA.Folder() + kSDLLibraryName});
}

TEST_F(SDLLoaderTest, SecondLoaderIsRefusedAndKeepsItsOwnLibrary) {
  TSDLLoader first, second;
  ASSERT_TRUE(first.Load(folderA.Folder(), kSDLLibraryName)) << first.LastError();
  // Both loads succeed because the held files are told apart by full path, not by file name.
  ASSERT_TRUE(second.Load(folderB.Folder(), kSDLLibraryName)) << second.LastError();
  // The held list compares without regard to case.
  const std::string upper = rtl::UpperCase(folderA.Folder());
  // The expected answer is the refusal text and not a load error for the upper-cased path, so the
  // held list has to be consulted before the file is opened.
  EXPECT_FALSE(second.Load(upper, kSDLLibraryName));
  EXPECT_EQ(second.LastError(), upper + kSDLLibraryName + " alreay loaded in another instance.");
  // The refusal must come before the loader gives up what it has: second still holds the copy from
  // folderB, and both files stay in the list.
  EXPECT_TRUE(second.IsLoaded());
  EXPECT_EQ(second.LibFile(), folderB.Folder() + kSDLLibraryName);
  EXPECT_EQ(LoadedSDLFiles().Count(), 2);
}

TEST_F(SDLLoaderTest, SwitchingFilesReleasesTheOldOne) {
  TSDLLoader loader;
  ASSERT_TRUE(loader.Load(folderA.Folder(), kSDLLibraryName));
  ASSERT_TRUE(loader.Load(folderB.Folder(), kSDLLibraryName)) << loader.LastError();
  EXPECT_EQ(LoadedSDLFiles().Count(), 1);
  EXPECT_EQ(LoadedSDLFiles().IndexOf(folderB.Folder() + kSDLLibraryName), 0);
  // The list alone would not prove that the old library is gone. The process's memory map does, as
  // it no longer shows the copy from folderA.
  EXPECT_EQ(MappedNamed(kSDLLibraryName),
            std::vector<std::string>{folderB.Folder() + kSDLLibraryName});
}

TEST_F(SDLLoaderTest, UnloadEmptiesEveryEntryPoint) {
  TSDLLoader loader;
  ASSERT_TRUE(loader.Load(folderA.Folder(), kSDLLibraryName));
  // Whole vectors are compared, so a single entry point left unbound here, or left set after
  // Unload, fails the test.
  EXPECT_EQ(SDLEntryPointsSet(loader), std::vector<bool>(kSDLEntryPointCount, true));
  loader.Unload();
  EXPECT_EQ(SDLEntryPointsSet(loader), std::vector<bool>(kSDLEntryPointCount, false));
  EXPECT_FALSE(loader.IsLoaded());
  EXPECT_EQ(loader.Handle(), nullptr);
  EXPECT_EQ(loader.Major(), 0);
  EXPECT_EQ(loader.LibFile(), "");
  EXPECT_EQ(LoadedSDLFiles().Count(), 0);
  EXPECT_TRUE(MappedNamed(kSDLLibraryName).empty());
}

// A file that cannot be loaded and a library without SDL's entry points: the loader's texts,
// and nothing stays held or loaded.
TEST_F(SDLLoaderTest, FailedLoadsGiveTheirTextsAndHoldNothing) {
  TSDLLoader loader;
  // Puts libavutil under SDL's file name. It loads as a library but lacks SDL's entry points, so
  // the failure comes at binding and not at opening.
  std::filesystem::remove(folderB.Folder() + kSDLLibraryName);
  CopyLibrary(kAVUtilFile, folderB.Folder());
  std::filesystem::rename(folderB.Folder() + kAVUtilFile, folderB.Folder() + kSDLLibraryName);
  const std::string missing = "libSDL-kvx-missing.so.0";

  EXPECT_FALSE(loader.Load(folderA.Folder(), missing));
  EXPECT_EQ(loader.LastError().rfind("Load library " + folderA.Folder() + missing + " error: ", 0),
            0u)
      << loader.LastError();
  // Here the library was already open when binding failed, so the loader has to undo the load
  // itself; the checks below find no handle, entry point or held file left.
  EXPECT_FALSE(loader.Load(folderB.Folder(), kSDLLibraryName));
  EXPECT_EQ(loader.LastError().rfind("Load function SDL_Linked_Version@libSDL-1.2.so.0 error: ", 0),
            0u)
      << loader.LastError();
  EXPECT_FALSE(loader.IsLoaded());
  EXPECT_EQ(loader.Handle(), nullptr);
  EXPECT_EQ(SDLEntryPointsSet(loader), std::vector<bool>(kSDLEntryPointCount, false));
  EXPECT_EQ(LoadedSDLFiles().Count(), 0);
}

TEST(UtilitiesTest, SplitAtCases) {
  struct TCase {
    std::wstring Text, Separator;
    bool Remove;
    std::wstring Head, Rest;
  };
  // The split is at the first separator: "a=b=c" gives "a" and "b=c". For "k::v" the separator is
  // found at 1 and is 2 long, so the rest starts at 3 with "v". Without the remove flag the text
  // stays whole. If the separator is missing, the head is the whole text, and removal leaves the
  // rest empty.
  const TCase cases[] = {
      {L"a=b=c", L"=", true, L"a", L"b=c"}, {L"a=b", L"=", false, L"a", L"a=b"},
      {L"abc", L"=", true, L"abc", L""},    {L"abc", L"=", false, L"abc", L"abc"},
      {L"=x", L"=", true, L"", L"x"},       {L"k::v", L"::", true, L"k", L"v"},
  };
  for (const TCase& c : cases) {
    // SplitAt changes its first argument in place, so it works on a copy of the case's text.
    std::wstring text = c.Text, head;
    SplitAt(text, c.Separator, c.Remove, head);
    EXPECT_EQ(head, c.Head);
    EXPECT_EQ(text, c.Rest);
  }
}

TEST(UtilitiesTest, PathFileAndEnvironmentHelpers) {
  EXPECT_EQ(IncludeTrailingBackslashW(L"/a/b"), L"/a/b/");
  EXPECT_EQ(IncludeTrailingBackslashW(L"/a/b/"), L"/a/b/");
  EXPECT_EQ(IncludeTrailingBackslashW(L""), L"/");
  // The colon is an ordinary character in file names here, so the split is at the last slash.
  EXPECT_EQ(ExtractFilePathW(L"/a/b:c.avi"), L"/a/");
  EXPECT_EQ(ExtractFileNameW(L"/a/b:c.avi"), L"b:c.avi");
  kvxtest::TScratchFolder folder{"bind"};
  // The two escaped bytes are one accented letter in UTF-8, so the wide-character helpers must
  // convert the name back to the same bytes to find the file.
  const std::string file = folder.Folder() + "size-\xC3\xA9.bin";
  WriteFile(file, std::string(1234, 'x'));
  EXPECT_EQ(FileSizeW(rtl::Utf8ToWide(file)), 1234);
  EXPECT_TRUE(FileExistsW(rtl::Utf8ToWide(file)));
  EXPECT_FALSE(FileExistsW(rtl::Utf8ToWide(folder.Folder())));
  EXPECT_EQ(FileSizeW(rtl::Utf8ToWide(folder.Folder() + "missing")), -1);
  // A value this long must come back whole; a shorter fixed buffer would cut it.
  rtl::SetEnv("KVX_TEST_VALUE", std::string(5000, 'v'));
  EXPECT_EQ(GetEnvVarW(L"KVX_TEST_VALUE"), std::wstring(5000, L'v'));
  EXPECT_EQ(GetEnvVarW(L"KVX_TEST_NOT_SET"), L"");
}

TEST(UtilitiesTest, CallInMainThreadRunsOnTheMainThread) {
  ASSERT_TRUE(rtl::IsMainThread());
  uint64_t ranOn = 0;
  // Nothing services queued calls at this point, so a call made on the main thread has to run
  // directly, or it would wait for itself.
  CallInMainThread([&] { ranOn = rtl::CurrentThreadID(); });
  EXPECT_EQ(ranOn, rtl::MainThreadID());
  bool done = false;
  std::thread worker([&] {
    CallInMainThread([&] { ranOn = rtl::CurrentThreadID(); });
    done = true;
  });
  // The worker's call is carried out inside CheckSynchronize on this thread. Going straight to
  // join would leave both threads waiting for each other.
  while (!rtl::CheckSynchronize(10) && !done) {
  }
  worker.join();
  EXPECT_EQ(ranOn, rtl::MainThreadID());
}

TEST(UtilitiesTest, ProcessMessagesRunsThePumpOnceAndOnlyOnTheMainThread) {
  ProcessMessages();  // no hook: returns at once
  int pumped = 0;
  rtl::SetPumpHook([&] { ++pumped; });
  ProcessMessages();
  EXPECT_EQ(pumped, 1);
  // Off the main thread, ProcessMessage answers false and leaves the hook uncalled, so the count
  // stays at 1.
  std::thread([] { EXPECT_FALSE(ProcessMessage()); }).join();
  EXPECT_EQ(pumped, 1);
  // The hook refers to the local counter and must be removed before that goes out of scope.
  rtl::SetPumpHook(nullptr);
}
