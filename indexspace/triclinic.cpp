#include "indexspace/triclinic.h"

#include "indexspace/jarv_io.h"

namespace halvorin::jarv {

void MONO(JarvState& st, float, float, int32_t, int32_t, int32_t&, int32_t, float) {
  put(st, OUT, std::vector<std::string>{"", "Monoclinic search is not available in this version"});
}

void TRICASE(JarvState& st) {
  static const Layout kNone("(/,'Triclinic search (case',I2,') is not available in this version')");
  write_to(st, OUT, kNone, {st.opa.IZE});
}

}  // namespace halvorin::jarv
