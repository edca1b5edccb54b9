// Damaged inputs for tests of failure paths: a truncated copy of a clip, a zero-byte file and
// a file of random bytes (deterministic for a seed).
#pragma once

#include <string>

#include "tools/mkclip/Options.h"

namespace mkclip {

// Writes the damaged file to output; returns its size in bytes. Throws std::runtime_error.
int64_t WriteDamaged(const TDamageOptions& damage, const std::string& output);

}  // namespace mkclip
