#include "lib/summary/summary_t.h"

namespace halvorin {

ReadResult read_summary_t(std::string_view record, SummaryLineT& line, std::string_view file,
                          int32_t record_number) {
  static const Layout kCell("(I2,A8,F11.3,F6.2,1X,A1,1X,A12,1X,A7,1X,A8,A7,3F9.4,3F8.3)");
  static const Layout kConstantsT("(117X,6F10.4,1X,A80)");
  static const Layout kConstantsA("(117X,F9.3,5F10.3,2X,A80)");
  std::string bl;
  SummaryLineT l;
  ReadResult r = kCell.read_record(record, {&l.I20, &l.MERIT, &l.V, &l.VOLRATIO, &bl, &l.INDXPROG, &l.DATE, &l.TIME,
                                            &l.PEDIG, &l.DCELL[0], &l.DCELL[1], &l.DCELL[2], &l.DCELL[3], &l.DCELL[4],
                                            &l.DCELL[5]});
  if (r.ok()) {
    const bool t_form = record.size() >= 177 && record[176] != ' ';
    auto& q = l.QCELL;
    r = (t_form ? kConstantsT : kConstantsA)
            .read_record(record, {&q[0], &q[1], &q[2], &q[3], &q[4], &q[5], &l.DESCR});
  }
  if (!r.ok()) {
    r.file = std::string(file);
    r.record = record_number;
    return r;
  }
  l.BL = bl.empty() ? ' ' : bl[0];
  l.DESCR.resize(80, ' ');
  line = std::move(l);
  return r;
}

}  // namespace halvorin
