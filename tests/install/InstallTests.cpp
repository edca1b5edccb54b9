// Tests of the installed system as an administrator or a host maker meets it: the tree that the
// install rules lay out in a scratch DESTDIR, and the Debian package (built by cpack and
// unpacked into a scratch root). Both lie outside the build and source trees; the programs run
// from there with a clean library path, and the dynamic linker's trace (LD_DEBUG) of every run
// shows where each library and the plug-in came from, so that anything found through the build
// tree fails. The CTest fixtures of tests/install/CMakeLists.txt make both trees once. A host
// maker's side: the example host of the kinovex-dev files builds from the staged tree with
// pkg-config alone and plays there.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "rtl/Bitmap.h"
#include "tests/common/CommandRun.h"
#include "tests/common/FileContents.h"
#include "tools/framecode/FrameCode.h"

namespace fs = std::filesystem;
using ::testing::HasSubstr;

namespace {

std::vector<std::string> SplitList(const std::string& text, char separator) {
  std::vector<std::string> items;
  std::stringstream in(text);
  for (std::string item; std::getline(in, item, separator);)
    if (!item.empty()) items.push_back(item);
  return items;
}

const std::vector<std::string>& InstalledTools() {
  static const std::vector<std::string> tools = SplitList(KVX_INSTALLED_TOOLS, ',');
  return tools;
}

bool IsInstalled(const std::string& tool) {
  for (const std::string& installed : InstalledTools())
    if (installed == tool) return true;
  return false;
}

bool IsUnder(const std::string& path, const std::string& folder) {
  const std::string prefix = fs::path(folder).lexically_normal().string() + "/";
  return fs::path(path).lexically_normal().string().rfind(prefix, 0) == 0;
}

std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The files of the run-time layout, relative to the root: every installed tool and its manual
// page, the run-time layer, the plug-in and the documents. Nothing else (no test program, no
// static library) belongs there.
std::set<std::string> LayoutFiles() {
  std::set<std::string> files = {"usr/lib/kinovex/librtl.so",
                                 "usr/lib/kinovex/plugins/FFKinovex.so",
                                 "usr/share/doc/kinovex/README.md",
                                 "usr/share/doc/kinovex/copyright",
                                 "usr/share/doc/kinovex/changelog.gz",
                                 "usr/share/doc/kinovex/docs/performance.md",
                                 "usr/share/doc/kinovex/docs/reliability.md"};
  for (const std::string& tool : InstalledTools()) {
    files.insert("usr/bin/" + tool);
    files.insert("usr/share/man/man1/" + tool + ".1.gz");
  }
  return files;
}

// The development files: the host headers, the pkg-config file, the guide and the example host.
std::set<std::string> DevLayoutFiles() {
  std::set<std::string> files = {"usr/share/pkgconfig/kinovex.pc",
                                 "usr/share/doc/kinovex-dev/embedding.md",
                                 "usr/share/doc/kinovex-dev/copyright",
                                 "usr/share/doc/kinovex-dev/changelog.gz",
                                 "usr/share/doc/kinovex-dev/examples/minimal-host/MinimalHost.cpp",
                                 "usr/share/doc/kinovex-dev/examples/minimal-host/Makefile"};
  for (const std::string& header : SplitList(KVX_DEV_HEADERS, ','))
    files.insert("usr/include/kinovex/" + header);
  return files;
}

std::set<std::string> FilesUnder(const std::string& root) {
  std::set<std::string> files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root))
    if (!entry.is_directory()) files.insert(fs::relative(entry.path(), root).string());
  return files;
}

// A scratch working folder, removed at the end.
class TScratchFolder {
 public:
  TScratchFolder() {
    std::string pattern = fs::temp_directory_path() / "kvx-install-run-XXXXXX";
    if (mkdtemp(pattern.data())) FPath = pattern;
  }
  ~TScratchFolder() {
    if (!FPath.empty()) fs::remove_all(FPath);
  }
  TScratchFolder(const TScratchFolder&) = delete;
  TScratchFolder& operator=(const TScratchFolder&) = delete;
  const std::string& Path() const { return FPath; }

 private:
  std::string FPath;
};

// One run of an installed program with the dynamic linker's trace: the files it tried and the
// objects it started, in every process of the run.
struct TTracedRun {
  kvxtest::TCommandRun Run;
  std::vector<std::string> Tried;
  std::vector<std::string> Loaded;
};

