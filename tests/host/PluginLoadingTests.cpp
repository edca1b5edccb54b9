// Loading a plug-in folder: which modules are kept, why the others are skipped, what a failed
// Initialize leaves behind, event delivery to a loaded plug-in, and the unloading at the end.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "tests/common/FileContents.h"
#include "TestFolder.h"
#include "host/HostSession.h"
#include "rtl/Exception.h"
#include "rtl/StringList.h"
#include "rtl/Thread.h"

namespace {

using kvxtest::ReadFile;

bool IsLoaded(const std::string& path) {
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle) dlclose(handle);
  return handle != nullptr;
}

std::vector<std::string> PluginInfo(THostSession& session, const std::string& name) {
  rtl::IPtr<IPluginInfo> info = GetRegisteredService<IPluginInfo>(&session.Host().Registry(), name);
  rtl::TStringList lines;
  if (info) info->GetInfo(lines);
  return lines.Items();
}

class PluginLoading : public ::testing::Test {
 protected:
  PluginLoading() {
    for (const char* module :
         {"TestPlugin.so", "ForeignKeyPlugin.so", "NoEntryPlugin.so", "FailingPlugin.so"})
      AddModule(folder, module);
    folder.Write("Garbage.so", "this is no shared library\n");
    std::filesystem::create_symlink(folder.File("TestPlugin.so"), folder.File("TestPluginLink.so"));
    mkfifo(folder.File("Fifo.so").c_str(), 0600);
    std::filesystem::create_directory(folder.File("Folder.so"));
    folder.Write("readme.txt", "not a module at all\n");
    options.PluginsDir = folder.Path();
    options.LogFile = logFolder.File("host.log");
    options.ConsoleLogLevel = 0;
  }

  TScratchFolder folder{"host-loading"};
  TScratchFolder logFolder{"host-loading-log"};
  THostOptions options;
};

TEST_F(PluginLoading, KeepsOnlyKinovexPluginsAndSaysWhyOthersAreSkipped) {
  {
    THostSession session(options);
    EXPECT_EQ(session.LoadPlugins(), 1);
    ASSERT_EQ(session.Plugins().Plugins().size(), 1u);
    const TLoadedPlugin& plugin = session.Plugins().Plugins()[0];
    EXPECT_EQ(plugin.FileName, "TestPlugin.so");
    EXPECT_EQ(plugin.Object->FModulePath, folder.File("TestPlugin.so"));
    EXPECT_EQ(session.Plugins().SkippedCount(), 7);

    const std::string log = ReadFile(options.LogFile);
    const struct {
      const char* file;
      const char* reason;
    } skipped[] = {
        {"ForeignKeyPlugin.so", "has plug-in key 1234, not 3105"},
        {"NoEntryPlugin.so",
         "is not a plug-in (it lacks the getPluginKey or Initialize entry point)"},
        {"FailingPlugin.so", "failed to initialize: the test plug-in refuses to start"},
        {"Garbage.so", "cannot be loaded: "},
        {"TestPluginLink.so", "is loaded already"},
        {"Fifo.so", "is a FIFO, not a regular file"},
        {"Folder.so", "is a directory, not a regular file"},
    };
    for (const auto& s : skipped) {
      const std::string message = "Skipped plug-in " + folder.File(s.file) + ": it " + s.reason;
      EXPECT_NE(log.find(message), std::string::npos) << message << "\n" << log;
      // (dlopen would block on the FIFO even to ask.)
      if (s.file != std::string("TestPluginLink.so") && s.file != std::string("Fifo.so")) {
        EXPECT_FALSE(IsLoaded(folder.File(s.file))) << s.file;
      }
    }
    EXPECT_EQ(log.find("readme.txt"), std::string::npos);

    // What the failed plug-in registered was taken back before its module went.
    EXPECT_NE(log.find("Plug-in FailingPlugin.so: service IPluginInfo \"FailingPlugin.so\" was "
                       "still registered; taken back"),
              std::string::npos)
        << log;
    for (const TServiceEntry& entry : session.Host().Registry().Services())
      EXPECT_NE(entry.Owner, "FailingPlugin.so");
  }
  EXPECT_FALSE(IsLoaded(folder.File("TestPlugin.so")));
}

