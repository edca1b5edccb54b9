// Fuzz target: the registry store's parser on any file content. What it writes back must read
// back to the same text (a write never changes what it does not touch), and a value set on the
// parsed store must read back.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "rtl/RegistryStore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  rtl::TRegistryData parsed = rtl::TRegistryData::Parse(text);
  const std::string written = parsed.Serialize("fuzz");
  if (rtl::TRegistryData::Parse(written).Serialize("fuzz") != written) std::abort();
  parsed.Set("\\Fuzz\\Key", "Name", std::string(text.substr(0, 64)));
  const rtl::TRegistryData reread = rtl::TRegistryData::Parse(parsed.Serialize("fuzz"));
  const std::string* value = reread.Find("\\fuzz\\key", "name");
  if (!value || *value != text.substr(0, 64)) std::abort();
  return 0;
}
