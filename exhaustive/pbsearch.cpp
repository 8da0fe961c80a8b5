// The crystal-system searches join the driver here.  Until they are in place a checked
// dataset goes straight to the summary, which then reports no solutions.
#include "exhaustive/pbdriver.h"

namespace halvorin::pemb {

void search_sequence(PembState& st) { (void)st; }

}  // namespace halvorin::pemb
