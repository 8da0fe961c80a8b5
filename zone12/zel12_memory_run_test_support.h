// A whole ZEL12 deck run in memory, for the tests that read the listing records directly:
// the deck's cards through CapturedIo, the status of the stop that ended the run kept.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "lib/runtime/stop.h"
#include "zone12/driver.h"
#include "zone12/zel12_test_support.h"
#include "zone12/zel12_io.h"

namespace halvorin::zel12::test {

struct DeckRun {
  Zel12State st;
  CapturedIo io;
  int status = -1;
};

inline std::unique_ptr<DeckRun> run_in_memory(const std::vector<Problem>& problems) {
  auto r = std::make_unique<DeckRun>();
  std::vector<std::string> cards;
  for (const auto& p : problems)
    for (auto& c : problem_cards(p)) cards.push_back(c);
  cards.emplace_back("END");
  r->io.attach(r->st, cards);
  try {
    ZONEMAIN(r->st);
  } catch (const ProgramStop& s) {
    r->status = s.status;
  }
  return r;
}

}  // namespace halvorin::zel12::test
