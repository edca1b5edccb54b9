// The built plug-in module as a host meets it: its exports and library dependencies, its entry
// points across dlopen, its unloading, and what kinovex-host reports about it.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include "TestHost.h"
#include "plugin/PluginInterfaces.h"
#include "rtl/DynLib.h"
#include "rtl/Exception.h"
#include "rtl/SysUtils.h"
#include "tests/common/CommandRun.h"

namespace {

const std::string kPluginsDir = std::string(KVX_BIN_DIR) + "/plugins";
const std::string kModulePath = kPluginsDir + "/FFKinovex.so";
const std::string kHostPath = std::string(KVX_BIN_DIR) + "/kinovex-host";
constexpr uint16_t kPluginKey = 3105;
constexpr const char* kMediaLibraries[] = {"avcodec",    "avformat", "avutil",     "avfilter",
                                           "avdevice",   "swscale",  "swresample", "sdl",
                                           "soundtouch", "mediainfo"};

using TGetPluginKeyProc = uint16_t (*)();
using TInitializeProc = TCustomPlugin* (*)(IHostApplication*);

// The command's standard output and error together, as a user at a terminal sees them.
kvxtest::TCommandRun RunCommand(const std::string& command) {
  return kvxtest::RunCommand(command + " 2>&1");
}

// The module file's modification date as the plug-in reports it.
std::string ModuleFileDate() {
  std::optional<rtl::TDateTime> age = rtl::FileAge(kModulePath);
  return age ? rtl::FormatDateTime("yyyy.mm.dd", *age) : "(no file date)";
}

// The value of a "  Label:   value" line of the host's report, or nothing.
std::optional<std::string> ReportField(const std::string& report, const std::string& label) {
  const std::string start = "\n  " + label;
  size_t at = report.find(start);
  if (at == std::string::npos) return std::nullopt;
  at = report.find_first_not_of(' ', at + start.size());
  if (at == std::string::npos) return std::nullopt;
  return report.substr(at, report.find('\n', at) - at);
}

// The module loaded as the host loads it, with its two entry points.
class LoadedModule : public ::testing::Test {
 protected:
  void SetUp() override {
    module = rtl::LoadLibrary(kModulePath);
    ASSERT_NE(module, nullptr) << rtl::LastLibraryError();
    getPluginKey = reinterpret_cast<TGetPluginKeyProc>(rtl::GetProcAddress(module, "getPluginKey"));
    initialize = reinterpret_cast<TInitializeProc>(rtl::GetProcAddress(module, "Initialize"));
    ASSERT_NE(getPluginKey, nullptr);
    ASSERT_NE(initialize, nullptr);
  }
  // Unloads and checks that the module is gone (nothing keeps it loaded).
  void Unload() {
    ASSERT_TRUE(rtl::FreeLibrary(module));
    EXPECT_EQ(dlopen(kModulePath.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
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
  kvxtest::TCommandRun nm = RunCommand("nm -D --defined-only " + kModulePath);
  ASSERT_EQ(nm.ExitCode, 0) << nm.Out;
  std::set<std::string> exported;
  std::istringstream lines(nm.Out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);  // "<address> <type> <name>"
    std::string address, type, name, extra;
    if (fields >> address >> type >> name && !(fields >> extra)) exported.insert(name);
  }
  // The version script's node names (e.g. "FFKINOVEX") may appear as absolute symbols.
  std::erase_if(exported, [](const std::string& s) { return s.find('@') != std::string::npos; });
  EXPECT_EQ(exported, (std::set<std::string>{"Initialize", "getPluginKey"})) << nm.Out;

  const std::vector<std::string> needed = rtl::ElfNeeded(kModulePath);
  EXPECT_FALSE(needed.empty());
  for (const std::string& name : needed)
    for (const char* media : kMediaLibraries)
      EXPECT_EQ(rtl::LowerCase(name).find(media), std::string::npos) << name;
}

TEST_F(LoadedModule, InitializeBuildsTheContextAndTheModuleReleasesTheHost) {
  rtl::IPtr<TTestHost> host(new TTestHost(true));
  EXPECT_EQ(getPluginKey(), kPluginKey);
  TCustomPlugin* plugin = initialize(host.get());
  ASSERT_NE(plugin, nullptr);
  EXPECT_EQ(getPluginKey(), kPluginKey);

  std::string name;
  static_cast<IEventListener*>(plugin)->GetName(name);
  EXPECT_EQ(name, "TFFKinovexContext");
  EXPECT_EQ(plugin->FPluginFileName, "FFKinovex.so");
  EXPECT_EQ(plugin->FModulePath, rtl::ModuleFileName(module));
  EXPECT_EQ(plugin->FVersion, KVX_PROJECT_VERSION);
  EXPECT_EQ(plugin->FFileDate, ModuleFileDate());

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
  EXPECT_EQ(getPluginKey(), kPluginKey);
  Unload();
  EXPECT_EQ(host->RefCount(), 1);
}

TEST(HostInfo, ReportsTheModuleWithTheProjectVersionAndItsFileDate) {
  kvxtest::TCommandRun info = RunCommand(kHostPath + " --plugins " + kPluginsDir + " info");
  ASSERT_EQ(info.ExitCode, 0) << info.Out;
  const struct {
    const char* label;
    std::string value;
  } fields[] = {
      {"File:", "FFKinovex.so"},
      {"Class:", "TFFKinovexContext"},
      {"Key:", "3105"},
      {"Version:", KVX_PROJECT_VERSION},
      {"File date:", ModuleFileDate()},
      {"Module path:", kModulePath},
  };
  for (const auto& field : fields)
    EXPECT_EQ(ReportField(info.Out, field.label), field.value) << field.label << "\n" << info.Out;
}

}  // namespace
