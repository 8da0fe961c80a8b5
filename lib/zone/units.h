// Numbered output units of a zone-family program: the runtime's unit table. Each program
// numbers its files as its listings do (6 the listing, 7 the short listing, ...; the
// console is unit 0); a unit left unbound drops its records, so a stage can run without the
// files of a run.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "lib/runtime/format.h"
#include "lib/runtime/unit.h"
#include "lib/runtime/unit_table.h"

namespace halvorin::zone {

inline constexpr int32_t kConsoleUnit = 0;

// The runtime's table of numbered units, with the binding by reference the engine's
// programs use.
class OutputUnits : public halvorin::UnitTable {
 public:
  using halvorin::UnitTable::bind;
  void bind(int32_t n, halvorin::Unit& u) { halvorin::UnitTable::bind(n, &u); }
  void unbind_all() {
    for (int32_t n = 0; n < kUnits; ++n) halvorin::UnitTable::bind(n, nullptr);
  }
};

}  // namespace halvorin::zone
