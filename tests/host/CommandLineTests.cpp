// The command line: parsing of global options and commands, the messages and exit codes of
// wrong lines and failed commands, and the output of info and event on a test folder.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "TestFolder.h"
#include "host/Commands.h"

namespace {

// What one in-process run leaves behind: the returned exit code and the two streams as text. Tests
// check which stream a message lands on, so the streams are kept apart.
struct TRun {
  int exitCode;
  std::string out;
  std::string err;
};

// Calls the host's entry point directly with string streams instead of starting a process. The
// arguments exclude the program name, so an empty vector stands for a bare call with no command.
TRun RunHost(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  const int exitCode = RunCommandLine(args, out, err);
  return {exitCode, out.str(), err.str()};
}

// Covers both spellings of an option value, "--name value" and "--name=value", on both sides of
// the command word.
TEST(CommandLine, TakesGlobalOptionsBeforeAndAfterTheCommand) {
  TCommandLine line =
      ParseCommandLine({"--plugins", "/p", "--log-level=4", "--date-format", "dd.mm.yyyy", "run",
                        "--seconds", "2", "--log-file", "/l", "--language=/de.txt"});
  EXPECT_EQ(line.Options.PluginsDir, "/p");
  // The text "4" from the "=" form arrives as a number; a value that is no number is refused, as
  // the "high" case in the next test shows.
  EXPECT_EQ(line.Options.ConsoleLogLevel, 4);
  EXPECT_EQ(line.Options.LogFile, "/l");
  EXPECT_EQ(line.Options.DateTimeFormat, "dd.mm.yyyy");
  EXPECT_EQ(line.Options.LanguageFile, "/de.txt");
  EXPECT_EQ(line.Command, "run");
  // The command's own words stay in their order, while --log-file and --language, which follow
  // them on the line, have been taken out as global options.
  EXPECT_EQ(line.Arguments, (std::vector<std::string>{"--seconds", "2"}));
}

TEST(CommandLine, WrongLinesExitWithTheUsageCodeAndAClearMessage) {
  // Each message is written without the program's prefix, which the check below adds. Most name
  // the offending word, so a case also pins that the right argument is blamed. The two refused
  // --seconds values cover both ends: -1 is negative, and 9223372036854775807 is the largest
  // signed 64-bit number, which a 64-bit parse alone would accept.
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{}, "no command given"},
      {{"bogus"}, "unknown command \"bogus\""},
      {{"--bogus", "info"}, "unknown option \"--bogus\""},
      {{"info", "--plugins"}, "--plugins needs a value (DIR)"},
      {{"--plugins=", "info"}, "--plugins needs a non-empty value (DIR)"},
      {{"--help=yes"}, "--help takes no value"},
      {{"--log-level", "high", "info"}, "--log-level needs a number from 0 to 99, not \"high\""},
      {{"info", "extra"}, "info: wrong number of arguments"},
      {{"event"}, "event: wrong number of arguments"},
      {{"event", "70000"}, "\"70000\" is no event"},
      {{"run", "--seconds", "-1"}, "run: --seconds needs a whole number of seconds"},
      {{"run", "--seconds", "9223372036854775807"},
       "run: --seconds needs a whole number of seconds"},
      {{"help", "bogus"}, "help: unknown command \"bogus\""},
      {{"play"}, "play: no FILE given"},
      {{"play", "--no-resume", "--exit-at-end"}, "play: no FILE given"},
      {{"play", "a.mp4", "--loop"}, "play: unknown option \"--loop\""},
      {{"play", "a.mp4", "--speed", "16"},
       "play: --speed needs a number from 0.25 to 8, not \"16\""},
      {{"play", "a.mp4", "--start"}, "play: --start needs a value"},
      {{"play", "a.mp4", "--window", "960"}, "play: --window needs a size WxH"},
      {{"play", "a.mp4", "--snapshot-dir", "/nonexistent/kvx"},
       "play: --snapshot-dir \"/nonexistent/kvx\" is no folder"},
      {{"play", "a.mp4", "--script", "1:jump"}, "play: --script: \"1:jump\" names no command"},
      {{"play", "a.mp4", "--script", "1:key=Left+Right"},
       "play: --script: \"1:key=Left+Right\" has no key name (such as Right or Home) as its value"},
      {{"settings", "--set", "Deinterlace=maybe"}, "settings: --set needs NAME=true or NAME=false"},
      {{"settings", "extra"}, "settings: unexpected \"extra\""},
  };
  for (const auto& c : cases) {
    TRun run = RunHost(c.args);
    EXPECT_EQ(run.exitCode, kExitCodeUsage) << c.message;
    // The prefix is joined to the message before the search, so the message must follow
    // "kinovex-host: " directly; the same words further along the line do not count.
    EXPECT_NE(run.err.find(std::string("kinovex-host: ") + c.message), std::string::npos)
        << run.err;
    // A line whose command was read (its global options were right) is sent to that command's
    // help; the others, and help's own, to the overview.
    const std::string command = c.args.empty() ? "" : c.args[0];
    // A message starting with "--" comes from a global option, which marks the line as wrong
    // before the command's turn. So {"info", "--plugins"} expects the overview hint although its
    // first word is a command, while {"event", "70000"} has a message starting with "event:" or
    // the quoted number and expects "help event". With no arguments the command is empty and must
    // not be found.
    const bool named =
        FindCommand(command) && command != "help" && std::string(c.message).rfind("--", 0) != 0;
    const std::string hint =
        named ? "Try 'kinovex-host help " + command + "'." : "Try 'kinovex-host --help'.";
    EXPECT_NE(run.err.find(hint), std::string::npos) << run.err;
  }
}

