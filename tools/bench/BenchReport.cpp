// Metric lines of kvx-bench; see BenchReport.h.
#include "tools/bench/BenchReport.h"

#include <cmath>
#include <cstdio>

std::string FormatFigure(double value) {
  // NaN has to be caught first: it fails each comparison below and would reach snprintf as a
  // number.
  if (std::isnan(value)) return "none";
  // The sign is dropped only to choose the decimals, so -12.34 prints as -12.3; below 1 there are
  // three decimals, so 0.0123 prints as 0.012.
  const double magnitude = std::fabs(value);
  const char* format = magnitude >= 100  ? "%.0f"
                       : magnitude >= 10 ? "%.1f"
                       : magnitude >= 1  ? "%.2f"
                                         : "%.3f";
  char text[64];
  std::snprintf(text, sizeof(text), format, value);
  return text;
}

double MetricRatio(const TMetric& metric) {
  // A ratio measured pair by pair wins over the quotient, since a median of ratios can differ from
  // the ratio of two medians.
  if (!std::isnan(metric.Ratio)) return metric.Ratio;
  if (std::isnan(metric.Player) || std::isnan(metric.Limit) || metric.Limit == 0) return NAN;
  return metric.Player / metric.Limit;
}

bool MetricMet(const TMetric& metric) {
  // The unrounded value is compared: a ratio of 1.204 against a goal of at most 1.20 is missed,
  // although its line shows ratio=1.20.
  const double value = std::isnan(metric.Limit) ? metric.Player : MetricRatio(metric);
  if (std::isnan(value)) return false;
  switch (metric.Goal) {
    case gkAtMost:
      return value <= metric.GoalValue;
    case gkAtLeast:
      return value >= metric.GoalValue;
    default:
      return false;
  }
}

std::string FormatMetric(const TMetric& metric) {
  const double ratio = MetricRatio(metric);
  char ratioText[32] = "none";
  if (!std::isnan(ratio)) std::snprintf(ratioText, sizeof(ratioText), "%.2f", ratio);
  std::string line = "metric=" + metric.Id + " what=\"" + metric.What +
                     "\" player=" + FormatFigure(metric.Player) +
                     " limit=" + FormatFigure(metric.Limit) + " ratio=" + ratioText;
  if (metric.Goal != gkNone) {
    char goal[48];
    std::snprintf(goal, sizeof(goal), " goal%s%.2f",
                  metric.Goal == gkAtMost ? "<=" : ">=", metric.GoalValue);
    line += goal;
  } else {
    line += " goal=none";
  }
  return line + metric.Extra;
}

std::string FormatSummary(const std::vector<TMetric>& metrics) {
  int met = 0, withGoal = 0;
  for (const TMetric& metric : metrics) {
    if (metric.Goal == gkNone) continue;
    // Counted before the check, so an unmeasured metric still raises the total: one met, one NaN
    // and one without a goal give "met=1 of 2".
    withGoal++;
    if (MetricMet(metric)) met++;
  }
  return "summary met=" + std::to_string(met) + " of " + std::to_string(withGoal);
}
