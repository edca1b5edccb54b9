// ConfigStore: the one place where the plug-in reads and writes its settings. Settings live in
// the registry store under the host application's key, "\SOFTWARE\<exe name>\"; an optional INI
// file in the "config" folder beside the host executable chooses the registry root (section
// "COMMON", key "HKLM") and can be read through the same operations. Every operation names its
// source. With the user's root (the usual case) the machine-wide root lies beneath it: a value
// the user's store does not hold is read from the machine-wide one, and writes go to the user's.
// With the machine-wide root chosen by the INI file, that root alone is read and written.
//
// The module state is set up by InitializeConfigManager when the plug-in module loads and torn
// down by FinalizeConfigManager when it unloads; the plug-in's module object calls both, tests
// and tools that use the store without the plug-in call them themselves. The operations run on
// the host's main thread; the registry store itself keeps concurrent writers (other processes)
// from losing each other's updates.
#pragma once

#include <cstdint>
#include <string>

#include "rtl/Registry.h"

namespace rtl {
class TBigIniFile;
}

// Where a value lives. Any other value of the byte selects nothing: reads answer the default
// (ReadString leaves its out value unchanged) and writes do nothing.
enum TConfigSource : uint8_t { csRegistry = 0, csIni = 1 };

namespace ConfigStore {

bool ReadBool(TConfigSource source, const std::string& section, const std::string& ident,
              bool defaultValue);
int32_t ReadInteger(TConfigSource source, const std::string& section, const std::string& ident,
                    int32_t defaultValue);
void ReadString(TConfigSource source, const std::string& section, const std::string& ident,
                std::string& value, const std::string& defaultValue);
// Raise rtl::Exception when the registry store cannot be written (or is not set up). INI
// writes go to the file at once; without an INI file they do nothing.
void WriteBool(TConfigSource source, const std::string& section, const std::string& ident,
               bool value);
void WriteString(TConfigSource source, const std::string& section, const std::string& ident,
                 const std::string& value);

// The module state (empty texts and HKEY_CURRENT_USER while not set up).
std::string ExeName();
std::string AppKey();
std::string IniPath();
bool HasIniFile();
rtl::HKEY RegistryRoot();

// The computations behind the set-up and the operations, for any input.
// File name of the executable with the first occurrence of its extension (compared without
// regard to case) removed: "Viewer.EXE" -> "Viewer", "a.exe.b.exe" -> "a.b.exe".
std::string ExeNameOf(const std::string& executablePath);
// "\SOFTWARE\" + exe name + "\".
std::string AppKeyOf(const std::string& exeName);
// <folder of the executable>/config/<exe name>.ini
std::string IniPathOf(const std::string& executablePath, const std::string& exeName);
// A registry section made absolute: one beginning with "\" is a path from the root and stays as
// it is; any other is prefixed with appKey (the empty section is appKey itself).
std::string AbsoluteSection(const std::string& appKey, const std::string& section);
// The INI source's boolean reading: a non-zero integer entry (decimal or 0x-hex) is true; any
// other entry is true when its text is "TRUE" compared without regard to case, false otherwise;
// a missing entry gives the default.
bool IniReadBool(const rtl::TBigIniFile& ini, const std::string& section, const std::string& ident,
                 bool defaultValue);

}  // namespace ConfigStore

// Sets up the module state for the host executable at executablePath (empty: the running
// process's executable): exe name, AppKey, INI path, the INI reader when the file exists, and
// the registry object on AppKey with its root chosen by the INI file. Set-up again replaces the
// previous state.
void InitializeConfigManager(const std::string& executablePath = std::string());
// Frees the registry object and the INI reader and clears the texts.
void FinalizeConfigManager();