// Walks the host's own command table, so a newly added command is checked without a change here.
// The two spaces before the name and the one after it keep a name from matching inside a longer
// word.
TEST(CommandLine, HelpListsEveryCommand) {
  TRun run = RunHost({"--help"});
  EXPECT_EQ(run.exitCode, kExitCodeOk);
  for (const TCommand& command : Commands())
    EXPECT_NE(run.out.find(std::string("  ") + command.Name + " "), std::string::npos)
        << command.Name;
  EXPECT_EQ(RunHost({"help", "event"}).exitCode, kExitCodeOk);
}

// These lines are well formed, so they must give the failure code and not the usage code: only
// carrying them out shows that something is missing.
TEST(CommandLine, FailedCommandsExitWithTheFailureCode) {
  TRun missing = RunHost({"--plugins", "/nonexistent/kinovex", "info"});
  EXPECT_EQ(missing.exitCode, kExitCodeFailed);
  EXPECT_NE(missing.err.find(
                "kinovex-host: error: Plug-in folder \"/nonexistent/kinovex\" does not exist"),
            std::string::npos)
      << missing.err;

  TScratchFolder empty("host-empty");
  // The folder exists here; finding no plug-in in it is enough for info to fail.
  EXPECT_EQ(RunHost({"--plugins", empty.Path(), "info"}).exitCode, kExitCodeFailed);
  TRun noPlugin = RunHost({"--plugins", empty.Path(), "event", "1319"});
  EXPECT_EQ(noPlugin.exitCode, kExitCodeFailed);
  // This notice is expected among the normal output, not on the error stream, although the exit
  // code reports failure.
  EXPECT_NE(noPlugin.out.find("No plug-in loaded from " + empty.Path()), std::string::npos);

  TRun badLanguage =
      RunHost({"--plugins", empty.Path(), "--language", empty.File("none.txt"), "info"});
  EXPECT_EQ(badLanguage.exitCode, kExitCodeFailed);
  // The empty plug-in folder makes info fail by itself, so the exit code above proves little about
  // the language file; this message is the real check.
  EXPECT_NE(badLanguage.err.find("Cannot read language file"), std::string::npos);
}

