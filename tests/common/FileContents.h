// Whole-file reads and writes for tests: the bytes of a file as they are, and a file made from
// given bytes (replacing what was there).
#pragma once

#include <string>

namespace kvxtest {

// The file's bytes; empty when it cannot be read.
std::string ReadFile(const std::string& path);
// Writes bytes as the whole file, creating or truncating it.
void WriteFile(const std::string& path, const std::string& bytes);

}  // namespace kvxtest