// Runs a command line in the scratch folder, with no library path of the caller's, settings kept
// in the scratch folder and SDL's silent audio driver.
TTracedRun RunTraced(const std::string& workDir, const std::string& commandLine) {
  const std::string trace = workDir + "/ld-trace";
  TTracedRun traced;
  traced.Run = kvxtest::RunCommand(
      "cd " + ShellQuoted(workDir) + " && env -u LD_LIBRARY_PATH -u LD_PRELOAD" +
      " KVX_REGISTRY_DIR=" + ShellQuoted(workDir) + " XDG_CONFIG_HOME=" + ShellQuoted(workDir) +
      " XDG_STATE_HOME=" + ShellQuoted(workDir) +
      " SDL_AUDIODRIVER=dummy LD_DEBUG=libs LD_DEBUG_OUTPUT=" + ShellQuoted(trace) + " " +
      commandLine);
  for (const fs::directory_entry& entry : fs::directory_iterator(workDir)) {
    if (entry.path().filename().string().rfind("ld-trace.", 0) != 0) continue;
    std::stringstream lines(kvxtest::ReadFile(entry.path().string()));
    for (std::string line; std::getline(lines, line);) {
      const size_t tried = line.find("trying file=");
      const size_t init = line.find("calling init: ");
      if (tried != std::string::npos) traced.Tried.push_back(line.substr(tried + 12));
      if (init != std::string::npos) traced.Loaded.push_back(line.substr(init + 14));
    }
    fs::remove(entry.path());
  }
  return traced;
}

// The same for a program of the tree's bin folder.
TTracedRun RunInstalled(const std::string& root, const std::string& workDir,
                        const std::string& program, const std::string& arguments) {
  return RunTraced(workDir, ShellQuoted(root + "/usr/bin/" + program) + " " + arguments);
}

// Nothing was looked for in the build or source tree, and every object that started came from
// the installed tree or the system's library folders.
void ExpectOnlyTheTreeAndTheSystem(const TTracedRun& traced, const std::string& root) {
  EXPECT_FALSE(traced.Loaded.empty()) << "no linker trace";
  for (const std::string& path : traced.Tried) {
    EXPECT_FALSE(IsUnder(path, KVX_BUILD_DIR)) << "looked for " << path;
    EXPECT_FALSE(IsUnder(path, KVX_SOURCE_DIR)) << "looked for " << path;
  }
  for (const std::string& path : traced.Loaded)
    EXPECT_TRUE(IsUnder(path, root) || IsUnder(path, "/lib") || IsUnder(path, "/lib64") ||
                IsUnder(path, "/usr/lib"))
        << "loaded " << path;
}

bool LoadedFrom(const TTracedRun& traced, const std::string& file) {
  for (const std::string& path : traced.Loaded)
    if (fs::path(path).lexically_normal() == fs::path(file).lexically_normal()) return true;
  return false;
}

std::string DestdirRoot() { return KVX_DESTDIR; }
std::string PackageRoot() { return std::string(KVX_PACKAGE_DIR) + "/root"; }
std::string PackageFile() { return std::string(KVX_PACKAGE_DIR) + "/" + KVX_PACKAGE_FILE; }
std::string DevPackageFile() { return std::string(KVX_PACKAGE_DIR) + "/" + KVX_DEV_PACKAGE_FILE; }

TEST(InstalledTree, HoldsTheLayoutAndNothingElse) {
  std::set<std::string> expected = LayoutFiles();
  expected.merge(DevLayoutFiles());
  EXPECT_EQ(FilesUnder(DestdirRoot()), expected);
}

// The programs run from each tree: the destdir tree of `cmake --install` and the package's.
class InstalledPrograms : public ::testing::TestWithParam<std::string> {
 protected:
  std::string Root() const { return GetParam() == "destdir" ? DestdirRoot() : PackageRoot(); }
  TScratchFolder FWork;
};

TEST_P(InstalledPrograms, HostLoadsThePluginOfItsOwnTree) {
  ASSERT_FALSE(FWork.Path().empty());
  const std::string libDir = Root() + "/usr/lib/kinovex";
  const TTracedRun traced = RunInstalled(Root(), FWork.Path(), "kinovex-host", "info");
  ASSERT_EQ(traced.Run.ExitCode, 0) << traced.Run.Out << traced.Run.Err;
  EXPECT_THAT(traced.Run.Out, HasSubstr("Plug-in folder: " + libDir + "/plugins\n"));
  EXPECT_THAT(traced.Run.Out, HasSubstr("Module path:    " + libDir + "/plugins/FFKinovex.so\n"));
  EXPECT_THAT(traced.Run.Out, HasSubstr("Version:        " KVX_VERSION "\n"));
  EXPECT_THAT(traced.Run.Out, HasSubstr("1 plug-in(s) loaded, 0 skipped."));
  EXPECT_TRUE(LoadedFrom(traced, libDir + "/librtl.so"));
  EXPECT_TRUE(LoadedFrom(traced, libDir + "/plugins/FFKinovex.so"));
  ExpectOnlyTheTreeAndTheSystem(traced, Root());
}

