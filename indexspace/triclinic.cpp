#include "indexspace/triclinic.h"

#include "indexspace/jarv_io.h"

namespace halvorin::jarv {

void TRICASE(JarvState& st) {
  static const Layout kNone("(/,'Triclinic search (case',I2,') is not available in this version')");
  write_to(st, OUT, kNone, {st.opa.IZE});
}

}  // namespace halvorin::jarv
