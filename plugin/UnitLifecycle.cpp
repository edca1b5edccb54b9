// Ordered start and shutdown of a module's units: see UnitLifecycle.h.
#include "plugin/UnitLifecycle.h"

#include <exception>

namespace {

std::string FailureText(const TUnitLifecycle& unit, std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return std::string(unit.Name) + ": " + e.what();
  } catch (...) {
    return std::string(unit.Name) + ": unknown error";
  }
}

}  // namespace

int InitializeUnits(const TUnitLifecycle* units, int count, std::string& failure) {
  for (int i = 0; i < count; ++i) {
    try {
      if (units[i].Initialize) units[i].Initialize();
    } catch (...) {
      failure = FailureText(units[i], std::current_exception());
      FinalizeUnits(units, i);
      return 0;
    }
  }
  return count;
}

void FinalizeUnits(const TUnitLifecycle* units, int count) {
  for (int i = count - 1; i >= 0; --i) {
    try {
      if (units[i].Finalize) units[i].Finalize();
    } catch (...) {
      // Shutdown goes on: the remaining units still free what they own.
    }
  }
}
