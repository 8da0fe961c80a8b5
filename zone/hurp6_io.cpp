#include "hurp6_io.h"

namespace hurp6 {

halvorin::Unit* unit_of(Hurp6State& st, Unit unit) {
  if (st.io == nullptr) return nullptr;
  const auto n = static_cast<size_t>(unit);
  return n < st.io->units.size() ? st.io->units[n] : nullptr;
}

void put(Hurp6State& st, Unit unit, std::string_view record) {
  if (halvorin::Unit* u = unit_of(st, unit)) u->put(record);
}

void Hurp6Io::bind(halvorin::Unit& con, halvorin::Unit& out, halvorin::Unit& sht,
                   halvorin::Unit& ver, halvorin::Unit& log, halvorin::Unit& sum) {
  units[static_cast<size_t>(Unit::CONSOLE)] = &con;
  units[static_cast<size_t>(Unit::OUT)] = &out;
  units[static_cast<size_t>(Unit::SHT)] = &sht;
  units[static_cast<size_t>(Unit::VER)] = &ver;
  units[static_cast<size_t>(Unit::LOG)] = &log;
  units[static_cast<size_t>(Unit::SUM)] = &sum;
}

void CapturedIo::attach(Hurp6State& st, std::vector<std::string> deck) {
  io.deck = Deck(std::move(deck), "HURP6.DAT");
  io.bind(console, out, sht, ver, log, sum);
  st.io = &io;
}

}  // namespace hurp6
