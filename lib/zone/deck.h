// A card deck held in memory with a read position, so that a card can be shown (echoed)
// before the reader takes it and a read error can name the line of the file.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "lib/runtime/format.h"

namespace halvorin::zone {

class Deck {
 public:
  Deck() = default;
  Deck(std::vector<std::string> records, std::string name)
      : records_(std::move(records)), name_(std::move(name)) {}
  // A deck read from its file record by record, as the reader takes the cards: nothing but
  // the next card is held, however long the file. The source must outlive the deck.
  Deck(halvorin::RecordSource& source, std::string name) : source_(&source), name_(std::move(name)) {}
  // The next card without taking it; null at the end of the deck.
  const std::string* peek() const {
    if (source_ != nullptr) {
      if (!ahead_) ahead_ = source_->next(next_) ? 1 : -1;
      return ahead_ > 0 ? &next_ : nullptr;
    }
    return pos_ < records_.size() ? &records_[pos_] : nullptr;
  }
  // Takes the next card; false at the end of the deck.
  bool take(std::string& card) {
    if (source_ != nullptr) {
      if (peek() == nullptr) return false;
      card = std::move(next_);
      ahead_ = 0;
      ++pos_;
      return true;
    }
    if (pos_ >= records_.size()) return false;
    card = records_[pos_++];
    return true;
  }
  const std::string& name() const { return name_; }
  // Line of the file (from 1) of the card taken last; 0 before the first.
  int32_t line() const { return static_cast<int32_t>(pos_); }

 private:
  std::vector<std::string> records_;
  halvorin::RecordSource* source_ = nullptr;
  mutable std::string next_;  // the card peek() has read ahead from the source
  mutable int ahead_ = 0;     // 1 a card read ahead, -1 the source is at its end, 0 neither
  std::string name_;
  size_t pos_ = 0;
};

// Reads the card just taken from `deck` with a layout; a field that is not a number stops
// the run with "Error while reading <deck> (record <line of the file>)".
void read_card_or_stop(const Deck& deck, const halvorin::Layout& layout, const std::string& card,
                       std::initializer_list<halvorin::InItem> items);

}  // namespace halvorin::zone
