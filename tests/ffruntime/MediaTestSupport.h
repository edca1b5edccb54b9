// Test support for tests on the standard clips: the decoder libraries loaded through the
// loader, and an input opened the way the player opens one (file-name conversion, unicode
// protocol), closed again by its unique_ptr.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ffruntime/FFBindings.h"
#include "ffruntime/FFLoad.h"
#include "ffruntime/UnicodeProtocol.h"
#include "rtl/SysUtils.h"

namespace mediatest {

inline std::string MediaFile(const std::string& name) {
  return std::string(KVX_MEDIA_DIR) + "/" + name;
}

// Opens path and reads its stream information; *error receives FFmpeg's code on failure.
inline TUnicodeInputPtr OpenInput(const std::string& path, int* error = nullptr) {
  AVFormatContext* context = nullptr;
  int result = UnicodeOpenInput(&context, FileNameToURL(rtl::Utf8ToWide(path)), nullptr, nullptr);
  if (result >= 0) result = ff::avformat_find_stream_info(context, nullptr);
  if (error) *error = result;
  TUnicodeInputPtr input(context);
  if (result < 0) input.reset();
  return input;
}

// Loads the loader's decoder set for the test and unloads it afterwards.
class TDecoderLibrariesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitializeFFLoad();
    ASSERT_TRUE(FFLoader()->LoadSet(DecoderLibraries)) << FFLoader()->LastError();
  }
  void TearDown() override { FinalizeFFLoad(); }
};

}  // namespace mediatest
