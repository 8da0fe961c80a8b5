/*
 * Arc cosine in radians, with arguments beyond ±1 clamped.
 */
#include "gridsearch/arccos.h"

#include <cmath>

namespace halvorin::gridsearch {

float ARCCOS(float X) {
  if (std::isnan(X)) return X;
  // An X of 1.0001 gives 0, where std::acos gives NaN.
  if (X >= 1.0f) return 0.0f;
  if (X <= -1.0f) return std::acos(-1.0f);
  return std::acos(X);
}

}  // namespace halvorin::gridsearch
