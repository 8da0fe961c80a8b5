// Output of JARV: every record goes through put(), so the files, the console
// and the tests (units held in memory) see the same text.
#pragma once

#include <initializer_list>
#include <string_view>
#include <vector>

#include "indexspace/jarv_state.h"
#include "lib/runtime/format.h"
#include "lib/runtime/unit.h"

namespace halvorin::jarv {

inline void put(JarvState& st, int32_t unit, std::string_view record) {
  if (Unit* u = st.io.units[static_cast<size_t>(unit)]) u->put(record);
}
inline void put(JarvState& st, int32_t unit, const std::vector<std::string>& records) {
  for (const auto& r : records) put(st, unit, r);
}
// Every record a layout gives, to one unit.
inline void write_to(JarvState& st, int32_t unit, const Layout& layout, std::initializer_list<OutItem> items) {
  if (Unit* u = st.io.units[static_cast<size_t>(unit)]) layout.write_to(*u, items);
}

// Units held in memory, for tests: attach() points the state at them.
struct MemoryIo {
  MemoryUnit con, out, sht, log, sum, tmp, ref;
  void attach(JarvState& st) {
    st.io.units.fill(nullptr);
    st.io.units[CON] = &con;
    st.io.units[OUT] = &out;
    st.io.units[SHT] = &sht;
    st.io.units[LOG] = &log;
    st.io.units[SUM] = &sum;
    st.io.units[TMP] = &tmp;
    st.io.units[REF] = &ref;
  }
};

}  // namespace halvorin::jarv