// The test-media generator makes a clip from the tree; the other tools run on it, and the
// benchmark makes one short measurement with the tools beside it.
TEST_P(InstalledPrograms, ToolsRunFromTheirOwnTree) {
  ASSERT_FALSE(FWork.Path().empty());
  struct TToolRun {
    const char* Tool;
    const char* Arguments;
    const char* Shows;  // a line of what the run prints
  };
  const TToolRun runs[] = {
      {"kvx-mkclip", "--duration 1 --audio aac clip.mp4", ""},
      {"kvx-probe", "clip.mp4", "AudioStreamCount=1"},
      {"kvx-decode", "clip.mp4", "stream=0 type=video frames=25 "},
      {"kvx-play", "--no-display --audio-driver dummy --events clip.mp4", " state=psEnd\n"},
      {"kvx-bench", "--quick --repeat 1 --only P2 --media bench-media", "metric=P2 "},
  };
  for (const TToolRun& run : runs) {
    if (!IsInstalled(run.Tool)) continue;
    SCOPED_TRACE(run.Tool);
    const TTracedRun traced = RunInstalled(Root(), FWork.Path(), run.Tool, run.Arguments);
    ASSERT_EQ(traced.Run.ExitCode, 0) << traced.Run.Out << traced.Run.Err;
    EXPECT_THAT(traced.Run.Out, HasSubstr(run.Shows));
    ExpectOnlyTheTreeAndTheSystem(traced, Root());
  }
}

// The installed host's engine looks for its LAV folders under lib/kinovex (the host folder of
// the lookup in an installed tree), 64-bit first, and its settings page says 64-Bit.
TEST_P(InstalledPrograms, EngineLooksUnderLibKinovex64BitFirst) {
  ASSERT_FALSE(FWork.Path().empty());
  const TTracedRun clip = RunInstalled(Root(), FWork.Path(), "kvx-mkclip", "--duration 1 clip.mp4");
  ASSERT_EQ(clip.Run.ExitCode, 0) << clip.Run.Err;
  const bool hasDisplay = getenv("DISPLAY") && *getenv("DISPLAY");
  const std::string host = ShellQuoted(Root() + "/usr/bin/kinovex-host");
  const TTracedRun play =
      RunTraced(FWork.Path(), (hasDisplay ? "" : "xvfb-run -a -s '-screen 0 1280x720x24' ") + host +
                                  " --log-file log.txt play clip.mp4 --seconds 0.5 --report");
  ASSERT_EQ(play.Run.ExitCode, 0) << play.Run.Out << play.Run.Err;
  const std::string log = kvxtest::ReadFile(FWork.Path() + "/log.txt");
  EXPECT_THAT(log, HasSubstr("TMMEngine.LoadAVLib cp3ba " + Root() +
                             "/usr/lib/kinovex/Tools/filters/LAV64\n"));
  EXPECT_THAT(log, ::testing::Not(HasSubstr("/usr/bin/Tools/")));
  const TTracedRun settings = RunInstalled(Root(), FWork.Path(), "kinovex-host", "settings");
  ASSERT_EQ(settings.Run.ExitCode, 0) << settings.Run.Err;
  EXPECT_THAT(settings.Run.Out, HasSubstr("lblAV:          AV libs 64-Bit\n"));
}

// The machine-wide settings file alone sets the plug-in's settings; the user's file overrides
// it value by value.
TEST_P(InstalledPrograms, MachineWideSettingsApplyUnlessTheUserSetThem) {
  ASSERT_FALSE(FWork.Path().empty());
  const std::string key = "[\\SOFTWARE\\kinovex-host\\Kinovex]\n";
  kvxtest::WriteFile(FWork.Path() + "/HKEY_LOCAL_MACHINE.reg", key + "Deinterlace=0\n");
  const TTracedRun machine = RunInstalled(Root(), FWork.Path(), "kinovex-host", "settings");
  ASSERT_EQ(machine.Run.ExitCode, 0) << machine.Run.Err;
  EXPECT_THAT(machine.Run.Out, HasSubstr("cbDeinterlace:  [ ] Deinterlace\n"));
  kvxtest::WriteFile(FWork.Path() + "/HKEY_CURRENT_USER.reg", key + "Deinterlace=1\n");
  const TTracedRun user = RunInstalled(Root(), FWork.Path(), "kinovex-host", "settings");
  ASSERT_EQ(user.Run.ExitCode, 0) << user.Run.Err;
  EXPECT_THAT(user.Run.Out, HasSubstr("cbDeinterlace:  [x] Deinterlace\n"));
}

