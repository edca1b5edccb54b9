// What kvx-bench reads about its own process and time: CPU seconds used by every thread of the
// process, resident memory, a steady clock, and the median of repeated measurements. Any thread.
#pragma once

#include <cstdint>
#include <vector>

// utime + stime of the whole process, seconds.
double ProcessCpuSeconds();
// Resident set size now, bytes.
int64_t ResidentBytes();
// Seconds on the steady clock (the same clock as av_gettime_relative, divided by 1e6).
double WallSeconds();
// The median; NaN for no values.
double Median(std::vector<double> values);
// The p-th percentile (0..100) by nearest rank; NaN for no values.
double Percentile(std::vector<double> values, double p);
