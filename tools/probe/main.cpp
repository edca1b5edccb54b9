// kvx-probe [--lav DIR] [--json] FILE...
//
// The support tool for looking at a user's file: loads the player's libraries through the
// runtime layer's loader (from DIR, else the distribution's), opens each file the way the
// player does and prints what the decoder component finds in it. A file that cannot be opened
// prints its error text on stderr; the exit code is then 1 (2 for a usage or library error).
#include <cstdio>
#include <string>
#include <vector>

#include "ffruntime/FFLoad.h"
#include "ffruntime/FFLog.h"
#include "tools/common/ToolCommandLine.h"
#include "tools/probe/ProbeReport.h"

namespace {

constexpr int kExitFileFailed = 1;
constexpr int kExitLibraryFailed = 2;

struct TOptions {
  std::string LibraryDir;
  bool Json = false;
  std::vector<std::string> Files;
};

int Probe(const TOptions& options) {
  FFLoader()->SetLibraryPath(options.LibraryDir);
  if (!FFLoader()->LoadSet(PlayerLibraries)) {
    std::fprintf(stderr, "kvx-probe: %s\n", FFLoader()->LastError().c_str());
    return kExitLibraryFailed;
  }
  int exitCode = 0;
  int printed = 0;
  std::vector<TProbeResult> results;
  for (const std::string& file : options.Files) {
    results.push_back(ProbeFile(file));
    const TProbeResult& result = results.back();
    if (!result.Error.empty()) {
      std::fprintf(stderr, "%s\n", result.Error.c_str());
      exitCode = kExitFileFailed;
    } else if (!options.Json) {
      std::fputs(((printed++ > 0 ? "\n" : "") + FormatPlain(result)).c_str(), stdout);
    }
  }
  if (options.Json) std::fputs(FormatJson(results).c_str(), stdout);
  return exitCode;
}

}  // namespace

int main(int argc, char** argv) {
  TOptions options;
  toolcli::TToolCommandLine line("kvx-probe", "[--lav DIR] [--json] FILE...",
                                 "Shows what the player's FFmpeg layer sees in each file.");
  line.App()
      .add_option("--lav", options.LibraryDir,
                  "load the FFmpeg libraries from DIR (default: the system's)")
      ->type_name("DIR");
  line.App().add_flag("--json", options.Json, "print a JSON array instead of Name=value lines");
  line.App().add_option("FILE", options.Files, "the files to look at")->required();
  if (const auto exitCode = line.Parse(argc, argv)) return *exitCode;
  InitializeFFLog();
  InitializeFFLoad();
  // The libraries stay loaded until the process ends: unloading them just before the exit
  // gains nothing, and a leak checker can then still name what they allocated.
  return Probe(options);
}
