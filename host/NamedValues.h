// Small tables that name numbers (log levels, host events) for the host's messages and
// command line; constant data, usable from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

struct TNamedValue {
  int32_t Value;
  const char* Name;
};

// The name of value in the table, or nullptr.
inline const char* NameOf(std::span<const TNamedValue> table, int32_t value) {
  for (const TNamedValue& entry : table)
    if (entry.Value == value) return entry.Name;
  return nullptr;
}

// The value named name in the table (compared exactly), or nothing.
inline std::optional<int32_t> ValueOf(std::span<const TNamedValue> table, std::string_view name) {
  for (const TNamedValue& entry : table)
    if (name == entry.Name) return entry.Value;
  return std::nullopt;
}
