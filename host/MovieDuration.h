// The duration and format of a movie file as MediaInfo sees them, for the play command's failure
// messages (and its duration when the engine offers none). MediaInfo is loaded at run time, like
// every media library here (the host links none), in a child process with a deadline and a
// memory bound, never in the host itself. Main thread.
#pragma once

#include <optional>
#include <string>

// The file's duration in seconds (whatever bytes its name has), or nothing when it is no regular
// file, MediaInfo is missing or does not know it.
std::optional<double> MovieDurationSeconds(const std::string& path);

// The container format MediaInfo sees in the file's bytes ("MPEG-4", "Matroska"...), or empty
// when it sees none (not a movie), is missing, or the file is no regular file.
std::string MovieFormatName(const std::string& path);

// The hidden first argument that makes the executable the child asking MediaInfo:
// "<exe> --mediainfo-field FIELD NAME" writes the general FIELD of the file NAME to standard
// output and ends.
inline constexpr const char* kMediaInfoFieldCommand = "--mediainfo-field";
[[noreturn]] void AnswerMediaInfoField(const std::string& field, const std::string& name);
// The executable started as that child: this one (the host) unless a test names the built host.
void SetMediaInfoAnswerer(const std::string& executable);
