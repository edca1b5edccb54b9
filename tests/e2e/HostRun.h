// What the end-to-end tests share: clips made with kvx-mkclip into a private folder, the host
// run with the built plug-in and a private registry store, its --report lines read as they
// come, and the frame codes of the host's window (grabbed from the X server) and of PNG
// snapshots.
#pragma once

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/common/CommandRun.h"
#include "tests/common/ScratchRegistry.h"
#include "tools/framecode/FrameCode.h"

struct _XDisplay;

namespace e2e {

inline constexpr int kClipRate = 25;  // kvx-mkclip's default frame rate

// The scratch folder of this test process; its registry store is the host's.
kvxtest::TScratchFolder& Scratch();
// A clip made once per name with kvx-mkclip options into the scratch folder.
std::string MakeClip(const std::string& name, const std::string& options);

// The host command line with the built plug-in folder and the scratch registry store; the built
// host, or a copy of it at executable (whose folder is where the engine looks for libraries).
// The positions the host keeps go to stateFolder (its XDG_STATE_HOME); empty gives each run a
// folder of its own, so that no run starts where another left the same clip.
std::string HostCommand(const std::string& arguments, const std::string& executable = std::string(),
                        const std::string& stateFolder = std::string());

// The host ran to its end with the exit code, and neither a sanitizer nor the system reported a
// fault in it (the last run of every host ends with the engine's shutdown and the unload).
void ExpectCleanEnd(const kvxtest::TCommandRun& run, int exitCode);
// What was not clean about the end (the exit code or a fault report, with the output); empty for a
// clean end.
std::string UncleanEnd(const kvxtest::TCommandRun& run, int exitCode);

// One --report line: its first key (call, position, snapshot, script, window, summary) with its
// value, the other key=value pairs, and the time t.
struct TReportLine {
  std::string Key;
  std::string Value;
  std::map<std::string, std::string> Fields;
  double T = 0;
  std::string Text;
};
TReportLine ParseReportLine(const std::string& line);

// Tells report lines read soon after the host wrote them: the smallest lag seen between the
// host's time t and the time a line is read stands for reading at once, and a line read more than
// maxLagSeconds later than that is stale. A window grab shows what a fresh line says; the lines
// written while the test grabbed or waited tell of pictures gone since. The host's times start
// again at the load of the movie.
class TFreshness {
 public:
  explicit TFreshness(double maxLagSeconds) : FMaxLag(maxLagSeconds) {}
  bool Fresh(const TReportLine& report);

 private:
  double FMaxLag;
  double FPromptLag = INFINITY;
};

// The host's window as the X server keeps it, read for its frame code. Tests run in parallel on
// one X server and their windows overlap: Watch has the window's picture kept off screen, so
// that a grab reads this window's own pixels, not those of one above it.
class TWindowGrabber {
 public:
  TWindowGrabber();
  ~TWindowGrabber();
  TWindowGrabber(const TWindowGrabber&) = delete;
  TWindowGrabber& operator=(const TWindowGrabber&) = delete;
  // Takes the window the host names in its report ("window=ID", before the player draws into
  // it); answers whether the line named it.
  bool Follow(const TReportLine& report);
  // The frame code of the window followed.
  framecode::TReading Grab();
  // Grabs until the window shows the frame expected or timeoutMs have passed; the last reading.
  // For a picture the host has just been told is on screen: under heavy load the X server may
  // show what the player drew a moment later.
  framecode::TReading GrabShowing(int64_t expected, int timeoutMs);

 private:
  ::_XDisplay* FDisplay = nullptr;
  unsigned long FWindow = 0;
};

// A PNG file's pixels, BGRA, top row first, rows packed.
struct TPngPixels {
  int Width = 0;
  int Height = 0;
  std::vector<uint8_t> Pixels;
};
bool ReadPngPixels(const std::string& path, TPngPixels& png);

// The frame code of a PNG file.
framecode::TReading ReadPngFrameCode(const std::string& path);

}  // namespace e2e
