// Reduction of an accepted monoclinic or triclinic cell; not yet done.
#include "trialerror/druso.h"

namespace halvorin::druso {

void REDCELL(Druso&, std::array<float, 6>&) {}

}  // namespace halvorin::druso
