// The damaged set: deterministic broken copies of five clips of the standard set (MP4, MKV,
// AVI, MPEG-TS and MPEG-PS), made the way files break in the field: bit flips, bursts of noise
// over the header, truncations at many points, zeroed blocks, repeated and spliced chunks,
// header-only files, and sizes, counts and dimensions patched in the container's own headers.
// The robustness tests run every tool over each file. Called by main on the main thread.
#pragma once

#include <string>
#include <vector>

namespace mkclip {

inline constexpr const char* kDamagedListName = "damaged.txt";

// Writes the set into directory from the standard set in sourceDirectory, with
// directory/damaged.txt naming one file a line; answers the names. Throws std::runtime_error.
std::vector<std::string> WriteDamagedSet(const std::string& directory,
                                         const std::string& sourceDirectory);

}  // namespace mkclip
