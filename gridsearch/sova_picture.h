// The unit SOVA's layer and zone pictures go through: a picture row is written only up to its
// last non-blank character, the other records of the same routine as they are.
#pragma once

#include <string_view>

#include "gridsearch/sova_state.h"
#include "lib/runtime/unit.h"
#include "lib/runtime/print_clock.h"

namespace halvorin::sova {

class PictureUnit : public halvorin::Unit {
 public:
  explicit PictureUnit(const halvorin::UnitTable& table) : table_(table) {}

 protected:
  void emit(std::string_view record) override {
    // Picture rows are built at the full picture width; the headings and messages written
    // beside them are shorter and keep their blanks.
    if (record.size() == static_cast<size_t>(zone::kPictureWidth)) {
      const int32_t n = halvorin::LASTNB(static_cast<int32_t>(record.size()), record);
      record = record.substr(0, static_cast<size_t>(n));
    }
    table_.put(kOutUnit, record);
  }

 private:
  const halvorin::UnitTable& table_;
};

// Binds the picture unit for the length of one routine.
class PictureBinding {
 public:
  PictureBinding(zone::OutputUnits& units, halvorin::Unit& u) : units_(units) { units_.bind(kPictureUnit, &u); }
  ~PictureBinding() { units_.bind(kPictureUnit, nullptr); }
  PictureBinding(const PictureBinding&) = delete;
  PictureBinding& operator=(const PictureBinding&) = delete;

 private:
  zone::OutputUnits& units_;
};

}  // namespace halvorin::sova
