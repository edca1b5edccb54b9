// Writing of damaged inputs (see Damage.h).
#include "tools/mkclip/Damage.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <stdexcept>
#include <vector>

namespace mkclip {
namespace {

// Produces broken input files in two ways: WriteDamaged writes a new file that is empty,
// pseudo-random or a cut-off copy of another, while BreakEditLists patches an existing file in
// place without changing its length. Both throw std::runtime_error when a file can't be opened.
constexpr int64_t kDefaultRandomBytes = 65536;

std::vector<char> Contents(const TDamageOptions& damage) {
  switch (damage.Kind) {
    case TDamageOptions::dmEmpty:
      return {};
    case TDamageOptions::dmRandom: {
      // The same seed and size give the same bytes on every platform, as the standard fixes this
      // generator's sequence.
      std::mt19937 generator(damage.Seed);
      std::vector<char> bytes(damage.Bytes < 0 ? kDefaultRandomBytes : damage.Bytes);
      for (char& byte : bytes) byte = static_cast<char>(generator() & 0xFF);
      return bytes;
    }
    case TDamageOptions::dmTruncate: {
      std::ifstream in(damage.Source, std::ios::binary);
      if (!in) throw std::runtime_error("cannot read " + damage.Source);
      std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
      const auto keep = damage.Bytes < 0 ? bytes.size() / 2 : static_cast<size_t>(damage.Bytes);
      // Without the min, a length beyond the source's would pad the copy with zero bytes.
      bytes.resize(std::min(keep, bytes.size()));
      return bytes;
    }
  }
  return {};
}

}  // namespace

int64_t WriteDamaged(const TDamageOptions& damage, const std::string& output) {
  // The bytes are complete before the output is opened and truncated, so an unreadable source
  // leaves an existing output alone, and source and output may be the same file.
  const auto bytes = Contents(damage);
  const auto folder = std::filesystem::path(output).parent_path();
  if (!folder.empty()) std::filesystem::create_directories(folder);
  std::ofstream out(output, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + output);
  return static_cast<int64_t>(bytes.size());
}

void BreakEditLists(const std::string& path) {
  constexpr std::string_view kType = "elst";
  constexpr size_t kCountAt = 8;  // after the type: version (1 byte), flags (3), entry count (4)
  std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
  if (!file) throw std::runtime_error("cannot open " + path);
  // The iterators read from the stream's buffer and don't set its end-of-file state, so the seeks
  // and writes below still work.
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  int broken = 0;
  for (size_t at = bytes.find(kType); at != std::string::npos; at = bytes.find(kType, at + 1)) {
    // The four size bytes in front of the type and the four count bytes must lie inside the file.
    if (at < 4 || at + kCountAt + 4 > bytes.size()) continue;
    // Box sizes are big-endian. The casts to unsigned char stop bytes above 127 from being
    // sign-extended.
    const auto size = static_cast<uint32_t>(static_cast<unsigned char>(bytes[at - 4]) << 24 |
                                            static_cast<unsigned char>(bytes[at - 3]) << 16 |
                                            static_cast<unsigned char>(bytes[at - 2]) << 8 |
                                            static_cast<unsigned char>(bytes[at - 1]));
    // The four letters can also turn up by chance in media data. A real box has at least 16 bytes:
    // size, type, version with flags, and count.
    if (size < 16 || at - 4 + size > bytes.size()) continue;  // not a box header
    file.seekp(static_cast<std::streamoff>(at + kCountAt));
    // The count becomes 4294967295 while the box keeps its size, so it promises far more entries
    // than it holds.
    file.write("\xff\xff\xff\xff", 4);
    ++broken;
  }
  if (!file) throw std::runtime_error("cannot write " + path);
  if (broken == 0)
    throw std::runtime_error(path + " holds no edit list to break (MP4 and MOV have them)");
}

}  // namespace mkclip
