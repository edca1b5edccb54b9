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
#include "tools/probe/ProbeReport.h"

namespace {

constexpr int ExitFileFailed = 1;
constexpr int ExitUsage = 2;

constexpr char Usage[] =
    "usage: kvx-probe [--lav DIR] [--json] FILE...\n"
    "  --lav DIR  load the FFmpeg libraries from DIR (default: the system's)\n"
    "  --json     print a JSON array instead of Name=value lines\n";

struct TOptions {
  std::string LibraryDir;
  bool Json = false;
  std::vector<std::string> Files;
};

// Parses the command line; false (with a message printed) for a usage error.
bool ParseArguments(int argc, char** argv, TOptions& options, bool& help) {
  bool onlyFiles = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (onlyFiles || arg.empty() || arg[0] != '-') {
      options.Files.push_back(arg);
    } else if (arg == "--") {
      onlyFiles = true;
    } else if (arg == "--json") {
      options.Json = true;
    } else if (arg == "--lav" && i + 1 < argc) {
      options.LibraryDir = argv[++i];
    } else if (arg == "--help" || arg == "-h") {
      help = true;
      return true;
    } else {
      std::fprintf(stderr, "kvx-probe: %s: %s\n%s", arg.c_str(),
                   arg == "--lav" ? "needs a folder" : "unknown option", Usage);
      return false;
    }
  }
  if (options.Files.empty()) {
    std::fputs(Usage, stderr);
    return false;
  }
  return true;
}

int Probe(const TOptions& options) {
  FFLoader()->SetLibraryPath(options.LibraryDir);
  if (!FFLoader()->LoadSet(PlayerLibraries)) {
    std::fprintf(stderr, "kvx-probe: %s\n", FFLoader()->LastError().c_str());
    return ExitUsage;
  }
  int exitCode = 0;
  int printed = 0;
  std::vector<TProbeResult> results;
  for (const std::string& file : options.Files) {
    results.push_back(ProbeFile(file));
    const TProbeResult& result = results.back();
    if (!result.Error.empty()) {
      std::fprintf(stderr, "%s\n", result.Error.c_str());
      exitCode = ExitFileFailed;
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
  bool help = false;
  if (!ParseArguments(argc, argv, options, help)) return ExitUsage;
  if (help) {
    std::fputs(Usage, stdout);
    return 0;
  }
  InitializeFFLog();
  InitializeFFLoad();
  // The libraries stay loaded until the process ends: unloading them just before the exit
  // gains nothing, and a leak checker can then still name what they allocated.
  return Probe(options);
}
