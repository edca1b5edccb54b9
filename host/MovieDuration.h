// The duration of a movie file for the play command's status line and key seeks. The engine
// service reports positions but no duration, so the host asks MediaInfo itself (loaded at run
// time, like every media library here; the host links none). Main thread.
#pragma once

#include <optional>
#include <string>

// The file's duration in seconds (whatever bytes its name has), or nothing when it is no regular
// file, MediaInfo is missing or does not know it.
std::optional<double> MovieDurationSeconds(const std::string& path);
