// The one command-line style of the project's tools, on CLI11: --help (and -h) prints the
// generated help, headed by "usage: TOOL SYNOPSIS", on stdout and ends with 0; a usage error
// prints "TOOL: MESSAGE" and the usage line on stderr and ends with kExitUsage. Each tool's main
// builds its options on App() and calls Parse once, on the main thread.
#pragma once

#include <optional>
#include <string>

#include <CLI/CLI.hpp>

namespace toolcli {

inline constexpr int kExitUsage = 2;

class TToolCommandLine {
 public:
  // synopsis: what follows the tool's name on the usage line, e.g. "[--json] FILE...".
  TToolCommandLine(std::string toolName, std::string synopsis, std::string description);

  CLI::App& App() { return FApp; }
  const std::string& UsageLine() const { return FUsageLine; }

  // Parses the command line: the exit code to end with now (0 after --help, kExitUsage after a
  // usage error, both printed), or nothing when the tool should run.
  std::optional<int> Parse(int argc, char** argv);

 private:
  std::string Message(const CLI::Error& error) const;
  bool NeedsArguments() const;

  std::string FToolName;
  std::string FUsageLine;
  CLI::App FApp;
};

// A checker for options that take a count of seconds from outside: a finite number from
// minimum on, small enough to convert to microseconds (and nanoseconds) without overflow.
CLI::Validator SecondsValidator(double minimum);

// A CLI11 check without its name, so that the help shows only the value's own name.
CLI::Validator Unnamed(CLI::Validator check);

}  // namespace toolcli
