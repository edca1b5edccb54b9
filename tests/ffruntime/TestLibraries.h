// Test support: the distribution's FFmpeg libraries that the log-bridge and file-name tests
// need, loaded and bound once per test process.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "ffruntime/AVCodecBinding.h"
#include "ffruntime/AVFormatBinding.h"
#include "ffruntime/AVUtilBinding.h"
#include "rtl/DynLib.h"

inline void BindOne(const char* fileName, void (*bind)(const std::string&, rtl::HMODULE)) {
  rtl::HMODULE handle = rtl::LoadLibrary(fileName);
  ASSERT_NE(handle, nullptr) << rtl::LastLibraryError();
  bind(fileName, handle);
}

// Loads libavutil, libavcodec and libavformat and binds their entry points (idempotent).
inline void BindTestLibraries() {
  static bool bound = false;
  if (bound) return;
  BindOne("libavutil.so.57", ff::avutil::BindLibrary);
  BindOne("libavcodec.so.59", ff::avcodec::BindLibrary);
  BindOne("libavformat.so.59", ff::avformat::BindLibrary);
  bound = true;
}
