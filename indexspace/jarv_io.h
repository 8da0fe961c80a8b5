// Short forms of st.units.put for the search routines: one record, or the
// records of a layout, to one of JARV's numbered units.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "indexspace/jarv_state.h"
#include "lib/runtime/format.h"
#include "lib/runtime/unit.h"
#include "lib/runtime/unit_table.h"

namespace halvorin::jarv {

inline void put(JarvState& st, int32_t unit, std::string_view record) { st.units.put(unit, record); }
inline void put(JarvState& st, int32_t unit, const std::vector<std::string>& records) {
  st.units.put(unit, records);
}
inline void write_to(JarvState& st, int32_t unit, const Layout& layout, std::initializer_list<OutItem> items) {
  st.units.put(unit, layout, items);
}

// Units held in memory, for tests: attach() binds them to the state's numbers.
struct MemoryIo {
  MemoryUnit con, out, sht, log, sum, tmp, ref;
  void attach(JarvState& st) {
    st.units = UnitTable{};
    st.units.bind(CON, &con);
    st.units.bind(OUT, &out);
    st.units.bind(SHT, &sht);
    st.units.bind(LOG, &log);
    st.units.bind(SUM, &sum);
    st.units.bind(TMP, &tmp);
    st.units.bind(REF, &ref);
  }
};

}  // namespace halvorin::jarv
