// The text of `kinovex-host info`: per loaded plug-in its file, class, key, version, file date,
// module path, the services and settings pages it added, and the lines of its IPluginInfo.
// Called on the main thread after the plug-ins were loaded.
#pragma once

#include <ostream>

#include "host/HostSession.h"

// One "label  value" line of the host's reports (info, settings): the label in a 16-wide column.
inline constexpr const char* kFieldFormat = "  %-16s%s\n";

void WritePluginReport(std::ostream& out, THostSession& session);
