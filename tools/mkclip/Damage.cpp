// Writing of damaged inputs (see Damage.h).
#include "tools/mkclip/Damage.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <vector>

namespace mkclip {
namespace {

constexpr int64_t kDefaultRandomBytes = 65536;

std::vector<char> Contents(const TDamageOptions& damage) {
  switch (damage.Kind) {
    case TDamageOptions::dmEmpty:
      return {};
    case TDamageOptions::dmRandom: {
      std::mt19937 generator(damage.Seed);
      std::vector<char> bytes(damage.Bytes < 0 ? kDefaultRandomBytes : damage.Bytes);
      for (char& byte : bytes) byte = static_cast<char>(generator() & 0xFF);
      return bytes;
    }
    case TDamageOptions::dmTruncate: {
      std::ifstream in(damage.Source, std::ios::binary);
      if (!in) throw std::runtime_error("cannot read " + damage.Source);
      std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      const auto keep = damage.Bytes < 0 ? bytes.size() / 2 : static_cast<size_t>(damage.Bytes);
      bytes.resize(std::min(keep, bytes.size()));
      return bytes;
    }
  }
  return {};
}

}  // namespace

int64_t WriteDamaged(const TDamageOptions& damage, const std::string& output) {
  const auto bytes = Contents(damage);
  const auto folder = std::filesystem::path(output).parent_path();
  if (!folder.empty()) std::filesystem::create_directories(folder);
  std::ofstream out(output, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + output);
  return static_cast<int64_t>(bytes.size());
}

}  // namespace mkclip
