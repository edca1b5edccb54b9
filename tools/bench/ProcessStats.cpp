// Process figures for kvx-bench; see ProcessStats.h.
#include "tools/bench/ProcessStats.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

double ProcessCpuSeconds() {
  rusage usage{};
  // Covers all threads of the process, so the codecs' threads are counted too.
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

int64_t ResidentBytes() {
  FILE* statm = std::fopen("/proc/self/statm", "r");
  if (!statm) return 0;
  long long size = 0, resident = 0;
  const int read = std::fscanf(statm, "%lld %lld", &size, &resident);
  std::fclose(statm);
  // The kernel counts in pages: 2560 pages of 4096 bytes give 10485760. A failed read gives 0,
  // which leaves a running maximum unchanged.
  return read == 2 ? resident * sysconf(_SC_PAGESIZE) : 0;
}

double WallSeconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec + now.tv_nsec / 1e9;
}

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return NAN;
  std::sort(values.begin(), values.end());
  const double rank = std::ceil(p / 100.0 * values.size());
  // Ranks start at 1: for five values and p = 50, 2.5 rounds up to rank 3, index 2. Rank 0, from p
  // = 0, takes the smallest value.
  const size_t index = rank < 1 ? 0 : std::min(values.size() - 1, static_cast<size_t>(rank) - 1);
  return values[index];
}

double Median(std::vector<double> values) {
  if (values.empty()) return NAN;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  // An even count averages the middle two: 1, 2, 4, 10 gives 3.
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}
