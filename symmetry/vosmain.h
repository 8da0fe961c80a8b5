// VOSKARN: lattice-symmetry analysis of every solution of a summary file.
//   VOSKARN [<dataset> [auto]]
// reads <dataset>.SUM, writes the symmetry listing <dataset>.VKO and the running summary
// of lattice-symmetry analyses <dataset>.VKM.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "lib/runtime/console.h"
#include "lib/runtime/files.h"
#include "symmetry/voskarn_state.h"

namespace halvorin::voskarn {

// The four heading records of the running summary of lattice-symmetry analyses.
std::vector<std::string> vkm_heading();
// One line of the running summary for the solution in st (reduced cell in st.lpres).
std::string vkm_line(const VoskarnState& st, float volume_ratio, float reduced_ratio);

void VOSMAIN(VoskarnState& st, Arguments& args, Console& console);

int run_voskarn(Arguments args, std::istream& in, std::ostream& out);

}  // namespace halvorin::voskarn
