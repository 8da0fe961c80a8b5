/*
 * Connects a run's output objects to the state's unit numbers, and lets a test supply in-memory
 * units and a deck through the same binding.
 */
#include "zone/hurp6_io.h"

namespace halvorin::hurp6 {

// All six parameters share one type, so swapped arguments still compile and send text to the wrong
// output.
void bind_units(Hurp6State& st, halvorin::Unit& con, halvorin::Unit& out, halvorin::Unit& sht,
                halvorin::Unit& ver, halvorin::Unit& log, halvorin::Unit& sum) {
  st.units.bind(static_cast<int32_t>(Unit::CONSOLE), con);
  st.units.bind(static_cast<int32_t>(Unit::OUT), out);
  st.units.bind(static_cast<int32_t>(Unit::SHT), sht);
  st.units.bind(static_cast<int32_t>(Unit::VER), ver);
  st.units.bind(static_cast<int32_t>(Unit::LOG), log);
  st.units.bind(static_cast<int32_t>(Unit::SUM), sum);
}

void CapturedIo::attach(Hurp6State& st, std::vector<std::string> deck) {
  io.deck = zone::Deck(std::move(deck), "HURP6.DAT");
  bind_units(st, console, out, sht, ver, log, sum);
  // The state keeps a pointer into this object, which must therefore stay in place while the state
  // uses it.
  st.io = &io;
}

}  // namespace halvorin::hurp6
