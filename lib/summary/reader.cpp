/*
 * Reads one record through the format of its layout, choosing the variable type for merit and
 * pedigree by layout, and cuts the description out by position.
 */
#include "lib/summary/reader.h"

namespace halvorin {

ReadResult read_summary_line(std::string_view record, SummaryLayout layout, SummaryLine& line, std::string_view file,
                             int32_t record_number) {
  const SummaryForm& form = summary_form(layout);
  // Fields are collected here and moved to the caller's line at the end, so a failed read leaves
  // that line unchanged.
  SummaryLine l;
  std::string bl;
  InItem merit = &l.M20;
  if (layout == SummaryLayout::D) merit = &l.M20_int;
  if (layout == SummaryLayout::T) merit = &l.MERIT;
  InItem pedigree = &l.APEDIG;
  if (layout == SummaryLayout::B || layout == SummaryLayout::E) pedigree = &l.IPEDIG;
  auto& d = l.DCELL;
  auto& q = l.QCELL;
  ReadResult r = form.layout.read_record(record, {&l.I20, merit, &l.V, &l.VOLRATIO, &bl, &l.INDXPROG, &l.DATE, &l.TIME,
                                                  pedigree, &d[0], &d[1], &d[2], &d[3], &d[4], &d[5], &q[0], &q[1],
                                                  &q[2], &q[3], &q[4], &q[5]});
  if (!r.ok()) {
    r.file = std::string(file);
    r.record = record_number;
    return r;
  }
  l.BL = bl.empty() ? ' ' : bl[0];
  const size_t width = static_cast<size_t>(20 * form.word);
  const size_t start = form.fixed_length + form.gap.size();
  // A record that ends before the description gives an empty text, which the resize turns into
  // blanks.
  l.DESCR = record.size() > start ? std::string(record.substr(start, width)) : std::string();
  l.DESCR.resize(width, ' ');
  line = std::move(l);
  return r;
}

}  // namespace halvorin
