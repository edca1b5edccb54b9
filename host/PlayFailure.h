// Why the play command could not play a file, in words a person can act on: what is wrong with
// the path itself (missing, a folder, another kind of file, unreadable, empty), else what the
// engine's reason and the file's bytes tell (the player's libraries missing, no sound device for
// a movie of sound alone, a movie that is damaged, a file that is no movie). Main thread.
#pragma once

#include <string>

// What keeps the path from being a movie file to open: "the file does not exist", "it is a
// folder, ..."; empty for a regular file that can be read and holds bytes.
std::string FileProblem(const std::string& path);

// The meaning of a failed open of a file without a FileProblem, from the engine's reason (its
// last error text) and the container format MediaInfo sees in the file (empty: none).
std::string OpenFailureMeaning(const std::string& engineReason, const std::string& format);
