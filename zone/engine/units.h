// Numbered output units of a zone-family program.  Each program numbers its files as its
// listings do (HURP6: 6 the listing, 7 the short listing, ...; the console is unit 0); a
// unit left unbound drops its records, so a stage can run without the files of a run.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "lib/runtime/format.h"
#include "lib/runtime/unit.h"

namespace halvorin::zone {

inline constexpr int32_t kConsoleUnit = 0;

struct OutputUnits {
  static constexpr int32_t kUnits = 16;
  std::array<halvorin::Unit*, kUnits> unit{};
  // The unit behind a number, or null.
  halvorin::Unit* at(int32_t n) const {
    return n >= 0 && n < kUnits ? unit[static_cast<size_t>(n)] : nullptr;
  }
  void bind(int32_t n, halvorin::Unit& u) {
    if (n >= 0 && n < kUnits) unit[static_cast<size_t>(n)] = &u;
  }
  void unbind_all() { unit.fill(nullptr); }
};

// One record to a unit. Listing records carry their carriage control in character 1.
inline void put(const OutputUnits& units, int32_t n, std::string_view record) {
  if (halvorin::Unit* u = units.at(n)) u->put(record);
}

// Every record a layout gives, to one unit.
inline void put(const OutputUnits& units, int32_t n, const halvorin::Layout& layout,
                std::initializer_list<halvorin::OutItem> items) {
  halvorin::Unit* u = units.at(n);
  if (u == nullptr) return;
  for (const auto& rec : layout.write(items)) u->put(rec);
}

// The same records to several units.
inline void put(const OutputUnits& units, std::initializer_list<int32_t> ns,
                const halvorin::Layout& layout, std::initializer_list<halvorin::OutItem> items) {
  const auto records = layout.write(items);
  for (int32_t n : ns)
    if (halvorin::Unit* u = units.at(n))
      for (const auto& rec : records) u->put(rec);
}

}  // namespace halvorin::zone
