// The play command's failure messages: see PlayFailure.h.
#include "host/PlayFailure.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "rtl/SysUtils.h"

namespace {

// The engine's words when the player's libraries are missing: "FFmpeg libraries not loaded.",
// "SDL not loaded.", "Library avutil not loaded.", each with the load's own error after it.
constexpr const char* kLibrariesMissingMark = " not loaded.";
// The engine's words when the picture could not be set up (no X display, no window): nothing is
// wrong with the file then.
constexpr const char* kDisplayMark = "SDL";
// The player's words for a file whose only stream is sound when no sound device opens.
constexpr const char* kNoSoundMark = "no sound device could be opened";

}  // namespace

std::string FileProblem(const std::string& path) {
  if (rtl::IsPipeName(path)) return std::string();  // no file: what the pipe brought is the matter
  struct stat status {};
  if (stat(path.c_str(), &status) != 0)
    return errno == ENOENT || errno == ENOTDIR
               ? "the file does not exist"
               : std::string("it cannot be looked at (") + std::strerror(errno) + ")";
  if (S_ISDIR(status.st_mode)) return "it is a folder, not a movie file";
  if (!S_ISREG(status.st_mode)) return "it " + rtl::NotRegularFileReason(path);
  // Opened as the player would, without waiting on anything.
  const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (descriptor < 0)
    return std::string("it cannot be read (") + std::strerror(errno) + "): check its permissions";
  close(descriptor);
  if (status.st_size == 0) return "the file is empty";
  return std::string();
}

std::string OpenFailureMeaning(const std::string& engineReason, const std::string& format) {
  if (engineReason.find(kLibrariesMissingMark) != std::string::npos)
    return "the player's libraries (FFmpeg, SDL 1.2) could not be loaded: install them, or mend "
           "the library "
           "the reason names";
  if (engineReason.find(kNoSoundMark) != std::string::npos)
    return "no sound device could be opened, and the movie has no picture: on a machine without "
           "sound, play it "
           "with --audio-driver dummy (or SDL_AUDIODRIVER=dummy)";
  if (engineReason.find(kDisplayMark) != std::string::npos)
    return "the player could not set up its picture";
  if (!format.empty())
    return "the movie is damaged or cut short (its bytes say " + format +
           ", but the player cannot read them)";
  return "it is not a movie (the player knows no format in its bytes)";
}
