/*
 * Hands a NaN back unchanged; other arguments go to the clamped routine.
 */
#include "gridsearch/sova_arccos.h"

#include <cmath>

#include "lib/cell/kernel.h"

namespace halvorin::gridsearch {

float ARCCOS(float X) {
  if (std::isnan(X)) return X;
  return cell::acos_clamped(X);
}

}  // namespace halvorin::gridsearch
