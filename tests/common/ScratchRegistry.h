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
    if (const char* previous = std::getenv(kVariable)) previous_ = previous;
    setenv(kVariable, folder.SubFolder("registry").c_str(), 1);
  }
  ~TScratchRegistry() {
    if (previous_.empty())
      unsetenv(kVariable);
    else
      setenv(kVariable, previous_.c_str(), 1);
  }
  TScratchRegistry(const TScratchRegistry&) = delete;
  TScratchRegistry& operator=(const TScratchRegistry&) = delete;

  static constexpr const char* kVariable = "KVX_REGISTRY_DIR";

 private:
  std::string previous_;
};

}  // namespace kvxtest
