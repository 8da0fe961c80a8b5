#include "lib/summary/summary_t.h"

#include <array>

namespace halvorin {

namespace {

struct NumberField {
  const char* name;
  int32_t first, last;  // columns, 1-based
  const char* layout;   // the field alone, read from its first column
};

// The number fields of the text form, in column order; the powder constants as each form
// writes them.
constexpr std::array<NumberField, 9> kCellFields = {{
    {"I20", 1, 2, "(I2)"},
    {"Volume", 11, 21, "(10X,F11.3)"},
    {"V/V1", 22, 27, "(21X,F6.2)"},
    {"a", 67, 75, "(66X,F9.4)"},
    {"b", 76, 84, "(75X,F9.4)"},
    {"c", 85, 93, "(84X,F9.4)"},
    {"alpha", 94, 101, "(93X,F8.3)"},
    {"beta", 102, 109, "(101X,F8.3)"},
    {"gamma", 110, 117, "(109X,F8.3)"},
}};
constexpr std::array<NumberField, 6> kConstantsFieldsT = {{
    {"Q(A)", 118, 127, "(117X,F10.4)"},
    {"Q(B)", 128, 137, "(127X,F10.4)"},
    {"Q(C)", 138, 147, "(137X,F10.4)"},
    {"Q(D)", 148, 157, "(147X,F10.4)"},
    {"Q(E)", 158, 167, "(157X,F10.4)"},
    {"Q(F)", 168, 177, "(167X,F10.4)"},
}};
constexpr std::array<NumberField, 6> kConstantsFieldsA = {{
    {"Q(A)", 118, 126, "(117X,F9.3)"},
    {"Q(B)", 127, 136, "(126X,F10.3)"},
    {"Q(C)", 137, 146, "(136X,F10.3)"},
    {"Q(D)", 147, 156, "(146X,F10.3)"},
    {"Q(E)", 157, 166, "(156X,F10.3)"},
    {"Q(F)", 167, 176, "(166X,F10.3)"},
}};

// The first number field that does not read, as `name (columns f-l) reads "text"`; the read
// as a whole stays the judge, this only says where it failed.
template <size_t N>
bool name_bad_field(std::string_view record, const std::array<NumberField, N>& fields, std::string& detail) {
  for (const NumberField& f : fields) {
    float value = 0.0f;
    if (Layout(f.layout).read_record(record, {&value}).ok()) continue;
    std::string text;
    if (record.size() >= static_cast<size_t>(f.first))
      text = std::string(record.substr(static_cast<size_t>(f.first - 1), static_cast<size_t>(f.last - f.first + 1)));
    const size_t start = text.find_first_not_of(' ');
    text = start == std::string::npos ? std::string() : text.substr(start, text.find_last_not_of(' ') - start + 1);
    detail = std::string(f.name) + " (columns " + std::to_string(f.first) + "-" + std::to_string(f.last) +
             ") reads \"" + text + "\"";
    return true;
  }
  return false;
}

}  // namespace

ReadResult read_summary_t(std::string_view record, SummaryLineT& line, std::string_view file,
                          int32_t record_number) {
  static const Layout kCell("(I2,A8,F11.3,F6.2,1X,A1,1X,A12,1X,A7,1X,A8,A7,3F9.4,3F8.3)");
  static const Layout kConstantsT("(117X,6F10.4,1X,A80)");
  static const Layout kConstantsA("(117X,F9.3,5F10.3,2X,A80)");
  std::string bl;
  SummaryLineT l;
  const bool t_form = record.size() >= 177 && record[176] != ' ';
  ReadResult r = kCell.read_record(record, {&l.I20, &l.MERIT, &l.V, &l.VOLRATIO, &bl, &l.INDXPROG, &l.DATE, &l.TIME,
                                            &l.PEDIG, &l.DCELL[0], &l.DCELL[1], &l.DCELL[2], &l.DCELL[3], &l.DCELL[4],
                                            &l.DCELL[5]});
  if (r.ok()) {
    auto& q = l.QCELL;
    r = (t_form ? kConstantsT : kConstantsA)
            .read_record(record, {&q[0], &q[1], &q[2], &q[3], &q[4], &q[5], &l.DESCR});
  }
  if (!r.ok()) {
    r.file = std::string(file);
    r.record = record_number;
    std::string detail;
    const bool named = name_bad_field(record, kCellFields, detail) ||
                       (t_form ? name_bad_field(record, kConstantsFieldsT, detail)
                               : name_bad_field(record, kConstantsFieldsA, detail));
    if (named) r.detail = detail;
    return r;
  }
  l.BL = bl.empty() ? ' ' : bl[0];
  l.DESCR.resize(80, ' ');
  line = std::move(l);
  return r;
}

}  // namespace halvorin
