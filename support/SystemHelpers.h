// Small helpers on the running system shared by the plug-in shell and the engine: the host's
// installation folder, whether the system is a 64-bit one, and the version
// text of a file. Stateless; callable from any thread.
#pragma once

#include <string>

// The running executable's folder (the host's, since the plug-in runs inside it), ending in "/".
std::string ApplicationDir();

// True on a 64-bit system: always for a 64-bit process, and for a 32-bit one when the kernel
// is a 64-bit one. It chooses the 64-bit library folder first and names the settings page's
// "64-Bit". A kernel that cannot be asked raises rtl::Exception "IsWindows64: bad process
// handle".
bool IsWindows64();

// The file's version as "%d.%d.%d.%d" from its embedded version note; "0.0.0.0" for a file
// without one (or that cannot be read). The empty name means the running executable. A bare
// name (no folder) names the file beside the module that holds this code, as the system's
// loader finds a module next to its own; when no such file is there, the name is taken as given.
std::string GetFileVersion(const std::string& fileName);
