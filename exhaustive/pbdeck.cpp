// The deck pass: every card of the deck listed, cleaned and copied to the scratch file, and
// the scratch copy read back card by card.
#include <algorithm>
#include <array>
#include <memory>
#include <string>

#include "exhaustive/pbcards.h"
#include "exhaustive/pbcards_stages.h"
#include "exhaustive/pbmain.h"
#include "lib/runtime/format.h"

namespace halvorin::pemb {

namespace {

// The end-of-dataset record that a "**" card leaves on the scratch file; read as a line
// card its value is negative and ends the line list.
constexpr std::string_view kEndMarker = "-1.0000000000000000000000000000000000000";

// Moves every non-blank character of columns first..first+2 right over blanks.
void right_justify(std::array<char, kCardWidth + 1>& C, size_t first) {
  bool moved = true;
  while (moved) {
    moved = false;
    for (size_t i = first; i < first + 2; ++i) {
      if (C[i] != ' ' && C[i + 1] == ' ') {
        std::swap(C[i], C[i + 1]);
        moved = true;
      }
    }
  }
}

}  // namespace

void clean_card(std::array<char, kCardWidth + 1>& C, int32_t n) {
  bool numbered = true;
  for (size_t c = 1; c <= 8; ++c) numbered = numbered && is_digit(C[c]);
  if (numbered) {
    // A sequence number in front: the card moves left and the number goes to 73-80.
    for (size_t c = 1; c <= 8; ++c) C[80 + c] = C[c];
    for (size_t c = 1; c <= 80; ++c) C[c] = C[c + 8];
  }
  if (n == 1) return;
  for (size_t c = 1; c <= 72; ++c) {
    if (C[c] == 'O') C[c] = '0';
    if (C[c] == 'I') C[c] = '1';
  }
  if (n < 3) return;
  bool marked = false;
  for (size_t c = 1; c <= 45; ++c) {
    if (C[c] == ',') C[c] = '.';
    if (C[c] == 'P') {
      C[c] = ' ';
      marked = true;
    }
  }
  if (marked) C[22] = 'P';
  // Blanks in an index field read as zeros: "1  " would be 100.
  right_justify(C, 23);
  right_justify(C, 26);
  right_justify(C, 29);
}

namespace {

enum class CardKind { card, end_of_dataset, end_of_deck };

// One card of the deck as the deck pass takes it: "/*" ends the deck, "**" ends a dataset
// (the card counter n starts again), any other card is counted and cleaned into C.
CardKind take_card(std::array<char, kCardWidth + 1>& C, const std::string& record, int32_t& n) {
  for (size_t c = 1; c <= 80; ++c) C[c] = c <= record.size() ? record[c - 1] : ' ';
  if (C[1] == '/' && C[2] == '*') return CardKind::end_of_deck;
  if (C[1] == '*' && C[2] == '*') {
    n = 0;
    return CardKind::end_of_dataset;
  }
  ++n;
  clean_card(C, n);
  return CardKind::card;
}

// The scratch copy read back card by card: the deck read again from its start and cleaned
// as the deck pass cleaned it, so no copy of a deck of any length is held in memory.
class ScratchCopy : public halvorin::RecordSource {
 public:
  explicit ScratchCopy(halvorin::RecordSource& deck) : deck_(deck) {}
  bool next(std::string& record) override {
    std::string raw;
    if (ended_ || !deck_.next(raw)) return false;
    switch (take_card(C_, raw, n_)) {
      case CardKind::end_of_deck: ended_ = true; return false;
      case CardKind::end_of_dataset: record = kEndMarker; break;
      case CardKind::card: record.assign(C_.begin() + 1, C_.begin() + 81); break;
    }
    ++pos_;
    return true;
  }
  const std::string& name() const override { return name_; }
  int32_t record_number() const override { return pos_; }

 private:
  halvorin::RecordSource& deck_;
  std::array<char, kCardWidth + 1> C_{};
  int32_t n_ = 0;
  int32_t pos_ = 0;
  bool ended_ = false;
  std::string name_{kScratchName};
};

}  // namespace

void list_deck(PembState& st) {
  CPUTIME(st);
  st.io.units.put(st.listu.LUOUT, "LIST OF DATA CARDS  ");
  Deck& D = st.deck;
  D.scratch.clear();
  // A deck that can be read again is not kept: the dataset is read from it a second time.
  const bool keep = !st.io.rewind_deck;
  auto& C = D.CARD;
  int32_t n = 0;
  std::string record;
  while (st.io.deck && st.io.deck->next(record)) {
    const CardKind kind = take_card(C, record, n);
    if (kind == CardKind::end_of_deck) break;
    if (kind == CardKind::end_of_dataset) {
      if (keep) D.scratch.emplace_back(kEndMarker);
      st.io.units.put(st.units.LUSCR, kEndMarker);
      st.io.units.put(st.listu.LUOUT, std::string(128, '*'));
      continue;
    }
    if (n == 1) D.STEER = record.substr(0, 8) + std::string(8 - std::min<size_t>(record.size(), 8), ' ');
    st.io.units.put(st.listu.LUOUT, "      " + std::string(C.begin() + 1, C.begin() + 83));
    std::string cleaned(C.begin() + 1, C.begin() + 81);
    st.io.units.put(st.units.LUSCR, cleaned);
    if (keep) D.scratch.push_back(std::move(cleaned));
  }
  st.io.units.put(st.listu.LUOUT, "* END OF DATA CARDS. *");
}

std::unique_ptr<halvorin::RecordSource> open_scratch_copy(PembState& st) {
  if (st.io.rewind_deck && st.io.deck) {
    st.io.rewind_deck();
    return std::make_unique<ScratchCopy>(*st.io.deck);
  }
  return std::make_unique<halvorin::TextSource>(st.deck.scratch, std::string(kScratchName));
}

}  // namespace halvorin::pemb
