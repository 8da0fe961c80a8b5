/*
 * Range-checked slots behind the table's templates: a number outside 0 to 99 binds nothing and
 * reads as null.
 */
#include "lib/runtime/unit_table.h"

namespace halvorin {

void UnitTable::bind_number(int32_t number, Unit* unit) {
  if (number >= 0 && number < kUnits) units_[static_cast<size_t>(number)] = unit;
}

Unit* UnitTable::at_number(int32_t number) const {
  return number >= 0 && number < kUnits ? units_[static_cast<size_t>(number)] : nullptr;
}

}  // namespace halvorin
