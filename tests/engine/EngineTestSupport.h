// What the engine tests share: the units the plug-in module would start (log bridge, SDL
// loader, library loader), a private registry store and host folder, and a test host whose
// logger keeps the lines the engine writes.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/AVLibLocation.h"
#include "tests/common/ScratchRegistry.h"
#include "tests/plugin/TestHost.h"

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The engine's trace and failure lines logged since the test began (or Clear), as
  // "<level> <message>".
  const std::vector<std::string>& LogLines() const { return FLogger->lines; }
  void ClearLog() { FLogger->lines.clear(); }

  // A folder holding "LAV" and "LAV64"; a broken folder holds a damaged libavcodec, so that
  // loading from it fails.
  TAVLibSystem System(bool brokenLAV, bool brokenLAV64, bool isWindows64) const;
  // Every library unloaded, as before the first engine set-up.
  static void UnloadLibraries();

  kvxtest::TScratchFolder FScratch{"engine"};
  kvxtest::TScratchRegistry FRegistry{FScratch};

 private:
  rtl::IPtr<TTestHost> FHost;
  rtl::IPtr<TTestLogger> FLogger;
};
