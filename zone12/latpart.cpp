// The lattice part.  Until trial lattices are built from the roster, a problem ends here
// with the rerun flag as the zone part left it, so every problem takes both runs.
#include "zone12/latpart.h"

namespace halvorin::zel12 {

void LATPART(Zel12State&, bool& FLAG, int32_t&, ProblemArgs&, int32_t&) { FLAG = false; }

}  // namespace halvorin::zel12
