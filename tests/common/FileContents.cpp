// See FileContents.h.
#include "tests/common/FileContents.h"

#include <fstream>
#include <iterator>

namespace kvxtest {

// Copies bytes through binary-mode streams and reports no failure to the caller.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const std::string& bytes) {
  // The temporary stream flushes and closes as this statement ends.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace kvxtest
