// The nearest-rank percentile the benchmarks and the stand-in host print their
// figures with, so that their lags and intervals read alike.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

// The smallest value that at least `p` percent (0 < p <= 100) of `values` do
// not exceed; 0 when there are none.
inline double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const auto rank =
      static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(values.size())));
  return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}
