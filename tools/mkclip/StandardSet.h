// The standard test set: the clips that the project's tests name, written into one folder with
// a manifest (one line per file: its name, then key=value pairs per stream in file order) that
// tests check the files against. The manifest's first line stamps the generator version and
// option set; a folder whose stamp matches is left as it is, so every test run can ask for it.
#pragma once

#include <string>

namespace mkclip {

inline constexpr const char* kManifestName = "manifest.txt";

// Writes the set into directory unless it is already up to date; throws std::runtime_error.
void WriteStandardSet(const std::string& directory);

}  // namespace mkclip