INSTANTIATE_TEST_SUITE_P(Trees, InstalledPrograms, ::testing::Values("destdir", "package"),
                         [](const auto& info) { return info.param; });

// The length of a line in characters (the rendered page is UTF-8).
size_t CharacterCount(const std::string& line) {
  size_t count = 0;
  for (unsigned char c : line) count += (c & 0xC0) != 0x80;
  return count;
}

// The long options a help text names ("--name").
std::set<std::string> OptionsNamed(const std::string& text) {
  std::set<std::string> options;
  for (size_t at = text.find("--"); at != std::string::npos; at = text.find("--", at + 2)) {
    size_t end = at + 2;
    while (end < text.size() &&
           (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '-'))
      ++end;
    if (end > at + 2) options.insert(text.substr(at, end - at));
    at = end - 2;
  }
  return options;
}

// The arguments that show a tool's help texts: --help, and the host's help of each command.
std::vector<std::string> HelpArguments(const std::string& tool) {
  if (tool != "kinovex-host") return {"--help"};
  return {"--help",    "help info",     "help event", "help run",
          "help play", "help settings", "help help"};
}

// Every help text of every installed program fits a terminal of 80 columns without wrapping.
TEST(HelpTexts, FitEightyColumns) {
  TScratchFolder work;
  for (const std::string& tool : InstalledTools()) {
    for (const std::string& argument : HelpArguments(tool)) {
      const TTracedRun help = RunInstalled(DestdirRoot(), work.Path(), tool, argument);
      ASSERT_EQ(help.Run.ExitCode, 0) << tool << " " << argument;
      std::stringstream lines(help.Run.Out);
      for (std::string line; std::getline(lines, line);)
        EXPECT_LE(CharacterCount(line), 79u) << tool << " " << argument << ":\n" << line;
    }
  }
}

// Each tool's page renders without a warning at 80 columns and no line is wider, it has the
// sections a user looks for, and it names every option that the tool's help (and the host's
// help of each command) names.
TEST(ManualPages, RenderAt80ColumnsWithTheirSectionsAndEveryOption) {
  TScratchFolder work;
  const std::vector<std::string> sections = {"NAME",  "SYNOPSIS",    "DESCRIPTION", "OPTIONS",
                                             "FILES", "ENVIRONMENT", "EXIT STATUS", "EXAMPLES"};
  for (const std::string& tool : InstalledTools()) {
    SCOPED_TRACE(tool);
    const std::string page = DestdirRoot() + "/usr/share/man/man1/" + tool + ".1.gz";
    const kvxtest::TCommandRun man =
        kvxtest::RunCommand("MANWIDTH=80 man --warnings -l -P cat " + ShellQuoted(page));
    EXPECT_EQ(man.ExitCode, 0);
    EXPECT_EQ(man.Err, "");
    EXPECT_THAT(man.Out, HasSubstr("NAME\n       " + tool + " - "));
    EXPECT_THAT(man.Out, ::testing::Not(HasSubstr(KVX_BUILD_DIR)));
    std::stringstream lines(man.Out);
    for (std::string line; std::getline(lines, line);) {
      EXPECT_LE(CharacterCount(line), 80u) << line;
    }
    for (const std::string& section : sections)
      EXPECT_THAT(man.Out, HasSubstr("\n" + section + "\n"));
    if (tool == "kinovex-host" || tool == "kvx-play") {
      EXPECT_THAT(man.Out, HasSubstr("\nKEYS\n"));
    }

    for (const std::string& argument : HelpArguments(tool)) {
      const TTracedRun help = RunInstalled(DestdirRoot(), work.Path(), tool, argument);
      ASSERT_EQ(help.Run.ExitCode, 0) << argument;
      for (const std::string& option : OptionsNamed(help.Run.Out))
        EXPECT_THAT(man.Out, HasSubstr(option)) << "named by " << tool << " " << argument;
    }
  }
}

