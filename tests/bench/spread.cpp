/*
 * Sums up repeated figures. SpreadOf sorts its own copy to read off the minimum, maximum and
 * median, and GrowthPerStep fits a least-squares line against the index.
 */
#include "spread.h"

#include <algorithm>

namespace kelvor::bench {

Spread SpreadOf(std::vector<double> values) {
  Spread s;
  if (values.empty()) return s;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  s.count = static_cast<int>(n);
  s.min = values.front();
  s.max = values.back();
  // Four values 1, 2, 3, 9 give (2 + 3) / 2 = 2.5; three values 1, 2, 9 give 2.
  s.median = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  return s;
}

double GrowthPerStep(const std::vector<double>& values) {
  const size_t n = values.size();
  if (n < 2) return 0;
  double mean_x = 0, mean_y = 0;
  for (size_t i = 0; i < n; ++i) {
    mean_x += static_cast<double>(i);
    mean_y += values[i];
  }
  mean_x /= static_cast<double>(n);
  mean_y /= static_cast<double>(n);
  double covariance = 0, variance = 0;
  for (size_t i = 0; i < n; ++i) {
    const double dx = static_cast<double>(i) - mean_x;
    covariance += dx * (values[i] - mean_y);
    variance += dx * dx;
  }
  // With at least two points the indices differ, so the variance is never 0.
  return covariance / variance;
}

}  // namespace kelvor::bench
