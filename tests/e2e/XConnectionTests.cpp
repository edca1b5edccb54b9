// The X server going away under a playing host: the server closing the host's connection (what
// xkill does; here XKillClient on the host's window) and the server itself ending. The host
// stops the playback, says why and exits with status 1 (never by a signal, never with a
// sanitizer's report), and the settings store is as it was.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "tests/common/FileContents.h"
#include "tests/e2e/HostRun.h"
#include "tools/bench/XDisplay.h"

namespace {

constexpr int kPlayingMs = 300;  // how long the movie plays before the server goes

// A private X server of its own, which a test may end: DISPLAY is left as it was.
std::unique_ptr<TXServer> StartPrivateServer() {
  const std::string shared = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
  unsetenv("DISPLAY");
  auto server = std::make_unique<TXServer>();
  std::string error;
  const bool started = server->Start(&error);
  setenv("DISPLAY", shared.c_str(), 1);
  if (!started) ADD_FAILURE() << error;
  return started ? std::move(server) : nullptr;
}

// Closes the connection of the client that made window, as xkill does.
void KillClientOf(const std::string& display, unsigned long window) {
  Display* connection = XOpenDisplay(display.c_str());
  ASSERT_NE(connection, nullptr) << display;
  XKillClient(connection, window);
  XSync(connection, False);
  XCloseDisplay(connection);
}

TEST(E2E, ALostXConnectionStopsThePlayAndTheHostExitsWithStatusOne) {
  const std::string clip = e2e::MakeClip("xlost.mp4", "--size 160x120 --duration 4");
  const std::string store =
      (std::filesystem::path(e2e::Scratch().SubFolder("registry")) / "HKEY_CURRENT_USER.reg")
          .string();
  const std::string held =
      "; mine\n[\\SOFTWARE\\kinovex-host\\Kinovex]\nLAVVer=64\nDeinterlace=0\n";
  kvxtest::WriteFile(store, held);
  const struct {
    const char* Fault;
    bool ServerEnds;  // else the server closes the host's connection
  } cases[] = {{"the host's connection closed (xkill)", false}, {"the X server ends", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Fault);
    std::unique_ptr<TXServer> server = c.ServerEnds ? StartPrivateServer() : nullptr;
    if (c.ServerEnds && !server) continue;
    const std::string display = server ? server->Name() : std::getenv("DISPLAY");
    kvxtest::TCommandStream host("DISPLAY='" + display + "' " +
                                 e2e::HostCommand("play '" + clip + "' --report --seconds 30"));
    unsigned long window = 0;
    std::string line, summary;
    while (host.ReadLine(line)) {
      const e2e::TReportLine report = e2e::ParseReportLine(line);
      if (report.Key == "window") window = std::stoul(report.Value);
      if (report.Key == "call" && report.Value == "Play") break;
    }
    ASSERT_NE(window, 0u) << line;
    std::this_thread::sleep_for(std::chrono::milliseconds(kPlayingMs));
    if (server)
      server.reset();  // SIGTERM, and waited for
    else
      KillClientOf(display, window);
    while (host.ReadLine(line))
      if (line.rfind("summary ", 0) == 0) summary = line;
    const kvxtest::TCommandRun run = host.Finish();
    EXPECT_EQ(e2e::UncleanEnd(run, 1), "");
    EXPECT_NE(summary.find("result=failed reason=\"the connection to the X server was lost\""),
              std::string::npos)
        << summary << run.Err;
    EXPECT_EQ(kvxtest::ReadFile(store), held);
  }
}

}  // namespace
