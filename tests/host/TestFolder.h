// Plug-in folders for the host tests: a scratch folder (tests/common/ScratchFolder.h) filled
// with copies of the modules built for the tests.
#pragma once

#include <filesystem>
#include <string>

#include "tests/common/ScratchFolder.h"

using kvxtest::TScratchFolder;

// Copies a module built for the tests (e.g. "TestPlugin.so") into the folder.
inline void AddModule(const TScratchFolder& folder, const std::string& name) {
  std::filesystem::copy_file(std::filesystem::path(KVX_TEST_MODULE_DIR) / name, folder.File(name));
}