// The control fields of the package: the name, the project's version, the architecture, and
// every library package the system needs at run time named once.
TEST(DebianPackage, ControlNamesTheVersionAndEachDependencyOnce) {
  const kvxtest::TCommandRun info =
      kvxtest::RunCommand("dpkg-deb --info " + ShellQuoted(PackageFile()));
  ASSERT_EQ(info.ExitCode, 0) << info.Err;
  EXPECT_THAT(info.Out, HasSubstr("\n Package: kinovex\n"));
  EXPECT_THAT(info.Out, HasSubstr("\n Version: " KVX_VERSION "\n"));
  EXPECT_THAT(info.Out, HasSubstr("\n Architecture: amd64\n"));
  const size_t depends = info.Out.find("\n Depends: ");
  ASSERT_NE(depends, std::string::npos);
  const size_t start = depends + 11;
  std::map<std::string, int> named;
  for (std::string entry :
       SplitList(info.Out.substr(start, info.Out.find('\n', start) - start), ',')) {
    entry.erase(0, entry.find_first_not_of(' '));
    ++named[entry.substr(0, entry.find(' '))];
  }
  std::vector<std::string> needed = SplitList(KVX_RUNTIME_PACKAGES, ',');
  needed.insert(needed.end(), {"libc6", "libstdc++6"});
  for (const std::string& package : needed) EXPECT_EQ(named[package], 1) << package;
  for (const auto& [package, count] : named) EXPECT_EQ(count, 1) << package;
}

// A package's files (directories left out), each checked to be owned by root, programs
// executable and every other file read-only for all but root.
std::set<std::string> PackageContents(const std::string& package) {
  const kvxtest::TCommandRun contents =
      kvxtest::RunCommand("dpkg-deb --contents " + ShellQuoted(package));
  EXPECT_EQ(contents.ExitCode, 0) << contents.Err;
  std::set<std::string> files;
  std::stringstream lines(contents.Out);
  for (std::string line; std::getline(lines, line);) {
    std::stringstream fields(line);
    std::string mode, owner, size, date, time, path;
    fields >> mode >> owner >> size >> date >> time >> path;
    EXPECT_EQ(owner, "root/root") << path;
    if (mode[0] == 'd') continue;
    EXPECT_EQ(path.rfind("./", 0), 0u) << line;
    path.erase(0, 2);
    files.insert(path);
    EXPECT_EQ(mode, path.rfind("usr/bin/", 0) == 0 ? "-rwxr-xr-x" : "-rw-r--r--") << path;
  }
  return files;
}

// Each package holds its part of the layout and nothing else.
TEST(DebianPackage, ContentsAreTheLayout) {
  EXPECT_EQ(PackageContents(PackageFile()), LayoutFiles());
  EXPECT_EQ(PackageContents(DevPackageFile()), DevLayoutFiles());
}

// The development package goes with exactly the run-time package of its build.
TEST(DebianPackage, DevelopmentPackageDependsOnItsOwnVersion) {
  const kvxtest::TCommandRun info = kvxtest::RunCommand(
      "dpkg-deb --field " + ShellQuoted(DevPackageFile()) + " Package Version Depends");
  ASSERT_EQ(info.ExitCode, 0) << info.Err;
  EXPECT_THAT(info.Out, HasSubstr("Package: kinovex-dev\n"));
  EXPECT_THAT(info.Out, HasSubstr("Version: " KVX_VERSION "\n"));
  EXPECT_THAT(info.Out, HasSubstr("Depends: kinovex (= " KVX_VERSION ")"));
}

TEST(DebianPackage, LintianReportsNoErrorAndNoWarning) {
  const kvxtest::TCommandRun lintian =
      kvxtest::RunCommand("lintian --fail-on error,warning " + ShellQuoted(PackageFile()) + " " +
                          ShellQuoted(DevPackageFile()) + " 2>&1");
  EXPECT_EQ(lintian.ExitCode, 0) << lintian.Out;
  EXPECT_THAT(lintian.Out, ::testing::Not(HasSubstr("E: "))) << lintian.Out;
  EXPECT_THAT(lintian.Out, ::testing::Not(HasSubstr("W: "))) << lintian.Out;
}

// pkg-config reading the staged tree's kinovex.pc, its prefix moved to where the stage lies.
std::string StagedPkgConfig() {
  return "env -u PKG_CONFIG_LIBDIR PKG_CONFIG_PATH=" +
         ShellQuoted(DestdirRoot() + "/usr/share/pkgconfig") + " pkg-config --define-prefix";
}

