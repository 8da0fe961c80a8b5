// JARV's numbered units held in memory, for tests.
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
