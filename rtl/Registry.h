// The registry of the run-time layer, standing in for the platform's registry-INI class
// (TRegIniFile). Keys are "\"-separated paths, compared without regard to case; every value is
// a string (integers as decimal text, booleans as 1 or 0). Each root is one text file
// (format and locking: RegistryStore.h):
//   HKEY_CURRENT_USER   $XDG_CONFIG_HOME/kinovex-registry/HKEY_CURRENT_USER.reg
//                       (~/.config/kinovex-registry/ when XDG_CONFIG_HOME is unset or relative)
//   HKEY_LOCAL_MACHINE  /etc/kinovex-registry/HKEY_LOCAL_MACHINE.reg
// Both files move to $KVX_REGISTRY_DIR when that is set. A TRegIniFile reads the file at each
// read and writes it at each write, so several objects, threads and processes share one view.
// One object is used by one thread at a time.
#pragma once

#include <cstdint>
#include <string>

#include "rtl/StringList.h"

namespace rtl {

using HKEY = uint32_t;
constexpr HKEY HKEY_CURRENT_USER = 0x80000001;
constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002;

// The file of a root key, "" for a root without one.
std::string RegistryFilePath(HKEY root);

class TRegIniFile {
 public:
  // Opens keyPath under HKEY_CURRENT_USER (the key is created by the first write into it).
  explicit TRegIniFile(const std::string& keyPath);

  HKEY RootKey() const { return FRoot; }
  // Switches the root; the opened key becomes the root itself.
  void SetRootKey(HKEY root);
  const std::string& CurrentPath() const { return FCurrentKey; }

  // A section is a key path relative to the opened key ("" is the opened key itself); a
  // section beginning with "\" is a path from the root. A missing key or value reads as def.
  std::string ReadString(const std::string& section, const std::string& ident,
                         const std::string& def) const;
  // The value's text as an integer (decimal, or hexadecimal after "0x" or "$"); def when the
  // value is missing or no number.
  int32_t ReadInteger(const std::string& section, const std::string& ident, int32_t def) const;
  // ReadInteger(section, ident, def ? 1 : 0) != 0.
  bool ReadBool(const std::string& section, const std::string& ident, bool def) const;
  bool ValueExists(const std::string& section, const std::string& ident) const;
  bool KeyExists(const std::string& section) const;
  // The value names of a section's key, in stored order.
  void ReadSection(const std::string& section, TStringList& names) const;

  // Writes create the key when needed. A failure raises rtl::Exception
  // "Failed to set data for '<ident>': <reason>".
  void WriteString(const std::string& section, const std::string& ident, const std::string& value);
  void WriteInteger(const std::string& section, const std::string& ident, int32_t value);
  void WriteBool(const std::string& section, const std::string& ident, bool value);
  void DeleteKey(const std::string& section, const std::string& ident);
  void EraseSection(const std::string& section);  // the key with its sub-keys

 private:
  std::string KeyOf(const std::string& section) const;

  HKEY FRoot = HKEY_CURRENT_USER;
  std::string FCurrentKey;  // normalised path of the opened key
};

}  // namespace rtl
