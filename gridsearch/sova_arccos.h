// SOVA's arc cosine of a 32-bit real, over the cell kernel's clamped one.
#pragma once

namespace halvorin::gridsearch {

// The arc cosine of X in radians. A cosine that rounding has carried just past
// +-1 is taken as +-1, so a right or straight angle never becomes NaN.
float ARCCOS(float X);

}  // namespace halvorin::gridsearch
