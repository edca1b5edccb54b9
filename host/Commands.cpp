// The command line of kinovex-host: see Commands.h.
#include "host/Commands.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <iterator>
#include <optional>
#include <sstream>

#include "host/NamedValues.h"
#include "host/PlayCommand.h"
#include "host/SettingsCommand.h"
#include "host/PluginReport.h"
#include "review/HelpText.h"
#include "rtl/Format.h"
#include "rtl/SysUtils.h"

#ifndef KVX_VERSION
// Turns the argument list into the run of one command and an exit code. ParseCommandLine splits
// the list into global options, a command name and that command's own arguments; RunCommandLine
// then answers version and help requests itself or calls the function that kCommands holds for the
// name. The command gets a TCommandContext, which creates the host session when it is first asked
// for. A wrong line is reported by throwing EUsageError, which RunCommandLine turns into
// kExitCodeUsage and a hint at the fitting help.
#define KVX_VERSION "unknown"
#endif

namespace {

constexpr const char* kProgram = "kinovex-host";
constexpr const char* kOptionPrefix = "--";
// Event ids travel as uint16_t, so this is the largest number that the cast in ParseEventId keeps
// unchanged.
constexpr int64_t kMaxEventId = 0xFFFF;
constexpr int kMinLogLevel = 0;
constexpr int kMaxLogLevel = 99;

// --- global options ---

struct TOption {
  const char* Name;
  const char* Value;  // nullptr: a switch without value
  const char* Help;
  // Called once the presence of the value has been checked; a switch gets an empty string. It may
  // still throw EUsageError for a bad value, as --log-level does.
  void (*Apply)(TCommandLine& line, const std::string& value);
};

// Checks the range on the 64-bit number, before narrowing: 4294967299 is refused here, whereas a
// bare cast to int would make it 3.
int ParseLogLevel(const std::string& value) {
  std::optional<int64_t> level = rtl::TryStrToInt64(value);
  if (!level || *level < kMinLogLevel || *level > kMaxLogLevel)
    throw EUsageError(rtl::Format("--log-level needs a number from %d to %d, not \"%s\"",
                                  kMinLogLevel, kMaxLogLevel, value.c_str()));
  return static_cast<int>(*level);
}

// One table serves both parsing and the overview, so a new row is recognised and listed at once,
// in this order.
const TOption kOptions[] = {
    {"--plugins", "DIR",
     "load the plug-ins of DIR (default: plugins beside the executable, or "
     "../lib/kinovex/plugins when installed)",
     [](TCommandLine& l, const std::string& v) { l.Options.PluginsDir = v; }},
    {"--log-file", "FILE", "also write every log line to FILE",
     [](TCommandLine& l, const std::string& v) { l.Options.LogFile = v; }},
    {"--log-level", "N",
     "show log lines up to level N on stderr (2 failures, 3 warnings, 4 traces, 5 debug; default "
     "3)",
     [](TCommandLine& l, const std::string& v) { l.Options.ConsoleLogLevel = ParseLogLevel(v); }},
    {"--language", "FILE", "read caption texts (key=text lines) from FILE",
     [](TCommandLine& l, const std::string& v) { l.Options.LanguageFile = v; }},
    {"--date-format", "PATTERN", "the format of dates and times (default yyyy.mm.dd hh:nn:ss)",
     [](TCommandLine& l, const std::string& v) { l.Options.DateTimeFormat = v; }},
    {"--help", nullptr, "show this help",
     [](TCommandLine& l, const std::string&) { l.Help = true; }},
    {"--version", nullptr, "show the host's version",
     [](TCommandLine& l, const std::string&) { l.Version = true; }},
};

const TOption* FindOption(const std::string& name) {
  for (const TOption& option : kOptions)
    if (name == option.Name) return &option;
  return nullptr;
}

// Judges by the look alone. "-h" is the one short form; another single-dash word such as "-1"
// counts as an ordinary argument.
bool IsOption(const std::string& arg) { return arg.rfind(kOptionPrefix, 0) == 0 || arg == "-h"; }

// Applies the global option at args[i] (as "--name value" or "--name=value"); answers false
// when it is no global option. Advances i past a separate value.
bool ApplyGlobalOption(TCommandLine& line, const std::vector<std::string>& args, size_t& i) {
  const std::string& arg = args[i];
  const size_t equals = arg.find('=');
  // Only the first "=" splits: "--plugins=a=b" gives the name "--plugins" and the value "a=b".
  // Without "=", substr gets npos and keeps the whole argument.
  const std::string name = arg == "-h" ? "--help" : arg.substr(0, equals);
  const TOption* option = FindOption(name);
  // Nothing has been consumed and i is unchanged, so the caller can still give the argument to the
  // command or refuse it.
  if (!option) return false;
  std::string value;
  if (option->Value && equals != std::string::npos) {
    value = arg.substr(equals + 1);
  } else if (option->Value) {
    if (i + 1 >= args.size())
      throw EUsageError(rtl::Format("%s needs a value (%s)", option->Name, option->Value));
    // The next argument is taken whatever it looks like: "--log-file --help" names a file
    // "--help". i stops on the value, and the caller's loop steps past it.
    value = args[++i];
  } else if (equals != std::string::npos) {
    throw EUsageError(rtl::Format("%s takes no value", option->Name));
  }
  // Catches both spellings of an empty value, "--plugins=" and a separate empty argument.
  if (option->Value && value.empty())
    throw EUsageError(rtl::Format("%s needs a non-empty value (%s)", option->Name, option->Value));
  option->Apply(line, value);
  return true;
}

// --- host events ---

constexpr TNamedValue kHostEvents[] = {
    {kEventStoreSettings, "store-settings"},
    {kEventTranslateCaptions, "translate-captions"},
    {kEventLoadSettings, "load-settings"},
};

// Tries the names first, then a number. The range test comes before the cast, which would wrap
// 65536 to 0 and -1 to 65535.
uint16_t ParseEventId(const std::string& text) {
  if (std::optional<int32_t> named = ValueOf(kHostEvents, text))
    return static_cast<uint16_t>(*named);
  std::optional<int64_t> id = rtl::TryStrToInt64(text);
  if (!id || *id < 0 || *id > kMaxEventId)
    throw EUsageError(rtl::Format(
        "\"%s\" is no event: give an id from 0 to 65535 or store-settings, translate-captions, "
        "load-settings",
        text.c_str()));
  return static_cast<uint16_t>(*id);
}

std::string EventLabel(uint16_t id) {
  const char* name = NameOf(kHostEvents, id);
  return name ? rtl::Format("%u (%s)", unsigned{id}, name) : std::to_string(id);
}

// --- the commands ---

int RunInfo(TCommandContext& context) {
  RequireArguments(context, 0, 0);
  const int kept = context.LoadPlugins();
  // Written before the result is judged, so a folder that yields no plug-in gets its report as
  // well as the failure code.
  WritePluginReport(context.Out(), context.Session());
  return kept > 0 ? kExitCodeOk : kExitCodeFailed;
}

int RunEvent(TCommandContext& context) {
  RequireArguments(context, 1, SIZE_MAX);
  std::vector<uint16_t> ids;
  // All arguments are converted before anything is loaded or fired: a typo in the last one stops
  // the command before the first event.
  for (const std::string& arg : context.Arguments()) ids.push_back(ParseEventId(arg));
  if (context.LoadPlugins() == 0) return NoPluginLoaded(context);
  int result = kExitCodeOk;
  for (uint16_t id : ids) {
    TEventDelivery delivery = context.Session().Host().FireEvent(id);
    context.Session().ServiceMainThread(0);
    context.Out() << rtl::Format("Event %s: delivered to %d listener(s)\n", EventLabel(id).c_str(),
                                 delivery.Delivered);
    for (const std::string& failure : delivery.Failures) {
      context.Out() << "  failed: " << failure << "\n";
      // One failure decides the exit code, but the loop goes on, so the remaining events are still
      // fired.
      result = kExitCodeFailed;
    }
  }
  return result;
}

int RunRun(TCommandContext& context) {
  RequireArguments(context, 0, 2);
  std::optional<int64_t> seconds;
  if (!context.Arguments().empty()) {
    // --seconds is no global option, so ParseCommandLine leaves it here as two arguments.
    // "--seconds" alone and "--seconds=5" are single arguments and are refused.
    if (context.Arguments()[0] != "--seconds" || context.Arguments().size() != 2)
      throw EUsageError("run: expected --seconds N or nothing");
    seconds = rtl::TryStrToInt64(context.Arguments()[1]);
    // The deadline is kept in the clock's nanoseconds: a count that does not fit there is refused.
    if (!seconds || *seconds < 0 ||
        !rtl::SecondsToMicroseconds(static_cast<double>(*seconds) * 1000))
      throw EUsageError(rtl::Format("run: --seconds needs a whole number of seconds, not \"%s\"",
                                    context.Arguments()[1].c_str()));
  }
  if (context.LoadPlugins() == 0) return NoPluginLoaded(context);
  // Stands before the prompt and lives until the function returns, so it spans the whole wait in
  // RunUntil.
  const TStopSignals signals;
  context.Out() << "Running; press Ctrl+C to stop." << std::endl;
  // Without --seconds this is simply the present moment, and the condition below ignores it
  // because seconds is empty. With --seconds 0 the deadline has passed at the first test.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(seconds.value_or(0));
  context.Session().RunUntil([&] {
    return TStopSignals::Requested() || (seconds && std::chrono::steady_clock::now() >= deadline);
  });
  return kExitCodeOk;
}

// The overview's first column: a command with its arguments, an option with its value.
constexpr int kNameColumn = 22;

// The command with its arguments for the overview's column; a synopsis too long for it keeps
// the required arguments and stands "[options]" for the rest (the command's help lists them).
std::string CommandSynopsis(const TCommand& command) {
  std::string synopsis = std::string(command.Name) + " " + command.Arguments;
  // "run [--seconds N]" has 17 characters and stays whole. A 24-character "cmd FILE [--a N] [--b
  // N]" is cut at the first " [" and becomes "cmd FILE [options]".
  if (synopsis.size() <= static_cast<size_t>(kNameColumn)) return synopsis;
  const size_t optional = synopsis.find(" [");
  return synopsis.substr(0, optional) + " [options]";
}

void WriteUsage(std::ostream& out) {
  std::ostringstream text;
  text << "Usage: " << kProgram << " [options] COMMAND [ARGUMENTS]\n\n"
       << "The reference host of the Kinovex video-player plug-in: loads the plug-ins of a folder "
       << "and drives them through the host interfaces.\n\nCommands:\n";
  // The "*" takes kNameColumn as the padded width, so a summary starts after 2 + 22 + 2 = 26
  // characters. A longer name is not cut but pushes its summary to the right.
  for (const TCommand& command : Commands())
    text << rtl::Format("  %-*s  %s\n", kNameColumn, CommandSynopsis(command).c_str(),
                        command.Summary);
  text << "\n" << kProgram << " help COMMAND shows a command's own options and keys.\n\nOptions:\n";
  for (const TOption& option : kOptions)
    text << rtl::Format(
        "  %-*s  %s\n", kNameColumn,
        (std::string(option.Name) + (option.Value ? std::string(" ") + option.Value : "")).c_str(),
        option.Help);
  text << "\nExit codes: 0 success, 1 the command failed, 2 wrong command line.\n";
  out << WrapHelpText(text.str());
}

void WriteCommandHelp(std::ostream& out, const TCommand& command) {
  std::string text = WrappedUsage(std::string("Usage: ") + kProgram + " [options] " + command.Name,
                                  command.Arguments) +
                     "\n\n" + command.Summary + "\n";
  // Some rows of kCommands give no details; appending a null pointer to a string would be
  // undefined.
  if (command.Details) text += std::string("\n") + command.Details;
  text += std::string("\nGlobal options (") + kProgram +
          " --help) may stand before or after the command.\n";
  out << WrapHelpText(text);
}

int RunHelp(TCommandContext& context) {
  RequireArguments(context, 0, 1);
  if (context.Arguments().empty()) {
    WriteUsage(context.Out());
    return kExitCodeOk;
  }
  const TCommand* command = FindCommand(context.Arguments()[0]);
  if (!command)
    throw EUsageError(rtl::Format("help: unknown command \"%s\"", context.Arguments()[0].c_str()));
  WriteCommandHelp(context.Out(), *command);
  return kExitCodeOk;
}

// Drives lookup, dispatch and the overview. The table needs the address of RunHelp and so stands
// below it; the help functions above reach it through Commands() and FindCommand.
const std::vector<TCommand> kCommands = {
    {"info", "", "load the plug-ins and show what each is and registered", RunInfo},
    {"event", "ID|NAME...",
     "load the plug-ins and fire host events in order: store-settings (1319), "
     "translate-captions (1321), load-settings (1323), any id",
     RunEvent},
    {"run", "[--seconds N]", "load the plug-ins and service them until Ctrl+C (or N seconds)",
     RunRun},
    {"play", kPlayArguments, "play a movie through the multimedia engine in a window of the host",
     RunPlay, kPlayDetails},
    {"settings", kSettingsArguments,
     "show the plug-ins' settings pages; --set changes a check box and stores it", RunSettings,
     kSettingsDetails},
    {"help", "[COMMAND]", "show the help, or a command's", RunHelp},
};

}  // namespace

