// The lines kvx-bench prints: one per metric on stdout,
//   metric=P1 what="CPU s per played s, 1080p25, 1x" player=0.118 limit=0.102 ratio=1.16 goal<=1.20
// and last "summary met=N of M". A metric with a bare-loop limit has its goal on the ratio; one
// without (limit=none ratio=none) has it on the player's own figure. A figure that could not be
// measured prints as "none" and counts as missed. Used by kvx-bench's main thread only.
#pragma once

#include <string>
#include <vector>

enum TGoalKind : int32_t { gkNone, gkAtMost, gkAtLeast };

struct TMetric {
  std::string Id;     // "P1"
  std::string What;   // what is measured, with its conditions
  double Player = 0;  // NaN: not measured
  double Limit = 0;   // NaN: the metric has no bare-loop limit
  double Ratio = 0;   // NaN: Player / Limit; else the ratio measured pair by pair
  TGoalKind Goal = gkNone;
  double GoalValue = 0;
  std::string Extra;    // further key=value pairs, each with a leading space
  std::string Missing;  // why the player's figure is missing (stderr), empty when measured
};

// The ratio player / limit; NaN when either is missing.
double MetricRatio(const TMetric& metric);
// Whether the goal is met; false when the figure it concerns is missing. Metrics without a goal
// count neither way.
bool MetricMet(const TMetric& metric);
// The metric's line, without a newline.
std::string FormatMetric(const TMetric& metric);
// "summary met=N of M" over the metrics with a goal.
std::string FormatSummary(const std::vector<TMetric>& metrics);
// A figure as the lines print it: three significant digits, "none" for NaN.
std::string FormatFigure(double value);
