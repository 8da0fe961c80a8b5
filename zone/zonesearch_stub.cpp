// Placeholder until the zone search lands: a problem without given trial
// lattices yields no lattices and ends with the no-solutions report.
#include "zonesearch.h"

namespace hurp6 {

void find_trial_lattices(Hurp6State& st) { st.latt.NLATT = 0; }

}  // namespace hurp6