TEST_F(PluginLoading, DeliversEventsToTheLoadedPluginAndUnloadsItCleanly) {
  THostSession session(options);
  ASSERT_EQ(session.LoadPlugins(), 1);
  EXPECT_EQ(session.Host().FireEvent(kEventStoreSettings).Delivered, 1);
  EXPECT_EQ(session.Host().FireEvent(kEventTranslateCaptions).Delivered, 0);
  EXPECT_EQ(session.Host().FireEvent(kEventLoadSettings).Delivered, 1);
  EXPECT_EQ(PluginInfo(session, "TestPlugin.so"),
            (std::vector<std::string>{folder.File("TestPlugin.so"), "events: 1319(off) 1323"}));

  session.Plugins().UnloadAll();
  EXPECT_FALSE(IsLoaded(folder.File("TestPlugin.so")));
  // Stop took the plug-in's listeners and service back: nothing is left to deliver to.
  EXPECT_EQ(session.Host().FireEvent(kEventStoreSettings).Delivered, 0);
  EXPECT_TRUE(PluginInfo(session, "TestPlugin.so").empty());
  EXPECT_EQ(ReadFile(options.LogFile).find("Plug-in TestPlugin.so:"), std::string::npos);
}

TEST(PluginFolder, AMissingFolderIsAnError) {
  EXPECT_THROW(PluginFilesIn("/nonexistent/kinovex/plugins"), rtl::Exception);
}

}  // namespace

namespace {

// A plug-in thread's Synchronize request is run by the host's main-thread loop.
TEST(HostSession, ItsLoopRunsWhatOtherThreadsSynchronize) {
  TScratchFolder empty("host-loop");
  THostOptions options;
  options.PluginsDir = empty.Path();
  THostSession session(options);
  std::atomic<bool> ran{false};
  uint64_t ranOn = 0;
  std::thread worker([&] {
    rtl::Synchronize([&] {
      ranOn = rtl::CurrentThreadID();
      ran = true;
    });
  });
  session.RunUntil([&] { return ran.load(); });
  worker.join();
  EXPECT_EQ(ranOn, rtl::MainThreadID());
}

}  // namespace

namespace {

// The session's options reach the services a plug-in sees: the date format through the root,
// the language file through the language service; the logger and the language service are
// found the way the plug-in looks them up (by IID alone, and by IID with the empty name).
TEST(HostSession, OptionsReachTheServicesAPluginLooksUp) {
  TScratchFolder folder("host-options");
  folder.Write("de.txt", "_Settings=Einstellungen\n");
  THostOptions options;
  options.PluginsDir = folder.Path();
  options.DateTimeFormat = "dd.mm.yyyy";
  options.LanguageFile = folder.File("de.txt");
  options.LogFile = folder.File("host.log");
  THostSession session(options);

  EXPECT_EQ(session.Host().GetFormatSettings().DateTimeFormat, "dd.mm.yyyy");
  rtl::IPtr<IServiceRegistry> registry = rtl::Query<IServiceRegistry>(&session.Host());
  ASSERT_TRUE(registry);
  rtl::IPtr<ILanguageService> language = GetRegisteredService<ILanguageService>(registry.get(), "");
  ASSERT_TRUE(language);
  std::wstring text;
  language->Translate(L"_Settings", text);
  EXPECT_EQ(text, L"Einstellungen");
  rtl::IPtr<ILogger> logger = GetRegisteredService<ILogger>(registry.get());
  ASSERT_TRUE(logger);
  logger->Log("TMMEngine.LoadAVLib cp1", kLogLevelTrace);
  EXPECT_NE(ReadFile(options.LogFile).find("[TRACE] TMMEngine.LoadAVLib cp1"), std::string::npos);
}

}  // namespace
