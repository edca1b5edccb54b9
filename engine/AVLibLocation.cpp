// The LAV folder choice and the video filter chain: see AVLibLocation.h.
#include "engine/AVLibLocation.h"

#include "engine/MMEngine.h"
#include "player/ROZorada.h"
#include "rtl/Exception.h"
#include "rtl/SysUtils.h"
#include "support/ConfigManager.h"
#include "support/Logging.h"
#include "support/SystemHelpers.h"

namespace {

constexpr const char* kFiltersFolder = "Tools/filters/";
constexpr const char* kInstalledBinFolder = "bin";
constexpr const char* kInstalledLibFolder = "lib/kinovex/";
constexpr const char* kLAVFolder = "LAV";
constexpr const char* kLAV64Folder = "LAV64";
constexpr const char* kLAVVer64 = "64";
constexpr const char* kLAVVer32 = "32";
constexpr const char* kFilterSeparator = ",";
constexpr const char* kTracePrefix = "TMMEngine.LoadAVLib ";

// The steps of the folder choice are breadcrumbs for the developer, below the traces a user
// reads.
void Trace(const std::string& text) { LogMessage(kTracePrefix + text, kLogLevelDebug); }

const char* ResultText(bool result) { return result ? "True" : "False"; }

// One attempt: logs the folder under its step's name, loads, logs the result under the next
// step's name, and remembers the folder as the last one tried.
class TAVLibAttempt {
 public:
  TAVLibAttempt(TMMEngine& engine, const TAVLibSystem& system) : engine_(engine), system_(system) {}

  bool Load(const char* folderName, const std::string& folderStep, const std::string& resultStep) {
    const std::string folder = system_.BaseFolder + folderName;
    // An empty folderStep leaves out the folder line; the callers that pass one have already
    // traced their step name alone.
    if (!folderStep.empty()) Trace(folderStep + " " + folder);
    // Set before the load, so a failed attempt leaves its folder here too.
    engine_.FAVLibPath = folder;
    const bool result = engine_.FPlayer->LoadLibraries(rtl::Utf8ToWide(folder), true);
    Trace(resultStep + " " + ResultText(result));
    return result;
  }

 private:
  TMMEngine& engine_;
  const TAVLibSystem& system_;
};

// A store that refuses the write (one that cannot be read is left as the user left it) costs
// only the memory of the choice: the libraries are loaded, so playback goes on.
void StoreLAVVer(const char* value) {
  try {
    ConfigStore::WriteString(csRegistry, kKinovexSection, kLAVVerKey, value);
  } catch (const rtl::Exception& e) {
    LogMessage(std::string("The AV library folder choice is not remembered: ") + e.Message(),
               kLogLevelFailure);
  }
}

}  // namespace

std::string AVLibHostFolder(const std::string& exeDir) {
  const std::string folder = rtl::ExcludeTrailingPathDelimiter(exeDir);
  if (rtl::ExtractFileName(folder) != kInstalledBinFolder) return exeDir;
  const std::string installed = rtl::ExtractFilePath(folder) + kInstalledLibFolder;
  return rtl::DirectoryExists(installed) ? installed : exeDir;
}

std::string AVLibBaseFolder() { return AVLibHostFolder(ApplicationDir()) + kFiltersFolder; }

TAVLibSystem HostAVLibSystem() { return TAVLibSystem{AVLibBaseFolder(), &IsWindows64}; }

std::string AVLibDisplayFolder(const std::string& baseFolder) {
  std::string lavVer;
  ConfigStore::ReadString(csRegistry, kKinovexSection, kLAVVerKey, lavVer, "");
  return rtl::IncludeTrailingPathDelimiter(baseFolder +
                                           (lavVer == kLAVVer64 ? kLAV64Folder : kLAVFolder));
}

std::string VideoFilterString() {
  std::string filters;
  std::string separator;
  if (ConfigStore::ReadBool(csRegistry, kKinovexSection, kDeinterlaceKey, kDeinterlaceDefault)) {
    filters = kDeinterlaceFilter;
    // GCC 12 at -O3 reports an overlapping copy in the assignment of a one-character text: a
    // false positive (GCC bug 105329).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
    separator = kFilterSeparator;
#pragma GCC diagnostic pop
  }
  if (ConfigStore::ReadInteger(csRegistry, kKinovexSection, kVerticalFlipKey, 0) != 0)
    filters += separator + kVerticalFlipFilter;
  return filters;
}

bool LoadAVLib(TMMEngine& engine) {
  const TAVLibSystem& system = engine.AVLibSystem();
  TAVLibAttempt attempt(engine, system);
  Trace("cp1");
  std::string lavVer;
  ConfigStore::ReadString(csRegistry, kKinovexSection, kLAVVerKey, lavVer, "");

  // A stored choice alone decides; a failure does not change it.
  if (!lavVer.empty()) {
    Trace("cp2a");
    // Any stored text other than "64" selects LAV, and the other folder is not tried.
    return attempt.Load(lavVer == kLAVVer64 ? kLAV64Folder : kLAVFolder, "cp3a", "cp4a");
  }

  Trace("cp2b");
  bool loaded;
  // The answer only sets the order: true tries LAV64 then LAV, false the reverse. The version
  // stored is that of the folder that loaded, so if LAV64 fails and LAV loads, "32" is kept and
  // the next call goes straight to LAV. If both fail, nothing is stored and the next call tries
  // both again.
  if (system.IsWindows64()) {
    loaded = attempt.Load(kLAV64Folder, "cp3ba", "cp4ba");
    if (loaded) {
      StoreLAVVer(kLAVVer64);
    } else {
      loaded = attempt.Load(kLAVFolder, "cp5ba", "cp6ba");
      if (loaded) StoreLAVVer(kLAVVer32);
    }
  } else {
    Trace("cp3bb");
    loaded = attempt.Load(kLAVFolder, "", "cp4bb");
    if (loaded) {
      StoreLAVVer(kLAVVer32);
    } else {
      Trace("cp5bb");
      loaded = attempt.Load(kLAV64Folder, "", "cp6bb");
      if (loaded) StoreLAVVer(kLAVVer64);
    }
  }
  return loaded;
}
