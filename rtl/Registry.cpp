// TRegIniFile on the per-root registry files.
#include "rtl/Registry.h"

#include <pwd.h>
#include <unistd.h>

#include "rtl/Exception.h"
#include "rtl/RegistryStore.h"
#include "rtl/SysUtils.h"

namespace rtl {

namespace {

// Serves registry-style reads and writes from text files, one per root, without keeping any
// content between calls. Each access joins the section to the opened key in KeyOf, picks the file
// through FileOf, and then either loads it for a lookup or passes a change to Update. An object
// holds just its root and opened key, so SetRootKey has to come before the accesses meant for that
// root.
constexpr char kRegistryDirEnv[] = "KVX_REGISTRY_DIR";
constexpr char kStoreFolder[] = "kinovex-registry";
constexpr char kMachineFolder[] = "/etc/kinovex-registry/";
constexpr char kFileExt[] = ".reg";

std::string RootName(HKEY root) {
  switch (root) {
    case HKEY_CURRENT_USER:
      return "HKEY_CURRENT_USER";
    case HKEY_LOCAL_MACHINE:
      return "HKEY_LOCAL_MACHINE";
    default:
      return std::string();
  }
}

// The account database stands in when HOME is unset or empty, and "/" when that gives no folder
// either.
std::string HomeDir() {
  std::string home = GetEnv("HOME");
  if (!home.empty()) return home;
  const passwd* user = getpwuid(getuid());
  return user && user->pw_dir ? user->pw_dir : "/";
}

std::string UserFolder() {
  std::string config = GetEnv("XDG_CONFIG_HOME");
  if (config.empty() || config.front() != PathDelim)  // relative values are to be ignored
    config = IncludeTrailingPathDelimiter(HomeDir()) + ".config";
  return IncludeTrailingPathDelimiter(config) + kStoreFolder + PathDelim;
}

TRegistryFile FileOf(HKEY root) { return TRegistryFile(RegistryFilePath(root), RootName(root)); }

}  // namespace

std::string RegistryFilePath(HKEY root) {
  std::string name = RootName(root);
  if (name.empty()) return std::string();
  std::string folder = GetEnv(kRegistryDirEnv);
  // The override replaces the folder for both roots: with "/tmp/r" the user root becomes
  // "/tmp/r/HKEY_CURRENT_USER.reg".
  if (!folder.empty())
    folder = IncludeTrailingPathDelimiter(folder);
  else
    folder = root == HKEY_CURRENT_USER ? UserFolder() : kMachineFolder;
  return folder + name + kFileExt;
}

TRegIniFile::TRegIniFile(const std::string& keyPath) : FCurrentKey(NormalizeKeyPath(keyPath)) {}

void TRegIniFile::SetRootKey(HKEY root) {
  FRoot = root;
  FCurrentKey = NormalizeKeyPath("");
}

// An opened key "\Soft\App" with section "Log" gives "\Soft\App\Log". The doubled or trailing
// delimiter that comes from an opened root or an empty section is dropped by NormalizeKeyPath.
std::string TRegIniFile::KeyOf(const std::string& section) const {
  if (!section.empty() && section.front() == '\\') return NormalizeKeyPath(section);
  return NormalizeKeyPath(FCurrentKey + "\\" + section);
}

std::string TRegIniFile::ReadString(const std::string& section, const std::string& ident,
                                    const std::string& def) const {
  TRegistryData data = FileOf(FRoot).Load();
  const std::string* value = data.Find(KeyOf(section), ident);
  return value ? *value : def;
}

int32_t TRegIniFile::ReadInteger(const std::string& section, const std::string& ident,
                                 int32_t def) const {
  TRegistryData data = FileOf(FRoot).Load();
  const std::string* value = data.Find(KeyOf(section), ident);
  return value ? StrToIntDef(*value, def) : def;
}

bool TRegIniFile::ReadBool(const std::string& section, const std::string& ident, bool def) const {
  // Text that is no number, such as "true", also gives def, since def travels through as 1 or 0.
  return ReadInteger(section, ident, def ? 1 : 0) != 0;
}

bool TRegIniFile::ValueExists(const std::string& section, const std::string& ident) const {
  return FileOf(FRoot).Load().Find(KeyOf(section), ident) != nullptr;
}

bool TRegIniFile::KeyExists(const std::string& section) const {
  return FileOf(FRoot).Load().KeyExists(KeyOf(section));
}

void TRegIniFile::ReadSection(const std::string& section, TStringList& names) const {
  names.Clear();
  for (const std::string& name : FileOf(FRoot).Load().ValueNames(KeyOf(section))) names.Add(name);
}

void TRegIniFile::WriteString(const std::string& section, const std::string& ident,
                              const std::string& value) {
  std::string key = KeyOf(section);
  try {
    FileOf(FRoot).Update([&](TRegistryData& data) { data.Set(key, ident, value); });
  } catch (const Exception& e) {
    // An rtl::Exception from Update, including the one for a root without a file, gets the value's
    // name put in front.
    throw Exception("Failed to set data for '" + ident + "': " + e.Message());
  }
}

void TRegIniFile::WriteInteger(const std::string& section, const std::string& ident,
                               int32_t value) {
  WriteString(section, ident, IntToStr(value));
}

void TRegIniFile::WriteBool(const std::string& section, const std::string& ident, bool value) {
  WriteString(section, ident, value ? "1" : "0");
}

void TRegIniFile::DeleteKey(const std::string& section, const std::string& ident) {
  std::string key = KeyOf(section);
  // Unlike WriteString, this lets an exception from Update through unchanged; a missing value is
  // no error, as Delete's result is ignored.
  FileOf(FRoot).Update([&](TRegistryData& data) { data.Delete(key, ident); });
}

void TRegIniFile::EraseSection(const std::string& section) {
  std::string key = KeyOf(section);
  FileOf(FRoot).Update([&](TRegistryData& data) { data.EraseKey(key); });
}

}  // namespace rtl
