// The engine tests' shared set-up: see EngineTestSupport.h.
#include "tests/engine/EngineTestSupport.h"

#include <filesystem>

#include "ffruntime/FFLoad.h"
#include "ffruntime/FFLog.h"
#include "ffruntime/SDLLoader.h"
#include "contract/HostReferences.h"
#include "rtl/DynLib.h"
#include "support/ConfigManager.h"
#include "tests/common/FileContents.h"

namespace {

class TEngineEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    InitializeFFLog();
    InitializeSDLLoader();
    InitializeFFLoad();
    // The media libraries and the libraries they need keep allocations in their globals and
    // thread-local data; one more reference keeps them mapped to the end, so that the leak
    // checker of sanitizer builds does not take those for leaks once the loader lets go.
    for (int lib = 0; lib < kFFLibraryCount; ++lib)
      rtl::LoadLibrary(FFLoader()->LibraryFileName(static_cast<TFFLibrary>(lib)));
    rtl::LoadLibrary(kSDLLibraryName);
  }
  void TearDown() override {
    FinalizeFFLoad();
    FinalizeSDLLoader();
    FinalizeFFLog();
  }
};
const auto* const gEnvironment = ::testing::AddGlobalTestEnvironment(new TEngineEnvironment);

void MakeLibraryFolder(const std::string& folder, bool broken) {
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  if (broken)
    kvxtest::WriteFile(folder + "/" + FFLoader()->LibraryFileName(libAVCodec), "no library");
}

bool Answer64() { return true; }
bool Answer32() { return false; }

}  // namespace

void EngineTest::SetUp() {
  InitializeConfigManager(FScratch.File("host/Viewer"));
  FHost = rtl::IPtr<TTestHost>(new TTestHost(true));
  FLogger = rtl::IPtr<TTestLogger>(new TTestLogger);
  FHost->registry->RegisterService(ILogger::IID, static_cast<ILogger*>(FLogger.get()), "test");
  gServiceRegistry = FHost->registry;
  gHostApplication = FHost;
}

void EngineTest::TearDown() {
  UnloadLibraries();
  FinalizeHostReferences();
  FinalizeConfigManager();
}

TAVLibSystem EngineTest::System(bool brokenLAV, bool brokenLAV64, bool isWindows64) const {
  const std::string base = FScratch.SubFolder("filters");
  MakeLibraryFolder(base + "LAV", brokenLAV);
  MakeLibraryFolder(base + "LAV64", brokenLAV64);
  return TAVLibSystem{base, isWindows64 ? &Answer64 : &Answer32};
}

void EngineTest::UnloadLibraries() { FFLoader()->UnloadSet(AllLibraries); }
