// Median, minimum and maximum of repeated measurements.
#pragma once

#include <vector>

namespace kelvor::bench {

struct Spread {
  double median = 0;
  double min = 0;
  double max = 0;
  int count = 0;
};

// The median of an even count is the mean of the two middle values; all
// zeros for no values.
Spread SpreadOf(std::vector<double> values);

// Least-squares slope of `values` over their index (0, 1, 2...): the growth
// per step; 0 for fewer than two values.
double GrowthPerStep(const std::vector<double>& values);

}  // namespace kelvor::bench
