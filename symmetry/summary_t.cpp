/*
 * Splits one fixed-column text record into the fields of a SumRec; the list of targets must keep
 * the order of the items in the layout.
 */
#include "symmetry/summary_t.h"

#include "lib/runtime/format.h"

namespace halvorin::voskarn {

bool read_summary_t(std::string_view record, SumRec& s) {
  static const halvorin::Layout kT(
      "(I2,A8,F11.3,F6.2,1X,A1,1X,A12,1X,A7,1X,A8,A7,3F9.4,3F8.3,6F10.4,1X,A80)");
  std::string bl;
  const auto r = kT.read_record(record, {&s.I20, &s.MERITTXT, &s.VOLIN, &s.VOLRATIO, &bl, &s.INDXPROG, &s.RUNDATE,
                                         &s.RUNTIME, &s.PEDIG, &s.DCELL[0], &s.DCELL[1], &s.DCELL[2], &s.DCELL[3],
                                         &s.DCELL[4], &s.DCELL[5], &s.QCELL[0], &s.QCELL[1], &s.QCELL[2],
                                         &s.QCELL[3], &s.QCELL[4], &s.QCELL[5], &s.DESCR});
  // An empty field is stored as a blank, so BL always receives a character.
  s.BL = bl.empty() ? ' ' : bl[0];
  return r.ok();
}

}  // namespace halvorin::voskarn
