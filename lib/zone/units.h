// Numbered output units of a zone-family program: the runtime's unit table. Each program
// numbers its files as its listings do (HURP6: 6 the listing, 7 the short listing, ...; the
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

// One record to a unit. Listing records carry their carriage control in character 1.
inline void put(const OutputUnits& units, int32_t n, std::string_view record) { units.put(n, record); }

// Every record a layout gives, to one unit.
inline void put(const OutputUnits& units, int32_t n, const halvorin::Layout& layout,
                std::initializer_list<halvorin::OutItem> items) {
  units.put(n, layout, items);
}

// The same records to several units.
inline void put(const OutputUnits& units, std::initializer_list<int32_t> ns, const halvorin::Layout& layout,
                std::initializer_list<halvorin::OutItem> items) {
  units.put(ns, layout, items);
}

}  // namespace halvorin::zone