// Files and folders of the wrong kind are refused with what they are, never opened: a FIFO
// would block the host for ever; a log file that cannot be made says why, and a file of NULs is
// no language file.
TEST(CommandLine, OptionsNamingNoRegularFileOrFolderFailWithTheirKind) {
  TScratchFolder folder("host-kinds");
  ASSERT_EQ(mkfifo(folder.File("fifo").c_str(), 0600), 0);
  folder.Write("file", "x");
  folder.Write("nul.lang", std::string(4096, '\0'));  // a binary file named by mistake
  // A link that points to itself can never be resolved, so looking it up fails with the system's
  // "too many levels" error instead of "does not exist".
  std::filesystem::create_symlink(folder.File("loop"), folder.File("loop"));
  const struct {
    std::vector<std::string> Args;
    std::string Message;
  } cases[] = {
      {{"--plugins", folder.Path(), "--language", folder.File("fifo"), "info"},
       "Cannot read language file \"" + folder.File("fifo") +
           "\": it is a FIFO, not a regular file"},
      {{"--plugins", folder.Path(), "--language", folder.Path(), "info"},
       "it is a directory, not a regular file"},
      {{"--plugins", folder.Path(), "--log-file", folder.File("fifo"), "info"},
       "Cannot open log file \"" + folder.File("fifo") + "\": it is a FIFO, not a regular file"},
      {{"--plugins", folder.File("file"), "info"},
       "Plug-in folder \"" + folder.File("file") + "\" is not a folder"},
      {{"--plugins", folder.File("loop"), "info"},
       "Plug-in folder \"" + folder.File("loop") +
           "\" cannot be read: Too many levels of symbolic links"},
      {{"--plugins", folder.Path(), "--log-file", folder.File("missing/host.log"), "info"},
       "Cannot open log file \"" + folder.File("missing/host.log") + "\": its folder \"" +
           folder.File("missing") +
           "\" does not exist (create it, or name a file in a folder that does)"},
      {{"--plugins", folder.Path(), "--log-file", "/proc/version", "info"},
       "Cannot open log file \"/proc/version\": "},  // the system's reason follows
      {{"--plugins", folder.Path(), "--language", folder.File("nul.lang"), "info"},
       "Language file \"" + folder.File("nul.lang") +
           "\", line 1: control byte 0x00; it is no text file"},
  };
  // The messages are searched for anywhere in the error text, because some entries hold only its
  // telling part, such as "it is a directory, not a regular file".
  for (const auto& c : cases) {
    const TRun run = RunHost(c.Args);
    EXPECT_EQ(run.exitCode, kExitCodeFailed) << c.Message;
    EXPECT_NE(run.err.find(c.Message), std::string::npos) << run.err;
  }
  if (getuid() != 0) {  // the superuser reads every folder
    TScratchFolder locked("host-locked");
    ASSERT_EQ(chmod(locked.Path().c_str(), 0), 0);
    const TRun run = RunHost({"--plugins", locked.Path(), "info"});
    // An EXPECT, not an ASSERT: a mismatch must not leave the test before the mode is restored
    // below.
    EXPECT_NE(run.err.find("cannot be read: Permission denied"), std::string::npos) << run.err;
    // With mode 0 the folder could not be listed by its owner either, so access is given back
    // before the scratch folder goes out of scope.
    chmod(locked.Path().c_str(), 0700);
  }
}

