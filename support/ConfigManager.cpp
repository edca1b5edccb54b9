// ConfigStore: see ConfigManager.h.
#include "support/ConfigManager.h"

#include <memory>
#include <optional>
#include <utility>

#include <cstdio>

#include "contract/HostReferences.h"
#include "rtl/Exception.h"
#include "rtl/IniFile.h"
#include "rtl/RegistryStore.h"
#include "rtl/SysUtils.h"

namespace {

constexpr const char* kSoftwareKey = "\\SOFTWARE\\";
constexpr char kKeyDelimiter = '\\';
constexpr const char* kConfigFolder = "config/";
constexpr const char* kIniExtension = ".ini";
constexpr const char* kCommonSection = "COMMON";
constexpr const char* kHklmIdent = "HKLM";
constexpr const char* kTrueText = "TRUE";
constexpr const char* kFalseText = "FALSE";
constexpr const char* kNotSetUp = "Configuration store is not initialised";

// The module state, from InitializeConfigManager to FinalizeConfigManager. Built on first use,
// so that the module's start-up can fill it whatever the order of static constructors.
struct TConfigState {
  std::string ExeName;
  std::string AppKey;
  std::string IniPath;
  std::unique_ptr<rtl::TBigIniFile> Ini;       // none when the INI file did not exist
  std::unique_ptr<rtl::TRegIniFile> Registry;  // opened on AppKey, switched to its root
  // The machine-wide store on AppKey, under the user's: a value the user's store lacks is read
  // here. None when the INI file made the machine-wide store the only one.
  std::unique_ptr<rtl::TRegIniFile> MachineDefaults;
};
TConfigState& State() {
  static TConfigState state;
  return state;
}

std::string RegistrySection(const std::string& section) {
  return ConfigStore::AbsoluteSection(State().AppKey, section);
}

// The boolean reading of each source.
bool ReadBoolOf(const rtl::TRegIniFile& registry, const std::string& section,
                const std::string& ident, bool defaultValue) {
  return registry.ReadBool(section, ident, defaultValue);
}
bool ReadBoolOf(const rtl::TBigIniFile& ini, const std::string& section, const std::string& ident,
                bool defaultValue) {
  return ConfigStore::IniReadBool(ini, section, ident, defaultValue);
}

// The registry store that answers a read of ident in the absolute section: the chosen root's
// when it holds the value or stands alone, otherwise the machine-wide one beneath it.
const rtl::TRegIniFile& RegistryHolding(const std::string& section, const std::string& ident) {
  const TConfigState& state = State();
  if (!state.MachineDefaults || state.Registry->ValueExists(section, ident)) return *state.Registry;
  return *state.MachineDefaults;
}

// Runs read(store, section) on the store of the selected source that holds ident, with the
// section as that source takes it. A source without its store answers defaultValue; an unknown
// selector nothing.
template <class T, class Read>
std::optional<T> ReadFrom(TConfigSource source, const std::string& section,
                          const std::string& ident, const T& defaultValue, Read read) {
  switch (source) {
    case csRegistry: {
      if (!State().Registry) return defaultValue;
      const std::string absolute = RegistrySection(section);
      return read(RegistryHolding(absolute, ident), absolute);
    }
    case csIni:
      if (!State().Ini) return defaultValue;
      return read(*State().Ini, section);
  }
  return std::nullopt;
}

// Runs write(store, section) on the selected source's store. The registry must be set up; an
// INI write reaches the file at once, and without an INI file (or with an unknown selector)
// nothing is written.
template <class Write>
void WriteTo(TConfigSource source, const std::string& section, Write write) {
  switch (source) {
    case csRegistry:
      if (!State().Registry) throw rtl::Exception(kNotSetUp);
      write(*State().Registry, RegistrySection(section));
      return;
    case csIni:
      if (!State().Ini) return;
      write(*State().Ini, section);
      State().Ini->UpdateFile();
      return;
  }
}

// A problem of the registry store (a file that cannot be read, a skipped line) goes to the
// host's logger as a failure, so that the user hears of settings that are not used; without a
// host logger it goes to standard error.
void ReportStoreProblem(const std::string& text) {
  rtl::IPtr<ILogger> logger;
  if (gServiceRegistry) logger = GetRegisteredService<ILogger>(gServiceRegistry.get());
  if (logger)
    logger->Log(text, kLogLevelFailure);
  else
    std::fprintf(stderr, "%s\n", rtl::EscapeControlCharacters(text).c_str());
}

}  // namespace

