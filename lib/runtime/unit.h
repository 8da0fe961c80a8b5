// Output units: where listing records go.  A record's first character is its carriage
// control where the program writes listings; a file keeps it as the first character, the
// console renders it.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/runtime/format.h"

namespace halvorin {

class Unit {
 public:
  virtual ~Unit() = default;
  // Writes one record (without end of line).
  void put(std::string_view record);
  void put(const std::vector<std::string>& records);
  // The records of a layout, built straight in this unit's record buffer.
  void put(const Layout& layout, std::initializer_list<OutItem> items = {}) { layout.write_to(*this, items); }
  void put(const Layout& layout, std::span<const OutItem> items) { layout.write_to(*this, items); }
  // Starts a record and leaves it open: the next record written continues it.
  void open_record(std::string_view start);

 protected:
  virtual void emit(std::string_view record) = 0;

 private:
  friend class Layout;
  std::string pending_;
  bool has_pending_ = false;
  // Where a layout builds its records for this unit, kept between records so that writing
  // a record allocates nothing once the buffer has grown to the longest record.
  std::string build_;
  std::vector<size_t> build_ends_;
};

// The same records to several units (listing, short listing and console alike).
void put_all(std::initializer_list<Unit*> units, const std::vector<std::string>& records);
void put_all(std::initializer_list<Unit*> units, std::string_view record);

// Keeps records in memory (tests, and text built before it is written).
class MemoryUnit : public Unit {
 public:
  std::vector<std::string> records;

 protected:
  void emit(std::string_view record) override { records.emplace_back(record); }
};

}  // namespace halvorin
