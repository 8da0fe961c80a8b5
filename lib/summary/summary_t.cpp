/*
 * Reads a summary line of any layout in two passes over the same record: first the columns that
 * all layouts share, then the constants and the description with one of two formats. A pass that
 * fails has its detail rewritten to name the field, its columns and its text.
 */
#include "lib/summary/summary_t.h"

#include <array>

namespace halvorin {

namespace {

// The items of the two reads below, in their order, as a message names them.
constexpr std::array<const char*, 15> kCellItems = {"I20", "Merit", "Volume", "V/V1", "Bravais letter",
                                                    "IndexProg", "Date", "Time", "Pedigree", "a", "b", "c",
                                                    "alpha", "beta", "gamma"};
// Items are numbered from 1 within each read, so the second read needs its own table.
constexpr std::array<const char*, 7> kConstantItems = {"Q(A)", "Q(B)", "Q(C)", "Q(D)", "Q(E)", "Q(F)",
                                                       "Description"};

// The field that did not read, as `name (columns f-l) reads "text"`.
template <size_t N>
std::string bad_field(std::string_view record, const ReadResult& r, const std::array<const char*, N>& names) {
  std::string_view text;
  // Past the end of a short record substr would throw; the text then stays empty.
  if (record.size() >= static_cast<size_t>(r.first_column))
    text = record.substr(static_cast<size_t>(r.first_column - 1), static_cast<size_t>(r.last_column - r.first_column + 1));
  const size_t start = text.find_first_not_of(' ');
  text = start == std::string_view::npos ? std::string_view() : text.substr(start, text.find_last_not_of(' ') - start + 1);
  return std::string(names[static_cast<size_t>(r.item - 1)]) + " (columns " + std::to_string(r.first_column) + "-" +
         std::to_string(r.last_column) + ") reads \"" + std::string(text) + "\"";
}

}  // namespace

ReadResult read_summary_t(std::string_view record, SummaryLineT& line, std::string_view file,
                          int32_t record_number) {
  static const Layout kCell("(I2,A8,F11.3,F6.2,1X,A1,1X,A12,1X,A7,1X,A8,A7,3F9.4,3F8.3)");
  // The skipped 117 columns are those read by kCell. Six fields of 10 end in column 177, whereas 9
  // + 50 end in 176; with one or two blanks after them, both descriptions start in column 179.
  static const Layout kConstantsT("(117X,6F10.4,1X,A80)");
  static const Layout kConstantsA("(117X,F9.3,5F10.3,2X,A80)");
  std::string bl;
  SummaryLineT l;
  // Offset 176 is column 177. A shorter record has no digit there and takes the other format.
  const bool t_form = record.size() >= 177 && record[176] != ' ';
  ReadResult r = kCell.read_record(record, {&l.I20, &l.MERIT, &l.V, &l.VOLRATIO, &bl, &l.INDXPROG, &l.DATE, &l.TIME,
                                            &l.PEDIG, &l.DCELL[0], &l.DCELL[1], &l.DCELL[2], &l.DCELL[3], &l.DCELL[4],
                                            &l.DCELL[5]});
  if (!r.ok()) {
    if (r.item > 0) r.detail = bad_field(record, r, kCellItems);
  } else {
    auto& q = l.QCELL;
    r = (t_form ? kConstantsT : kConstantsA)
            .read_record(record, {&q[0], &q[1], &q[2], &q[3], &q[4], &q[5], &l.DESCR});
    if (!r.ok() && r.item > 0) r.detail = bad_field(record, r, kConstantItems);
  }
  if (!r.ok()) {
    r.file = std::string(file);
    r.record = record_number;
    return r;
  }
  l.BL = bl.empty() ? ' ' : bl[0];
  l.DESCR.resize(80, ' ');
  // Reached only when both reads succeeded, so an error leaves the caller's line as it was.
  line = std::move(l);
  return r;
}

}  // namespace halvorin