namespace ConfigStore {

std::string ExeNameOf(const std::string& executablePath) {
  std::string name = rtl::ExtractFileName(executablePath);
  const std::string extension = rtl::ExtractFileExt(name);
  if (extension.empty()) return name;
  // The first occurrence of the extension, in any letter case, goes.
  name.erase(rtl::UpperCase(name).find(rtl::UpperCase(extension)), extension.size());
  return name;
}

std::string AppKeyOf(const std::string& exeName) { return kSoftwareKey + exeName + kKeyDelimiter; }

std::string IniPathOf(const std::string& executablePath, const std::string& exeName) {
  return rtl::ExtractFilePath(executablePath) + kConfigFolder + exeName + kIniExtension;
}

std::string AbsoluteSection(const std::string& appKey, const std::string& section) {
  if (!section.empty() && section.front() == kKeyDelimiter) return section;
  return appKey + section;
}

bool IniReadBool(const rtl::TBigIniFile& ini, const std::string& section, const std::string& ident,
                 bool defaultValue) {
  // The integer reading is asked with the default false: asked with the caller's default, an
  // entry such as "FALSE" (no number) would answer that default, and a default of true would
  // turn "FALSE" into true. A missing entry still yields the default through the text reading.
  if (ini.ReadBool(section, ident, false)) return true;
  const std::string text = ini.ReadString(section, ident, defaultValue ? kTrueText : kFalseText);
  return rtl::UpperCase(text) == kTrueText;
}

bool ReadBool(TConfigSource source, const std::string& section, const std::string& ident,
              bool defaultValue) {
  return ReadFrom(source, section, ident, defaultValue,
                  [&](auto& store, const std::string& s) {
                    return ReadBoolOf(store, s, ident, defaultValue);
                  })
      .value_or(defaultValue);
}

int32_t ReadInteger(TConfigSource source, const std::string& section, const std::string& ident,
                    int32_t defaultValue) {
  return ReadFrom(source, section, ident, defaultValue,
                  [&](auto& store, const std::string& s) {
                    return store.ReadInteger(s, ident, defaultValue);
                  })
      .value_or(defaultValue);
}

void ReadString(TConfigSource source, const std::string& section, const std::string& ident,
                std::string& value, const std::string& defaultValue) {
  auto read = ReadFrom(
      source, section, ident, defaultValue,
      [&](auto& store, const std::string& s) { return store.ReadString(s, ident, defaultValue); });
  if (read) value = std::move(*read);
}

void WriteBool(TConfigSource source, const std::string& section, const std::string& ident,
               bool value) {
  WriteTo(source, section,
          [&](auto& store, const std::string& s) { store.WriteBool(s, ident, value); });
}

void WriteString(TConfigSource source, const std::string& section, const std::string& ident,
                 const std::string& value) {
  WriteTo(source, section,
          [&](auto& store, const std::string& s) { store.WriteString(s, ident, value); });
}

std::string ExeName() { return State().ExeName; }
std::string AppKey() { return State().AppKey; }
std::string IniPath() { return State().IniPath; }
bool HasIniFile() { return State().Ini != nullptr; }
rtl::HKEY RegistryRoot() {
  return State().Registry ? State().Registry->RootKey() : rtl::HKEY_CURRENT_USER;
}

}  // namespace ConfigStore

void InitializeConfigManager(const std::string& executablePath) {
  FinalizeConfigManager();
  rtl::SetRegistryProblemHandler(ReportStoreProblem);
  const std::string exePath = executablePath.empty() ? rtl::ExecutablePath() : executablePath;
  State().ExeName = ConfigStore::ExeNameOf(exePath);
  State().AppKey = ConfigStore::AppKeyOf(State().ExeName);
  State().IniPath = ConfigStore::IniPathOf(exePath, State().ExeName);
  if (rtl::FileExists(State().IniPath))
    State().Ini = std::make_unique<rtl::TBigIniFile>(State().IniPath);
  State().Registry = std::make_unique<rtl::TRegIniFile>(State().AppKey);
  const bool machineWide = ConfigStore::ReadBool(csIni, kCommonSection, kHklmIdent, false);
  State().Registry->SetRootKey(machineWide ? rtl::HKEY_LOCAL_MACHINE : rtl::HKEY_CURRENT_USER);
  if (!machineWide) {
    State().MachineDefaults = std::make_unique<rtl::TRegIniFile>(State().AppKey);
    State().MachineDefaults->SetRootKey(rtl::HKEY_LOCAL_MACHINE);
  }
}

void FinalizeConfigManager() {
  rtl::SetRegistryProblemHandler(nullptr);
  State().MachineDefaults.reset();
  State().Registry.reset();
  State().Ini.reset();
  State().ExeName.clear();
  State().AppKey.clear();
  State().IniPath.clear();
}
