#include "testsupport/deckfuzz.h"

#include <array>
#include <string_view>

namespace halvorin::testsupport {

uint64_t FuzzRandom::next() {
  uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

size_t FuzzRandom::below(size_t n) { return n == 0 ? 0 : static_cast<size_t>(next() % n); }

namespace {

// Texts that readers of numbers and keywords are known to trip over.
constexpr std::array<std::string_view, 26> kInserts = {
    "=",  "=2", "*",   ",",  "/",   ".",   "-",    "+",   " ",     "E",  "E99",  "D-99", "99999999999999999999",
    "-2147483649", "1E38", "-1E38", "3.4E39", "NaN", "inf", "0", "0.0", "-0", "END", "'", "\t", "1.E-45"};
constexpr std::array<char, 10> kBytes = {'\0', '\r', '\x1a', '\t', '\f', '\x7f', '\xff', '\x80', '\n', '\v'};

// Start and length of the record holding position `pos`.
std::pair<size_t, size_t> record_at(const std::string& deck, size_t pos) {
  size_t start = deck.rfind('\n', pos == 0 ? 0 : pos - 1);
  start = (start == std::string::npos || pos == 0) ? 0 : start + 1;
  size_t end = deck.find('\n', pos);
  if (end == std::string::npos) end = deck.size();
  return {start, end - start};
}

}  // namespace

void DeckMutator::edit_once(std::string& deck) {
  const size_t pos = random_.below(deck.size() + 1);
  switch (random_.below(14)) {
    case 0:  // a character replaced by a printable one
      if (pos < deck.size()) deck[pos] = static_cast<char>(' ' + random_.below(95));
      break;
    case 1:  // a character replaced by a digit
      if (pos < deck.size()) deck[pos] = static_cast<char>('0' + random_.below(10));
      break;
    case 2:  // a character deleted
      if (pos < deck.size()) deck.erase(pos, 1);
      break;
    case 3:  // a piece doubled
      if (pos < deck.size()) deck.insert(pos, deck.substr(pos, 1 + random_.below(12)));
      break;
    case 4:  // the deck cut short
      deck.resize(pos);
      break;
    case 5:
    case 6:  // a troublesome text inserted
      deck.insert(pos, kInserts[random_.below(kInserts.size())]);
      break;
    case 7:  // a troublesome text over a field
      if (pos < deck.size()) {
        const std::string_view t = kInserts[random_.below(kInserts.size())];
        deck.replace(pos, std::min(t.size(), deck.size() - pos), t);
      }
      break;
    case 8:  // a control or non-ASCII byte
      deck.insert(deck.begin() + static_cast<std::ptrdiff_t>(pos), kBytes[random_.below(kBytes.size())]);
      break;
    case 9: {  // a record dropped
      const auto [start, len] = record_at(deck, pos);
      deck.erase(start, std::min(len + 1, deck.size() - start));
      break;
    }
    case 10: {  // a record doubled
      const auto [start, len] = record_at(deck, pos);
      deck.insert(start, deck.substr(start, len) + "\n");
      break;
    }
    case 11: {  // a record moved to the end
      const auto [start, len] = record_at(deck, pos);
      const std::string rec = deck.substr(start, len);
      deck.erase(start, std::min(len + 1, deck.size() - start));
      deck += rec + "\n";
      break;
    }
    case 12:  // an over-long record
      deck.insert(pos, std::string(100 + random_.below(300), random_.below(2) ? ' ' : '9'));
      break;
    default:  // a blank record
      deck.insert(record_at(deck, pos).first, "\n");
      break;
  }
}

std::string DeckMutator::mutate(const std::string& deck, int max_edits) {
  std::string out = deck;
  const size_t edits = 1 + random_.below(static_cast<size_t>(max_edits < 1 ? 1 : max_edits));
  for (size_t i = 0; i < edits; ++i) edit_once(out);
  return out;
}

std::vector<std::string> mutated_corpus(const std::vector<std::string>& seed_decks, size_t count, uint64_t seed) {
  std::vector<std::string> corpus(seed_decks.begin(), seed_decks.end());
  if (seed_decks.empty()) return corpus;
  DeckMutator mutator(seed);
  FuzzRandom pick(seed ^ 0x5eedULL);
  while (corpus.size() < count + seed_decks.size())
    corpus.push_back(mutator.mutate(seed_decks[pick.below(seed_decks.size())]));
  return corpus;
}

}  // namespace halvorin::testsupport
