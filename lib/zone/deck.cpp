/*
 * Reads a card by its layout and stops the run on failure; deck.line() counts taken cards, so take
 * it first.
 */
#include "lib/zone/deck.h"

#include "lib/runtime/stop.h"

namespace halvorin::zone {

void read_card_or_stop(const Deck& deck, const halvorin::Layout& layout, const std::string& card,
                       std::initializer_list<halvorin::InItem> items) {
  const halvorin::ReadResult r = layout.read_record(card, items);
  if (!r.ok()) halvorin::error_stop(halvorin::read_error(deck.name(), deck.line()));
}

}  // namespace halvorin::zone
