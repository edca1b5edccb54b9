// Test support: the distribution's FFmpeg libraries that the log-bridge and file-name tests
// need, loaded through the layer's loader (which also installs the log callback and the
// unicode protocol), once per test process.
#pragma once

#include <gtest/gtest.h>

#include "ffruntime/FFBindings.h"
#include "ffruntime/FFLoad.h"

// Loads the decoder's libraries by their plain names (idempotent).
inline void BindTestLibraries() {
  if (FFLoader()->AllLoaded(DecoderLibraries)) return;
  FFLoader()->SetLibraryPath("");
  ASSERT_TRUE(FFLoader()->LoadSet(DecoderLibraries)) << FFLoader()->LastError();
}
