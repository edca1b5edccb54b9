// The process heap's thresholds for playback; see HeapTuning.h.
#include "player/base/HeapTuning.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

// Whether the process's environment already chose the heap thresholds.
bool ChosenByEnvironment() {
  if (std::getenv("MALLOC_MMAP_THRESHOLD_") || std::getenv("MALLOC_TRIM_THRESHOLD_")) return true;
  const char* tunables = std::getenv("GLIBC_TUNABLES");
  // Any malloc tunable counts, not just the thresholds: glibc.malloc.arena_max=2 also makes Tune
  // leave both alone.
  return tunables && std::strstr(tunables, "glibc.malloc.");
}

bool Tune() {
#if defined(__GLIBC__)
  if (ChosenByEnvironment()) return false;
  // mallopt answers 1 on success; if the first call fails, the trim threshold is not tried.
  return mallopt(M_MMAP_THRESHOLD, static_cast<int>(kPlaybackMmapThreshold)) == 1 &&
         mallopt(M_TRIM_THRESHOLD, static_cast<int>(kPlaybackTrimThreshold)) == 1;
#else
  return false;
#endif
}

}  // namespace

void ReturnFreedHeap() {
#if defined(__GLIBC__)
  // 0 keeps no spare space at the heap's top.
  malloc_trim(0);
#endif
}

bool TuneHeapForPlayback() {
  static std::once_flag once;
  static bool tuned = false;
  // Concurrent first callers wait here until Tune has returned, so the plain bool needs no lock.
  std::call_once(once, [] { tuned = Tune(); });
  return tuned;
}
