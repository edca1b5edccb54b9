// A private registry store for a test: KVX_REGISTRY_DIR points into a scratch folder for the
// lifetime of the object (the previous value comes back afterwards), so that what a test or the
// host it runs stores never reaches the user's settings or another test's.
#pragma once

#include <cstdlib>
#include <string>

#include "tests/common/ScratchFolder.h"

namespace kvxtest {

class TScratchRegistry {
 public:
  explicit TScratchRegistry(const TScratchFolder& folder) {
    if (const char* previous = std::getenv(kVariable)) FPrevious = previous;
    setenv(kVariable, folder.SubFolder("registry").c_str(), 1);
  }
  ~TScratchRegistry() {
    if (FPrevious.empty())
      unsetenv(kVariable);
    else
      setenv(kVariable, FPrevious.c_str(), 1);
  }
  TScratchRegistry(const TScratchRegistry&) = delete;
  TScratchRegistry& operator=(const TScratchRegistry&) = delete;

  static constexpr const char* kVariable = "KVX_REGISTRY_DIR";

 private:
  std::string FPrevious;
};

}  // namespace kvxtest
