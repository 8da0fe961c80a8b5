// The output units of a run by number: the listing, the short listing, the console, the
// logs... each bound to a number, and records written to one number or to several at once.
// A number with nothing bound drops its records, so a run (or a test) binds only the units
// it wants to see.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "lib/runtime/format.h"
#include "lib/runtime/unit.h"

namespace halvorin {

// A unit number: an integer, or a program's own enumeration of its units.
template <typename T>
concept UnitNumber = std::is_integral_v<T> || std::is_enum_v<T>;

class UnitTable {
 public:
  static constexpr int32_t kUnits = 100;  // numbers 0 to 99

  // Binds a unit to a number (null unbinds); a number outside 0-99 is ignored.
  template <UnitNumber N>
  void bind(N number, Unit* unit) {
    bind_number(to_int(number), unit);
  }
  // The unit bound to a number, or null.
  template <UnitNumber N>
  Unit* at(N number) const {
    return at_number(to_int(number));
  }

  // One record, or the records of a layout, to one unit.
  template <UnitNumber N>
  void put(N number, std::string_view record) const {
    if (Unit* u = at(number)) u->put(record);
  }
  template <UnitNumber N>
  void put(N number, const std::vector<std::string>& records) const {
    if (Unit* u = at(number)) u->put(records);
  }
  template <UnitNumber N>
  void put(N number, const Layout& layout, std::initializer_list<OutItem> items = {}) const {
    if (Unit* u = at(number)) layout.write_to(*u, items);
  }

  // The same records to several units (listing, short listing and console alike), unit by
  // unit in the order given; the layout is formatted once.
  template <UnitNumber N>
  void put(std::initializer_list<N> numbers, std::string_view record) const {
    for (N n : numbers) put(n, record);
  }
  template <UnitNumber N>
  void put(std::initializer_list<N> numbers, const std::vector<std::string>& records) const {
    for (N n : numbers) put(n, records);
  }
  template <UnitNumber N>
  void put(std::initializer_list<N> numbers, const Layout& layout, std::initializer_list<OutItem> items = {}) const {
    const std::span<const OutItem> values(items.begin(), items.size());
    if (numbers.size() > kListed) {
      const std::vector<std::string> records = layout.write(values);
      for (N n : numbers) put(n, records);
      return;
    }
    std::array<Unit*, kListed> targets;
    size_t k = 0;
    for (N n : numbers) targets[k++] = at(n);
    layout.write_to(std::span<Unit* const>(targets.data(), k), values);
  }

 private:
  static constexpr size_t kListed = 16;  // units one put names, as a rule
  template <UnitNumber N>
  static int32_t to_int(N n) {
    return static_cast<int32_t>(n);
  }
  void bind_number(int32_t number, Unit* unit);
  Unit* at_number(int32_t number) const;
  std::array<Unit*, kUnits> units_{};
};

// Memory units bound to a table, for tests: every record a run writes is kept by number.
class MemoryUnits {
 public:
  // Binds a memory unit to each number given.
  template <UnitNumber N>
  void bind(UnitTable& table, std::initializer_list<N> numbers) {
    for (N n : numbers) table.bind(n, &units_[index(static_cast<int32_t>(n))]);
  }
  template <UnitNumber N>
  const std::vector<std::string>& records(N number) const {
    return units_[index(static_cast<int32_t>(number))].records;
  }
  template <UnitNumber N>
  MemoryUnit& unit(N number) {
    return units_[index(static_cast<int32_t>(number))];
  }

 private:
  static size_t index(int32_t n) { return n >= 0 && n < UnitTable::kUnits ? static_cast<size_t>(n) : 0; }
  std::array<MemoryUnit, UnitTable::kUnits> units_;
};

}  // namespace halvorin
