// A test module with both entry points but another host's key: the host must skip it without
// calling Initialize.
#include <cstdint>
#include <cstdlib>

constexpr uint16_t kForeignKey = 1234;

extern "C" __attribute__((visibility("default"))) uint16_t getPluginKey() { return kForeignKey; }

extern "C" __attribute__((visibility("default"))) void* Initialize(void*) {
  std::abort();  // a host that initialises a foreign plug-in ends the test run
}