// Both bounds are inclusive, and SIZE_MAX as max means no upper limit. The commands here call it
// first, so a wrong count is refused before plug-ins are loaded.
void RequireArguments(TCommandContext& context, size_t min, size_t max) {
  const size_t count = context.Arguments().size();
  if (count < min || count > max)
    throw EUsageError(rtl::Format("%s: wrong number of arguments; see %s help %s",
                                  context.Line().Command.c_str(), kProgram,
                                  context.Line().Command.c_str()));
}

// Returns the exit code so that a command can report and leave in one statement.
int NoPluginLoaded(TCommandContext& context) {
  context.Out() << "No plug-in loaded from " << context.Session().PluginsDir() << "\n";
  return kExitCodeFailed;
}

TCommandLine ParseCommandLine(const std::vector<std::string>& args) {
  TCommandLine line;
  for (size_t i = 0; i < args.size(); ++i) {
    // Global options are taken on either side of the command, so a command cannot have an option
    // of its own with one of their names. "--log-level 4 run --seconds 5" sets the level and
    // leaves "--seconds" and "5" to run.
    if (IsOption(args[i]) && ApplyGlobalOption(line, args, i)) continue;
    if (!line.Command.empty()) {
      line.Arguments.push_back(args[i]);
    } else if (IsOption(args[i])) {
      // Before the command an unknown option has no owner and is an error; after it, the branch
      // above passes it on for the command to judge.
      throw EUsageError(rtl::Format("unknown option \"%s\"", args[i].c_str()));
    } else {
      line.Command = args[i];
    }
  }
  return line;
}

