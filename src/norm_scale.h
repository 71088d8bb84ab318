// Documents whose weights are too large or too small for their norm.
// Cosine similarity is the same for a document and any positive multiple of
// it, so a document whose sum of squared weights overflows, or falls below
// the smallest normal double, is scaled by a power of two (exact for every
// weight but those it takes below the normal range, which could not move
// the norm anyway) to bring its largest weight into [0.5, 1). Every other
// document is left as it is, so its arithmetic stays the same to the bit.
#ifndef MORVANEL_NORM_SCALE_H
#define MORVANEL_NORM_SCALE_H

#include <cfloat>
#include <cmath>
#include <cstddef>

namespace morvanel_norm {

// The sum of the squares of n weights, in entry order.
inline double sum_squares(const double* w, std::size_t n) {
  double s = 0;
  for (std::size_t j = 0; j < n; ++j) s += w[j] * w[j];
  return s;
}

// The power of two to multiply the weights by (with std::ldexp), given their
// sum of squares s: 0 when s is a normal finite number, when a weight is not
// finite (that document's similarities are NaN as they stand) or when every
// weight is zero.
inline int scale_exponent(const double* w, std::size_t n, double s) {
  if (s >= DBL_MIN && s <= DBL_MAX) return 0;
  double top = 0;
  for (std::size_t j = 0; j < n; ++j) {
    if (!std::isfinite(w[j])) return 0;
    top = std::fmax(top, std::fabs(w[j]));
  }
  if (top == 0) return 0;
  int e = 0;
  std::frexp(top, &e);
  return -e;
}

// The sum of squares of the weights scaled by 2^shift, in entry order.
inline double scaled_sum_squares(const double* w, std::size_t n, int shift) {
  double s = 0;
  for (std::size_t j = 0; j < n; ++j) {
    const double x = std::ldexp(w[j], shift);
    s += x * x;
  }
  return s;
}

}  // namespace morvanel_norm

#endif
