// The duration and format of a movie file for the play command's status line, key seeks and
// failure messages. The engine
// service reports positions but no duration, so the host asks MediaInfo itself (loaded at run
// time, like every media library here; the host links none). Main thread.
#pragma once

#include <optional>
#include <string>

// The file's duration in seconds (whatever bytes its name has), or nothing when it is no regular
// file, MediaInfo is missing or does not know it.
std::optional<double> MovieDurationSeconds(const std::string& path);

// The container format MediaInfo sees in the file's bytes ("MPEG-4", "Matroska"...), or empty
// when it sees none (not a movie), is missing, or the file is no regular file.
std::string MovieFormatName(const std::string& path);