THostSession& TCommandContext::Session() {
  // Later calls return the same session, so plug-ins loaded by LoadPlugins are the ones a command
  // then works with.
  if (!FSession) FSession = std::make_unique<THostSession>(FLine.Options);
  return *FSession;
}

int TCommandContext::LoadPlugins() { return Session().LoadPlugins(); }

const std::vector<TCommand>& Commands() { return kCommands; }

// The result points into kCommands, so callers must not free it; nullptr for an unknown or empty
// name.
const TCommand* FindCommand(const std::string& name) {
  for (const TCommand& command : kCommands)
    if (name == command.Name) return &command;
  return nullptr;
}

int RunCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // Where a wrong line sends its reader: the help of the command it names, else the overview.
  std::string helpHint = std::string(kProgram) + " --help";
  try {
    const TCommandLine line = ParseCommandLine(args);
    // Reached only when parsing succeeded, so a parsing error keeps the general hint even if the
    // line names a command.
    if (FindCommand(line.Command) && line.Command != "help")
      helpHint = std::string(kProgram) + " help " + line.Command;
    if (line.Version) {
      out << kProgram << " " << KVX_VERSION << "\n";
      return kExitCodeOk;
    }
    // Stays nullptr for an unknown command too: "bogus --help" shows the overview and succeeds,
    // while "help bogus" is a usage error.
    const TCommand* helpFor =
        line.Help && !line.Command.empty() ? FindCommand(line.Command) : nullptr;
    if (line.Help) {
      if (helpFor)
        WriteCommandHelp(out, *helpFor);
      else
        WriteUsage(out);
      return kExitCodeOk;
    }
    if (line.Command.empty()) throw EUsageError("no command given");
    const TCommand* command = FindCommand(line.Command);
    if (!command) throw EUsageError(rtl::Format("unknown command \"%s\"", line.Command.c_str()));
    // Destroyed when Run returns or throws, in either case before a handler below writes its
    // message.
    TCommandContext context(line, out);
    return command->Run(context);
  } catch (const EUsageError& e) {
    err << kProgram << ": " << e.Message() << "\nTry '" << helpHint << "'.\n";
    return kExitCodeUsage;
  } catch (const std::exception& e) {
    err << kProgram << ": error: " << e.what() << "\n";
    return kExitCodeFailed;
  }
}
