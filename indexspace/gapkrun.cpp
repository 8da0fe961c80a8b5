/*
 * Defines GAPKRUN with an empty body, so calling it changes nothing.
 */
#include "indexspace/gapkrun.h"

namespace halvorin::jarv {

void GAPKRUN(JarvState&, float) {}

}  // namespace halvorin::jarv
