/*
 * Every record reaches the concrete unit's emit through put, which first joins it to any start
 * left by open_record.
 */
#include "lib/runtime/unit.h"

namespace halvorin {

void Unit::put(std::string_view record) {
  if (has_pending_) {
    std::string joined = pending_;
    joined += record;
    // Cleared before emit, so an emit that throws leaves no old start for the next record.
    pending_.clear();
    has_pending_ = false;
    emit(joined);
    return;
  }
  emit(record);
}

void Unit::put(const std::vector<std::string>& records) {
  for (const auto& r : records) put(r);
}

// Appends, so two opens in a row build one start.
void Unit::open_record(std::string_view start) {
  pending_ += start;
  has_pending_ = true;
}

void put_all(std::initializer_list<Unit*> units, const std::vector<std::string>& records) {
  for (Unit* u : units)
    if (u) u->put(records);
}

void put_all(std::initializer_list<Unit*> units, std::string_view record) {
  for (Unit* u : units)
    if (u) u->put(record);
}

}  // namespace halvorin
