// The manifest line that describes a clip: its name, then for each stream in file order a
// `type=` key that starts it and further key=value pairs (see README.md). The standard set
// writes one per file into its manifest; `kvx-mkclip --describe` prints the line of the clip
// it makes.
#pragma once

#include <string>

#include "tools/mkclip/Options.h"

namespace mkclip {

std::string ManifestLine(const std::string& name, const TClipOptions& clip);

}  // namespace mkclip
