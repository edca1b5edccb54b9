// The built plug-in module as a host meets it: its exports and library dependencies, its entry
// points across dlopen, its unloading, and what kinovex-host reports about it.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <memory>
#include <regex>
#include <set>
#include <string>

#include "TestHost.h"
#include "plugin/PluginInterfaces.h"
#include "rtl/DynLib.h"
#include "rtl/Exception.h"

namespace {

const std::string PLUGINS_DIR = std::string(KVX_BIN_DIR) + "/plugins";
const std::string MODULE_PATH = PLUGINS_DIR + "/FFKinovex.so";
const std::string HOST_PATH = std::string(KVX_BIN_DIR) + "/kinovex-host";
constexpr uint16_t PLUGIN_KEY = 3105;

using TGetPluginKeyProc = uint16_t (*)();
using TInitializeProc = TCustomPlugin* (*)(IHostApplication*);

struct TCommandResult {
  std::string output;
  int exitCode;
};

TCommandResult RunCommand(const std::string& command) {
  TCommandResult result{"", -1};
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return result;
  char buffer[4096];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) result.output.append(buffer, n);
  const int status = pclose(pipe);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// The module loaded as the host loads it, with its two entry points.
class LoadedModule : public ::testing::Test {
 protected:
  void SetUp() override {
    module = rtl::LoadLibrary(MODULE_PATH);
    ASSERT_NE(module, nullptr) << rtl::LastLibraryError();
    getPluginKey = reinterpret_cast<TGetPluginKeyProc>(rtl::GetProcAddress(module, "getPluginKey"));
    initialize = reinterpret_cast<TInitializeProc>(rtl::GetProcAddress(module, "Initialize"));
    ASSERT_NE(getPluginKey, nullptr);
    ASSERT_NE(initialize, nullptr);
  }
  // Unloads and checks that the module is gone (nothing keeps it loaded).
  void Unload() {
    ASSERT_TRUE(rtl::FreeLibrary(module));
    EXPECT_EQ(dlopen(MODULE_PATH.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
    module = nullptr;
  }
  void TearDown() override {
    if (module) rtl::FreeLibrary(module);
  }

  rtl::HMODULE module = nullptr;
  TGetPluginKeyProc getPluginKey = nullptr;
  TInitializeProc initialize = nullptr;
};

TEST(ModuleFile, ExportsOnlyTheEntryPointsAndNeedsNoMediaLibrary) {
  TCommandResult nm = RunCommand("nm -D --defined-only " + MODULE_PATH);
  ASSERT_EQ(nm.exitCode, 0) << nm.output;
  std::set<std::string> exported;
  std::regex line(R"(^[0-9a-fA-F]+ \w (\S+)$)");
  std::smatch match;
  for (size_t at = 0, end; at < nm.output.size(); at = end + 1) {
    end = nm.output.find('\n', at);
    if (end == std::string::npos) end = nm.output.size();
    std::string text = nm.output.substr(at, end - at);
    if (std::regex_match(text, match, line)) exported.insert(match[1]);
  }
  // The version script's node names (e.g. "FFKINOVEX") may appear as absolute symbols.
  std::erase_if(exported, [](const std::string& s) { return s.find('@') != std::string::npos; });
  EXPECT_EQ(exported, (std::set<std::string>{"Initialize", "getPluginKey"})) << nm.output;

  const std::regex media(R"(avcodec|avformat|avutil|avfilter|avdevice|swscale|swresample|SDL|SoundTouch|mediainfo)",
                         std::regex::icase);
  const std::vector<std::string> needed = rtl::ElfNeeded(MODULE_PATH);
  EXPECT_FALSE(needed.empty());
  for (const std::string& name : needed) EXPECT_FALSE(std::regex_search(name, media)) << name;
}

TEST_F(LoadedModule, InitializeBuildsTheContextAndTheModuleReleasesTheHost) {
  rtl::IPtr<TTestHost> host(new TTestHost(true));
  EXPECT_EQ(getPluginKey(), PLUGIN_KEY);
  TCustomPlugin* plugin = initialize(host.get());
  ASSERT_NE(plugin, nullptr);
  EXPECT_EQ(getPluginKey(), PLUGIN_KEY);

  std::string name;
  static_cast<IEventListener*>(plugin)->GetName(name);
  EXPECT_EQ(name, "TFFKinovexContext");
  EXPECT_EQ(plugin->FPluginFileName, "FFKinovex.so");
  EXPECT_EQ(plugin->FModulePath, rtl::ModuleFileName(module));
  EXPECT_EQ(plugin->FVersion, KVX_PROJECT_VERSION);
  EXPECT_TRUE(std::regex_match(plugin->FFileDate, std::regex(R"(\d{4}\.\d{2}\.\d{2})")));

  plugin->Stop();
  delete plugin;
  Unload();
  EXPECT_EQ(host->RefCount(), 1);
}

TEST_F(LoadedModule, HostWithoutRegistryGetsTheCastErrorAndIsReleasedAtUnload) {
  rtl::IPtr<TTestHost> host(new TTestHost(false));
  try {
    initialize(host.get());
    FAIL() << "Initialize succeeded without a service registry";
  } catch (const rtl::EIntfCastError& e) {
    EXPECT_EQ(e.Message(), "Interface not supported");
  }
  EXPECT_EQ(getPluginKey(), PLUGIN_KEY);
  Unload();
  EXPECT_EQ(host->RefCount(), 1);
}

TEST(HostInfo, ReportsTheModuleWithTheProjectVersionAndItsFileDate) {
  TCommandResult info = RunCommand(HOST_PATH + " --plugins " + PLUGINS_DIR + " info");
  ASSERT_EQ(info.exitCode, 0) << info.output;
  const struct {
    const char* what;
    std::string pattern;
  } fields[] = {
      {"class", R"(\n  Class: +TFFKinovexContext\n)"},
      {"key", R"(\n  Key: +3105\n)"},
      {"version", std::string(R"(\n  Version: +)") + KVX_PROJECT_VERSION + R"(\n)"},
      {"file date", R"(\n  File date: +\d{4}\.\d{2}\.\d{2}\n)"},
      {"module path", R"(\n  Module path: +/\S*/plugins/FFKinovex\.so\n)"},
  };
  for (const auto& field : fields)
    EXPECT_TRUE(std::regex_search(info.output, std::regex(field.pattern))) << field.what << "\n"
                                                                           << info.output;
}

}  // namespace
