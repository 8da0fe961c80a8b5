// Mutated input decks for replay tests of the card readers: a fixed seed gives the same
// decks on every machine and every run, so a corpus replayed by a test is bounded and
// a failure found once is found again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace halvorin::testsupport {

// A small generator of its own (splitmix64), so the sequence does not depend on the
// standard library's distributions.
class FuzzRandom {
 public:
  explicit FuzzRandom(uint64_t seed) : state_(seed) {}
  uint64_t next();
  // An integer in [0, n); 0 when n is 0.
  size_t below(size_t n);

 private:
  uint64_t state_;
};

// Changes a deck the ways a hand-typed or damaged deck goes wrong: a character flipped,
// deleted or doubled, a record dropped, doubled or swapped, the deck cut short, an `=` or a
// separator where none belongs, huge or non-finite numbers, minus signs, tabs, CR, Ctrl-Z
// and other control characters, over-long records.
class DeckMutator {
 public:
  explicit DeckMutator(uint64_t seed) : random_(seed) {}
  // One to `max_edits` edits of the deck.
  std::string mutate(const std::string& deck, int max_edits = 4);

 private:
  void edit_once(std::string& deck);
  FuzzRandom random_;
};

// `count` mutated decks drawn from the seed decks (each seed deck itself first), the same
// for the same arguments.
std::vector<std::string> mutated_corpus(const std::vector<std::string>& seed_decks, size_t count, uint64_t seed);

}  // namespace halvorin::testsupport
