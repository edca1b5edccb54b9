// kvx-bench [--quick] [--only P1,P3] [--repeat N] [--media DIR]
//
// Measures the player against bare loops over the same libraries, in one run, on clips it
// makes itself with kvx-mkclip, under the same X server (a private Xvfb when there is no
// DISPLAY). Prints one line per metric and last "summary met=N of M"; progress goes to stderr.
// Exit status 0 when every measurement could run (goals met or not), 1 when setting up failed,
// 2 for a wrong command line.

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>

#include "ffruntime/FFLoad.h"
#include "ffruntime/FFLog.h"
#include "ffruntime/SDLLoader.h"
#include "player/ROZorada.h"
#include "tools/bench/BenchClips.h"
#include "tools/bench/BenchRuns.h"
#include "tools/bench/PlayerPath.h"
#include "tools/bench/SiblingTool.h"
#include "tools/bench/XDisplay.h"
#include "tools/common/ToolCommandLine.h"

namespace {

constexpr int kSetupFailed = 1;

// "P1,P3" into the set of metric ids; unknown is set to the first id that is none.
std::set<std::string> ParseOnly(const std::string& list, std::string* unknown) {
  std::set<std::string> ids;
  std::stringstream stream(list);
  std::string id;
  const auto& groups = BenchGroups();
  while (std::getline(stream, id, ',')) {
    if (id.empty()) continue;
    if (std::find(groups.begin(), groups.end(), id) == groups.end() && unknown->empty())
      *unknown = id;
    ids.insert(id);
  }
  return ids;
}

// ${XDG_CACHE_HOME:-~/.cache}/kvx-bench: writable wherever kvx-bench is installed.
std::string DefaultMediaFolder() {
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache)
    return std::string(cache) + "/kvx-bench";
  if (const char* home = std::getenv("HOME"); home && *home)
    return std::string(home) + "/.cache/kvx-bench";
  return "/tmp/kvx-bench-" + std::to_string(getuid());
}

int Run(const TBenchOptions& options) {
  TXServer server;
  std::string error;
  if (!server.Start(&error)) {
    std::fprintf(stderr, "kvx-bench: %s\n", error.c_str());
    return kSetupFailed;
  }
  std::fprintf(stderr, "kvx-bench: X server %s\n", server.Name().c_str());
  TBenchClips clips;
  if (!MakeBenchClips(options.MediaFolder, options.Quick, &clips, &error)) {
    std::fprintf(stderr, "kvx-bench: %s\n", error.c_str());
    return kSetupFailed;
  }
  TROZorada player;
  if (!player.LoadLibraries(L"", true)) {
    std::fprintf(stderr, "kvx-bench: %s\n", player.LastError().c_str());
    return kSetupFailed;
  }
  // The engine makes a player of its own, with the settings of an empty store.
  std::unique_ptr<TPlayerPath> component = MakeComponentPath(player);
  std::unique_ptr<TPlayerPath> engine = MakeEnginePath(&error);
  if (!engine) {
    std::fprintf(stderr, "kvx-bench: %s\n", error.c_str());
    return kSetupFailed;
  }
  TBenchRuns runs(options, player, {component.get(), engine.get()}, clips);
  runs.Run();
  return EXIT_SUCCESS;
}

}  // namespace

int main(int argc, char** argv) {
  TBenchOptions options;
  std::string only;
  options.MediaFolder = DefaultMediaFolder();
  toolcli::TToolCommandLine line(
      "kvx-bench", "[--quick] [--only P1,P3] [--repeat N] [--media DIR]",
      "Measures the player against bare loops over the same libraries, in one run.");
  CLI::App& app = line.App();
  app.add_flag("--quick", options.Quick, "small, short clips and short measurements (a smoke run)");
  app.add_option("--only", only,
                 "comma-separated metric ids to run: P1 ... P7, P2b (next file), S (stop latency), "
                 "R1 R2 (frame review)")
      ->check(CLI::Validator(
          [](std::string& list) {
            std::string unknown;
            ParseOnly(list, &unknown);
            return unknown.empty()
                       ? std::string()
                       : "unknown metric " + unknown + " (known: P1 ... P7, P2b, S, R1, R2)";
          },
          ""))
      ->type_name("IDS");
  app.add_option("--repeat", options.Repeat, "repetitions of each measurement (default 5)")
      ->check(toolcli::Unnamed(CLI::Range(1, 100)))
      ->type_name("N");
  app.add_option("--media", options.MediaFolder,
                 "folder for the clips it makes (kept for later runs)")
      ->type_name("DIR");
  if (const auto exitCode = line.Parse(argc, argv)) return *exitCode;
  std::string unknown;
  options.Only = ParseOnly(only, &unknown);
  InitializeFFLog();
  InitializeSDLLoader();
  InitializeFFLoad();
  const int status = Run(options);
  FinalizeFFLoad();
  FinalizeSDLLoader();
  FinalizeFFLog();
  return status;
}