// The guide's promise: the development package holds every header the guide names.
TEST(DevelopmentFiles, EveryHeaderTheGuideNamesIsInstalled) {
  const std::string root = DestdirRoot() + "/usr";
  const std::string guide = kvxtest::ReadFile(root + "/share/doc/kinovex-dev/embedding.md");
  ASSERT_FALSE(guide.empty()) << "no installed guide";
  const std::regex named("`([a-z]+/[A-Za-z]+\\.h)`");
  std::set<std::string> headers;
  for (auto it = std::sregex_iterator(guide.begin(), guide.end(), named);
       it != std::sregex_iterator(); ++it)
    headers.insert((*it)[1]);
  EXPECT_FALSE(headers.empty());
  for (const std::string& header : headers)
    EXPECT_TRUE(fs::exists(root + "/include/kinovex/" + header))
        << header << " is named but not installed";
}

// Every installed header compiles on its own with the package's flags: the set includes all
// that its headers include.
TEST(DevelopmentFiles, EveryHeaderCompilesAlone) {
  std::string script = "flags=$(" + StagedPkgConfig() + " --cflags kinovex) || exit 1; ";
  for (const std::string& header : SplitList(KVX_DEV_HEADERS, ','))
    script += "echo '#include \"" + header +
              "\"' | g++ $flags -fsyntax-only -x c++ - 2>&1 | "
              "sed 's|^|" +
              header + ": |' & ";
  script += "wait";
  const kvxtest::TCommandRun compile = kvxtest::RunCommand("sh -c " + ShellQuoted(script));
  EXPECT_EQ(compile.ExitCode, 0);
  EXPECT_EQ(compile.Out, "");
}

// The example host, copied out of the staged tree, builds with its Makefile and pkg-config (never
// from the build or source tree), loads the staged plug-in, plays a clip of the staged
// generator, and saves the picture it stood on exactly (2.02 s: picture 50 at 25 pictures a
// second) as a BMP that carries that picture's frame code.
TEST(DevelopmentFiles, ExampleHostBuildsFromTheStageAndPlays) {
  TScratchFolder work;
  ASSERT_FALSE(work.Path().empty());
  const std::string example = work.Path() + "/minimal-host";
  fs::copy(DestdirRoot() + "/usr/share/doc/kinovex-dev/examples/minimal-host", example);
  const kvxtest::TCommandRun make =
      kvxtest::RunCommand("cd " + ShellQuoted(example) +
                          " && make PKG_CONFIG=" + ShellQuoted(StagedPkgConfig()) + " 2>&1");
  ASSERT_EQ(make.ExitCode, 0) << make.Out;
  EXPECT_THAT(make.Out, ::testing::Not(HasSubstr(KVX_SOURCE_DIR)));
  EXPECT_THAT(make.Out, ::testing::Not(HasSubstr(KVX_BUILD_DIR)));

  const TTracedRun clip = RunInstalled(DestdirRoot(), work.Path(), "kvx-mkclip",
                                       "--duration 3 --size 320x240 clip.mp4");
  ASSERT_EQ(clip.Run.ExitCode, 0) << clip.Run.Err;
  const bool hasDisplay = getenv("DISPLAY") && *getenv("DISPLAY");
  const std::string program = (hasDisplay ? "" : "xvfb-run -a -s '-screen 0 1280x720x24' ") +
                              ShellQuoted(example + "/minimal-host");
  const TTracedRun run = RunTraced(work.Path(), program + " clip.mp4 snap.bmp 2.02");
  ASSERT_EQ(run.Run.ExitCode, 0) << run.Run.Out << run.Run.Err;
  EXPECT_THAT(run.Run.Out, HasSubstr("picture=50 exact=2000000\n"));
  const std::string libDir = DestdirRoot() + "/usr/lib/kinovex";
  EXPECT_TRUE(LoadedFrom(run, libDir + "/librtl.so"));
  EXPECT_TRUE(LoadedFrom(run, libDir + "/plugins/FFKinovex.so"));
  ExpectOnlyTheTreeAndTheSystem(run, DestdirRoot());

  rtl::TBitmap snapshot;
  ASSERT_NO_THROW(snapshot.LoadFromFile(work.Path() + "/snap.bmp"));
  const framecode::TReading reading = framecode::ReadFrameCode(
      snapshot.Bits(), snapshot.Width(), snapshot.Height(), snapshot.BytesPerLine(), true);
  ASSERT_TRUE(reading.Readable) << reading.Reason;
  EXPECT_EQ(reading.Frame, 50);
}

}  // namespace
