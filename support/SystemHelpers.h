// Small helpers on the running system shared by the plug-in shell and the engine: the host's
// installation folder, whether the process is a 32-bit one on a 64-bit system, and the version
// text of a file. Stateless; callable from any thread.
#pragma once

#include <string>

// The running executable's folder (the host's, since the plug-in runs inside it), ending in "/".
std::string ApplicationDir();

// True for a 32-bit process on a 64-bit system. The check is looked up first; where the system
// offers none (this 64-bit build), the answer is false. A check that fails raises rtl::Exception
// "IsWindows64: bad process handle".
bool IsWindows64();

// The file's version as "%d.%d.%d.%d" from its embedded version note; "0.0.0.0" for a file
// without one (or that cannot be read). The empty name means the running executable. A bare
// name (no folder) names the file beside the module that holds this code, as the system's
// loader finds a module next to its own; when no such file is there, the name is taken as given.
std::string GetFileVersion(const std::string& fileName);
