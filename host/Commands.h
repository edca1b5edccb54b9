// The command line of kinovex-host: global options, a table of subcommands and their dispatch.
// A new command (play, seek, snapshot, ...) is one more row in the command table with its
// handler. Runs on the main thread.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "host/HostSession.h"
#include "rtl/Exception.h"

// Exit codes.
constexpr int kExitCodeOk = 0;
constexpr int kExitCodeFailed = 1;  // the command ran and failed (no plug-in, bad file, ...)
constexpr int kExitCodeUsage = 2;   // the command line itself is wrong

// A wrong command line: unknown command or option, missing or malformed value.
class EUsageError : public rtl::Exception {
 public:
  using rtl::Exception::Exception;
};

struct TCommandLine {
  THostOptions Options;
  bool Help = false;
  bool Version = false;
  std::string Command;                 // empty when none was given
  std::vector<std::string> Arguments;  // what follows the command, global options taken out
};

// Global options are recognised before and after the command; before it, any other option is a
// usage error, after it, other options belong to the command. Raises EUsageError.
TCommandLine ParseCommandLine(const std::vector<std::string>& args);

// What a command handler works with: the parsed line, the output, and the host session, set up
// on first use.
class TCommandContext {
 public:
  TCommandContext(const TCommandLine& line, std::ostream& out) : FLine(line), FOut(out) {}
  const TCommandLine& Line() const { return FLine; }
  const std::vector<std::string>& Arguments() const { return FLine.Arguments; }
  std::ostream& Out() { return FOut; }
  THostSession& Session();
  // Sets the session up and loads the plug-ins; answers how many were kept.
  int LoadPlugins();

 private:
  const TCommandLine& FLine;
  std::ostream& FOut;
  std::unique_ptr<THostSession> FSession;
};

struct TCommand {
  const char* Name;
  const char* Arguments;  // synopsis of the arguments, for the help
  const char* Summary;
  int (*Run)(TCommandContext& context);  // answers the exit code; raises on failure
  const char* Details = nullptr;         // the command's own options and notes, for its help
};

// Raises EUsageError when the command got fewer than min or more than max arguments.
void RequireArguments(TCommandContext& context, size_t min, size_t max);
// Says that the plug-in folder gave no plug-in; answers kExitCodeFailed.
int NoPluginLoaded(TCommandContext& context);

const std::vector<TCommand>& Commands();
const TCommand* FindCommand(const std::string& name);

// Parses args (without the program name), runs the command and answers the exit code. Usage
// errors and failures are reported on err with a clear message.
int RunCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