TEST(CommandLine, InfoAndEventReportTheLoadedPlugin) {
  TScratchFolder folder("host-commands");
  AddModule(folder, "TestPlugin.so");
  // The second module is the one that must be skipped: the summary expects "1 plug-in(s) loaded, 1
  // skipped." and info still exits with success.
  AddModule(folder, "ForeignKeyPlugin.so");
  TRun info = RunHost({"--plugins", folder.Path(), "--log-level", "0", "info"});
  EXPECT_EQ(info.exitCode, kExitCodeOk);
  // The pieces are matched with their line breaks and column padding, so a change to the layout of
  // the info output has to be made here too.
  for (const std::string& expected :
       {std::string("TestPlugin.so\n  File:           TestPlugin.so\n"),
        std::string("  Class:          TTestPlugin\n"),
        std::string("  Version:        0.0.0.0\n"),  // the test module carries no version note
        "  Module path:    " + folder.File("TestPlugin.so") + "\n",
        std::string("  Services:       IPluginInfo \"TestPlugin.so\"\n"),
        "  Information:    " + folder.File("TestPlugin.so") + "\n                  events:\n",
        std::string("Host\n  Services:       ILogger \"kinovex-host\" (the host)\n"),
        std::string("                  IPluginInfo \"TestPlugin.so\" (TestPlugin.so)\n"),
        std::string("  Settings pages: _Test\\_Page \"Test page\" (TestPlugin.so)\n"),
        std::string("1 plug-in(s) loaded, 1 skipped.")})
    EXPECT_NE(info.out.find(expected), std::string::npos) << expected << "\n" << info.out;

  // Mixes an event's name with plain numbers; the output must show both forms for each, as
  // store-settings becomes "Event 1319 (store-settings)".
  TRun event = RunHost(
      {"--plugins", folder.Path(), "--log-level", "0", "event", "store-settings", "1321", "1323"});
  EXPECT_EQ(event.exitCode, kExitCodeOk);
  // The whole output is compared, which also fixes the order of delivery to that of the arguments.
  // An event that no listener takes, here 1321, is reported with 0 and is not a failure.
  EXPECT_EQ(event.out,
            "Event 1319 (store-settings): delivered to 1 listener(s)\n"
            "Event 1321 (translate-captions): delivered to 0 listener(s)\n"
            "Event 1323 (load-settings): delivered to 1 listener(s)\n");
}

TEST(CommandLine, SettingsShowsThePagesAndStoresACheckBox) {
  TScratchFolder folder("host-settings");
  AddModule(folder, "TestPlugin.so");
  TRun show = RunHost({"--plugins", folder.Path(), "settings"});
  EXPECT_EQ(show.exitCode, kExitCodeOk);
  // Compared in full, so this fixes the page's order, the padding of grid cells, the mark for an
  // empty row and the box being clear at the start.
  EXPECT_EQ(show.out,
            "\nSettings page _Test\\_Page (TestPlugin.so)\n"
            "  Caption:        Test page\n"
            "  lblTitle:       Title\n"
            "  gdItems:        first                                     1\n"
            "                  (empty row)\n"
            "  cbOption:       [ ] Option\n");

  // The box can be named by its caption, by its control name, or by the caption in another letter
  // case; the reply repeats the name as it was typed.
  for (const char* name : {"Option", "cbOption", "option"}) {
    TRun set =
        RunHost({"--plugins", folder.Path(), "settings", "--set", std::string(name) + "=true"});
    EXPECT_EQ(set.exitCode, kExitCodeOk) << name;
    EXPECT_NE(set.out.find(std::string(name) +
                           " set to true.\nStored: event 1319 (store-settings) delivered "
                           "to 1 listener(s).\n"),
              std::string::npos)
        << set.out;
    // The page is printed with the new state, so the mark must have changed from "[ ]" to "[x]".
    EXPECT_NE(set.out.find("  cbOption:       [x] Option\n"), std::string::npos) << set.out;
  }
  TRun unknown = RunHost({"--plugins", folder.Path(), "settings", "--set", "Nothing=true"});
  // Which check boxes exist is known only from the loaded pages, so an unknown name is a failed
  // command, whereas a malformed value such as "Deinterlace=maybe" is a usage error.
  EXPECT_EQ(unknown.exitCode, kExitCodeFailed);
  EXPECT_NE(unknown.out.find("No settings page has a check box \"Nothing\"."), std::string::npos);
}

TEST(CommandLine, HelpOfACommandListsItsOptions) {
  // Both ways of asking must succeed and show the same key parts; "play --help" must not be
  // refused for its absent FILE.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"play", "--help"}, std::vector<std::string>{"help", "play"}}) {
    TRun run = RunHost(args);
    EXPECT_EQ(run.exitCode, kExitCodeOk);
    for (const char* text :
         {"Usage: kinovex-host [options] play FILE...", "--snapshot-dir DIR", "--stamp",
          "--no-resume", "--exit-at-end", "n >  p <", "Keys (in the window"})
      EXPECT_NE(run.out.find(text), std::string::npos) << text << "\n" << run.out;
  }
  // The short form -h is accepted after a command as well.
  EXPECT_NE(RunHost({"settings", "-h"}).out.find("--set NAME=true|false"), std::string::npos);
}

}  // namespace
