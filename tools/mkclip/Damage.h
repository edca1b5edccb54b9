// Damaged inputs for tests of failure paths: a truncated copy of a clip, a zero-byte file, a
// file of random bytes (deterministic for a seed) and a clip with broken edit lists.
#pragma once

#include <string>

#include "tools/mkclip/Options.h"

namespace mkclip {

// Writes the damaged file to output; returns its size in bytes. Throws std::runtime_error.
int64_t WriteDamaged(const TDamageOptions& damage, const std::string& output);

// Makes every edit list ("elst" box) of the MP4/MOV file at path claim 0xffffffff entries, as
// in damaged camera files: a reader that trusts the count rather than the box's size allocates
// and loops for ever. Throws std::runtime_error when the file holds no edit list.
void BreakEditLists(const std::string& path);

}  // namespace mkclip
