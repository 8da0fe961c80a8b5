// Records to the three units: console, output file and condensed output file.
#include "trialerror/druso.h"
#include "lib/runtime/stop.h"

namespace halvorin::druso {

namespace {
halvorin::Unit* unit_of(Druso& st, UnitNo u) {
  switch (u) {
    case CON: return st.io.con;
    case OUT: return st.io.out;
    default: return st.io.cnd;
  }
}
}  // namespace

void put(Druso& st, UnitNo u, const Layout& layout, std::initializer_list<OutItem> items) {
  halvorin::Unit* target = unit_of(st, u);
  if (target == nullptr) return;
  target->put(layout.write(items));
}

void put_list(Druso& st, UnitNo u, std::string_view text) {
  halvorin::Unit* target = unit_of(st, u);
  if (target == nullptr) return;
  // list-directed texts carry their own leading blank, which is the carriage control
  target->put(text);
}

void put_both(Druso& st, const Layout& layout, std::initializer_list<OutItem> items) {
  put(st, OUT, layout, items);
  put(st, CND, layout, items);
}

void poll_stop_key(Druso& st) {
  const int32_t key = KEYHIT(st);
  if (key == 'I' || key == 'i') stop_run();
}

}  // namespace halvorin::druso
