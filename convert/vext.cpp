#include "convert/vext.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "convert/korvfile.h"
#include "lib/cell/kernel.h"
#include "lib/runtime/files.h"
#include "lib/runtime/stop.h"
#include "lib/summary/stamps.h"

namespace halvorin::convert::vext {

namespace {

constexpr float kDeg = cell::kDegreesPerRadian7;

std::string pad(std::string s, size_t n) {
  s.resize(n, ' ');
  return s;
}

// A numeric deck field; a value too wide for it refuses the deck instead of asterisks.
std::string fld(double v, int w, int d) {
  std::string s = format_F(v, w, d);
  if (s.find('*') != std::string::npos)
    throw DeckRefusal{"value " + number_text(v, 7, 'E') + " does not fit a field of " + std::to_string(w) +
                      " columns"};
  return s;
}
std::string ifld(int64_t v, int w) {
  std::string s = format_I(v, w);
  if (s.find('*') != std::string::npos)
    throw DeckRefusal{"value " + std::to_string(v) + " does not fit a field of " + std::to_string(w) + " columns"};
  return s;
}

void read_or_stop_record(const Layout& layout, RecordSource& in, std::initializer_list<InItem> items) {
  read_or_stop(layout, in, items);
}

std::string next_record(RecordSource& in) {
  std::string r;
  if (!in.next(r)) error_stop(eof_error(in.name()));
  return r;
}

// A code that a dataset reader takes as the number it shows: blanks around it, an
// optional sign, digits with an optional point, an optional exponent.
bool numeric_code(const std::string& code) {
  if (code.find_first_of(",\"") != std::string::npos) return false;
  try {
    KvdItems item(code);
    item.real_item();
    return true;
  } catch (const KvdFault&) {
    return false;
  }
}

// The first 8 characters of the title, keeping only what a dataset name may hold.
std::string name_from_title(const std::string& title) {
  std::string n;
  for (char c : title.substr(0, 8)) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u <= 32 || u >= 127 || c == '/' || c == '\\' || c == '"' || (n.empty() && c == '.')) continue;
    n += c;
  }
  return n.empty() ? "VEXT" : n;
}

// A single-precision value as the decimal it was read from (1.54178, not 1.54177999).
double decimal(float v) { return std::strtod(number_text(static_cast<double>(v), 7, 'E').c_str(), nullptr); }

std::string without_quotes(std::string s) {
  for (char& c : s)
    if (c == '"') c = '\'';
  return s;
}

// Only the first 80 columns of a record are ever used; a longer record is not kept whole.
constexpr size_t kRecordKept = 256;

}  // namespace

RecordReader::~RecordReader() {
  if (file_) std::fclose(file_);
}

bool RecordReader::open(const std::string& name) {
  name_ = name;
  // O_NONBLOCK: a FIFO put in the input's place never holds the run; only a regular file is read.
  const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  struct stat st {};
  const int flags = ::fcntl(fd, F_GETFL);
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return false;
  }
  file_ = ::fdopen(fd, "rb");
  if (!file_) {
    ::close(fd);
    return false;
  }
  return true;
}

bool RecordReader::next(std::string& record) {
  record.clear();
  if (!file_) return false;
  bool any = false, ended = false;
  int last = -1;
  size_t length = 0;  // characters before the LF, also those not kept
  for (int c; (c = getc_unlocked(file_)) != EOF;) {
    any = true;
    ++offset_;
    if (c == '\n') {
      ended = true;
      break;
    }
    if (record.size() < kRecordKept) record += static_cast<char>(c);
    ++length;
    last = c;
  }
  if (std::ferror(file_)) error_stop(read_error(name_, record_ == std::numeric_limits<int32_t>::max() ? 0 : record_ + 1));
  if (!any) return false;
  if (last == '\r' && length == record.size()) record.pop_back();
  if (!ended && last == 0x1a) {
    // The end-of-file mark of the old systems is no part of the last record.
    if (length == record.size()) record.pop_back();
    if (length == 1) return false;
  }
  if (record_ == std::numeric_limits<int32_t>::max()) error_stop(read_error(name_, record_));
  ++record_;
  return true;
}

void RecordReader::seek(int64_t offset, int32_t record_number) {
  if (!file_ || ::fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0) error_stop(read_error(name_, record_number + 1));
  offset_ = offset;
  record_ = record_number;
}

namespace {

// The title and the parameter card; the selector columns as read are kept in the state.
void read_parameter_card(RecordReader& in, VextState& st, int32_t (&col)[6]) {
  st.TITLE = pad(next_record(in), 80);
  static const Layout kParameterCard("(2I1,I2,6I1,5F10.0,F5.0,F10.0,2I1,A3)");
  read_or_stop_record(kParameterCard, in,
                      {&st.IDTYPE, &st.IOPT, &st.NOPT, &col[0], &col[1], &col[2], &col[3], &col[4], &col[5], &st.TTERR,
                       &st.WLEN, &st.PAR3, &st.PAR4, &st.PAR5, &st.FACT, &st.ZERO2T, &st.unused76, &st.KSV,
                       &st.CODE3});
  st.CODE3 = pad(st.CODE3, 3) + " ";
  for (int i = 0; i < 6; ++i) st.selectors_read[i] = col[i];
}

// Blank parameters take their usual values; a 1 in MERDAN91's column makes the fourth
// parameter the lower volume limit.
void apply_parameter_defaults(VextState& st, const int32_t (&col)[6]) {
  if (st.IDTYPE == 0) st.IDTYPE = 1;
  if (st.IOPT < 0 || st.IOPT > 2) st.IOPT = 0;
  if (st.TTERR == 0.0f) st.TTERR = 0.03f;
  if (st.WLEN == 0.0f) st.WLEN = 1.54178f;
  st.PAR5R = st.PAR5;
  st.FACTR = st.FACT;
  if (col[1] == 1) {
    st.VLOW = st.PAR4;
    st.PAR4 = 0.0f;
  }
  if (st.PAR5 == 0.0f) st.PAR5 = 0.1f;
  if (st.PAR4 == 0.0f) st.PAR5 = 0.0f;
  if (st.FACT == 0.0f) st.FACT = 1.0f;
  if (col[0] == 9) st.FACT = 1.0f;
  st.PQ8 = st.FACT * st.PAR3;
}

// The target program from the selector columns; a card that names none is refused with
// the selectors as read and as decoded.
void choose_target(VextState& st, const int32_t (&col)[6]) {
  // The first positive selector column decides.
  int32_t* sel[6] = {&st.IGAPN, &st.IMERD, &st.IDRUS, &st.IJARV, &st.ITOLV, &st.IGRES};
  int chosen = -1;
  for (int i = 0; i < 6; ++i) {
    if (chosen < 0 && col[i] > 0) chosen = i;  // a negative value counts as not given
    *sel[i] = 0;
  }
  if (chosen == 5 && col[5] > 3) chosen = -1;
  switch (chosen) {
    case 0:
      st.IGAPN = 1;
      st.TARGET = "ZEL12";
      if (col[0] == 2) {
        st.IHURP = 1;
        st.TARGET = "HURP6";
      } else if (col[0] == 9) {
        st.ISOVA = 1;
        st.TARGET = "SOVA";
        st.NSV = 10 * col[4] + col[5];
        // FACTR is a small count here; out of range is no count
        const double f = std::trunc(static_cast<double>(st.FACTR));
        st.ISV = std::isfinite(f) && std::fabs(f) < 1e9 ? static_cast<int32_t>(f) : 0;
      }
      break;
    case 1:
      st.IMERD = 1;
      st.TARGET = "MERDAN91";
      if (col[1] == 9) {
        st.ITIRN = 1;
        st.TARGET = "TIRNGAPK";
      }
      break;
    case 2:
      st.IDRUS = col[2] == 5 ? 5 : 1;
      st.TARGET = col[2] == 5 ? "N-DRUSO" : "DRUSO90";
      break;
    case 3:
      st.IJARV = 1;
      st.TARGET = "JARV";
      break;
    case 4:
      st.ITOLV = 1;
      st.TARGET = "TOLVEN49";
      break;
    case 5:
      if (col[5] == 1) {
        st.IGRES = 1;
        st.TARGET = "GRESK";
      } else if (col[5] == 2) {
        st.IKORV = 1;
        st.TARGET = "HALVORIN";
      } else {
        st.IPEMB = 1;
        st.TARGET = "PEMB";
      }
      break;
    default: break;
  }
  if (chosen < 0) {
    static const Layout kRejection(
        "(/,'IGAPN IMERD IDRUS IJARV ITOLV IGRES ','ITIRN ISOVA IKORV IPEMB IHURP',/,I3,5I6,28X,'As read',/,I3,10I6,2X,"
        "'After decoding',/,/,'** No target program specified - run aborted **')");
    // The refusal goes to the console: a refused run leaves the earlier run's listing and deck.
    const auto records = kRejection.write({col[0], col[1], col[2], col[3], col[4], col[5], st.IGAPN, st.IMERD,
                                           st.IDRUS, st.IJARV, st.ITOLV, st.IGRES, st.ITIRN, st.ISOVA, st.IKORV,
                                           st.IPEMB, st.IHURP});
    std::string report;
    for (size_t i = 0; i < records.size(); ++i) report += (i == 0 ? "" : "\n") + records[i];
    error_stop(report);
  }
  st.TARGET = pad(st.TARGET, 8);
}

// Every later value divides by the wavelength: a run without a usable one stops here.
void check_wavelength(VextState& st) {
  if (!(st.WLEN > 0.0f) || !std::isfinite(st.WLEN)) {
    error_stop("** The wavelength must be positive - run aborted **");
  }
  st.QLAM = 4.0f / (st.WLEN * st.WLEN);
}

// The listing's heading up to the target's name.
void list_heading(VextState& st, std::vector<std::string>& listing) {
  listing.push_back("** Powder Data Format Translation Program **   v6.28L-H, dated 10Jul02");
  listing.push_back("");
  listing.push_back("Halvorin suite of powder indexing programs");
  listing.push_back("Questions and reports to the suite's maintainers");
  listing.push_back("");
  listing.push_back(st.TITLE);
  listing.push_back("");
  listing.push_back("Wavelength =" + format_F(st.WLEN, 10, 7));
  if (st.ZERO2T != 0.0f)
    listing.push_back("Correction of" + format_F(st.ZERO2T, 10, 6) + "  degrees to be added to each 2Theta value");
  if (st.IDTYPE > 2) {
    st.ZERO2T = 0.0f;
    listing.push_back("Not data type 1 or 2 - no correction applied");
  }
  listing.push_back("");
  listing.push_back("Target = " + st.TARGET);
}

// TIRNGAPK's basis-set and parameter records, copied to its deck as they stand.
void copy_tirngapk_records(RecordReader& in, VextState& st, std::vector<std::string>& listing) {
  const std::string a = pad(next_record(in), 80);
  listing.push_back("");
  listing.push_back("Basis set line for TIRNGAPK copied as follows:");
  listing.push_back(a);
  const std::string b = pad(next_record(in), 80);
  listing.push_back("");
  listing.push_back("Parameter Line 3 for TIRNGAPK copied as follows:");
  listing.push_back(b);
  st.tirn_records = {a, b};
}

// The records up to CONT pass through to the deck: only where they start and how many.
void mark_pass_through_records(RecordReader& in, VextState& st) {
  st.pass_through_offset = in.offset();
  st.pass_through_record = in.record_number();
  for (;;) {
    std::string r = next_record(in);
    if (r.compare(0, 4, "CONT") == 0) break;
    ++st.pass_through_count;
    st.XTRA = true;
  }
}

// The line records, each converted to d, 2-theta and Q and listed, up to the first that
// holds no value or the table's end.
// `not_used` receives the reports of the lines left out (also in the listing).
void read_lines(RecordReader& in, VextState& st, std::vector<std::string>& listing,
                std::vector<std::string>& not_used) {
  static const Layout kLineZone("(F10.0,1X,A2)");
  static const Layout kLineOther("(F10.0,A3)");
  static const Layout kListedLine("(I3,1X,2F8.3,F11.6,F12.7,F11.3,F10.4,3X,A3,I5)");
  const Layout& line_layout = st.IGAPN ? kLineZone : kLineOther;
  // Every line record counts towards the table's 100, also one that gives no angle, so
  // the reading ends after 100 lines whatever follows in the file.
  for (int32_t lines_read = 0; lines_read < kMaxLines; ++lines_read) {
    float v = 0.0f;
    std::string code;
    read_or_stop_record(line_layout, in, {&v, &code});
    const int32_t record = in.record_number();
    if (!(v > 0.0f)) break;
    // A line that gives no usable value: reported in the listing and kept for the refusal.
    auto leave_out = [&](const std::string& why) {
      not_used.push_back("** Line on record" + format_I(record, 4) + why + " - not used **");
      listing.push_back(not_used.back());
    };
    code = pad(code, st.IGAPN ? 2 : 3);
    if (st.IGAPN) code += ' ';
    if (st.IDTYPE == 1) v = v / 2.0f;
    if (st.IDTYPE <= 2) {
      // The sine folds an angle past 90 degrees (or below 0) back onto one inside: a corrected
      // 2-theta outside 0 to 180 degrees would become another line's angle.
      const float half = v + st.ZERO2T / 2.0f;
      if (!(half > 0.0f && half < 90.0f)) {
        leave_out(" gives no diffraction angle (corrected 2-theta outside 0 to 180 degrees)");
        continue;
      }
      v = std::sin(half / kDeg);
    }
    if (st.IDTYPE <= 3) v = v * v;
    if (st.IDTYPE == 5) v = v * 1.0e-5f;
    if (st.IDTYPE <= 5) v = v * st.QLAM;
    if (st.IDTYPE == 7) v = v * 1.0e-4f;
    if (st.IDTYPE <= 7) v = std::sqrt(1.0f / v);
    const float s = st.WLEN / (2.0f * v);
    // A d below half the wavelength (or a value that gives none) has no diffraction angle.
    if (!std::isfinite(v) || !(v > 0.0f) || !(s <= 1.0f)) {
      leave_out(" gives no diffraction angle (d below half the wavelength)");
      continue;
    }
    const float twoth = cell::two_theta_from_sin_theta(s, kDeg);
    const float theta = 0.5f * twoth;  // exactly asin(s)·deg: doubling and halving are exact
    // The tolerance needs an angle above it: 2-theta at or below TTERR gives no d tolerance.
    if (!(twoth > st.TTERR)) {
      leave_out(" lies at or below the 2-theta error");
      continue;
    }
    const int32_t i = st.NPK++;
    st.DSP[i] = v;
    st.QV[i] = cell::q_from_d(v);
    st.TWOTH[i] = twoth;
    // Bragg's law written out: a negative TTERR can carry the angle past 180 degrees, where the
    // kernel's d_from_two_theta has no value and this still gives one.
    st.DDSP[i] = st.WLEN / (2.0f * std::sin((twoth - st.TTERR) / (2.0f * kDeg))) - v;
    st.ICOD[i] = code;
    st.line_record[i] = record;
    if (code != "   ") st.ICFLAG = true;
    const float sth = std::sin(theta / kDeg);
    listing.push_back(kListedLine.line({st.NPK, twoth, theta, sth, sth * sth, st.QV[i], st.DSP[i], code, st.NPK}));
  }
}

}  // namespace

void read_and_convert(RecordReader& in, VextState& st, std::vector<std::string>& listing) {
  int32_t col[6] = {0, 0, 0, 0, 0, 0};
  read_parameter_card(in, st, col);
  apply_parameter_defaults(st, col);
  choose_target(st, col);
  check_wavelength(st);
  list_heading(st, listing);
  if (st.ITIRN) copy_tirngapk_records(in, st, listing);
  listing.push_back("");
  listing.push_back(" No   2Theta   Theta     sinTh     sinThSq        Q         d      Int   No");
  listing.push_back("");
  mark_pass_through_records(in, st);
  std::vector<std::string> not_used;
  read_lines(in, st, listing, not_used);
  // A deck without lines is no input for any target: refused as the other refusals are,
  // with the lines left out, whose reports would otherwise stand only in the listing.
  if (st.NPK == 0) {
    std::string report;
    for (const auto& r : not_used) report += r + "\n";
    error_stop(report + "** No observed line to translate - run aborted **");
  }
  listing.push_back("");
  listing.push_back("Input completed," + format_I(st.NPK, 3) + " lines to be processed");
}

std::vector<std::string> deck_head(const VextState& st) {
  std::vector<std::string> d;
  if (!st.IKORV && !st.IPEMB) d.push_back(st.TITLE);
  for (const auto& r : st.tirn_records) d.push_back(r);
  return d;
}

namespace {

// The largest cell volume the deck allows, 6000 unless the card gives one.
float volume_limit(const VextState& st) { return st.PAR5R > 0.0f ? st.PAR5R : 6000.0f; }

// ZEL12, HURP6 and SOVA: the parameter cards (unless passed through), then the angles, with
// their codes when any line has one.
std::vector<std::string> zone_indexing_deck(const VextState& st) {
  std::vector<std::string> d;
  const int32_t n = st.NPK;
  if (!st.XTRA) {
    std::string p = "9 1" + std::string(17, ' ') + fld(st.WLEN, 10, 6) + "   1 4 8";
    if (st.ISOVA) {
      p += ifld(st.ISV, 2) + std::string(6, ' ') + ifld(st.KSV, 1) + "1  ";
    } else {
      p += std::string(9, ' ') + "1  ";
    }
    p += fld(st.PAR3, 10, 3) + fld(st.PAR4, 10, 4) + std::string(10, ' ');
    // Column 3 tells the reader that the line cards carry codes: only when they do.
    if (!st.ICFLAG) p[2] = ' ';
    d.push_back(p);
    if (!st.ISOVA && !st.IHURP) d.push_back(std::string(30, ' ') + fld(n, 10, 0) + std::string(28, ' ') + "  0");
    if (st.ISOVA)
      d.push_back(fld(st.TTERR, 10, 4) + std::string(23, ' ') + ifld(st.NOPT, 3) + fld(n, 4, 0) +
                  std::string(28, ' ') + ifld(st.NSV, 3));
  }
  if (st.ICFLAG) {
    for (int32_t i = 0; i < n; ++i) {
      const double t = st.TWOTH[i];
      d.push_back((t <= 99.99995 ? fld(t, 7, 4) : fld(t, 7, 3)) + st.ICOD[i].substr(0, 2) + " ");
    }
  } else {
    for (int32_t i = 0; i < n; i += 8) {
      std::string r;
      for (int32_t k = i; k < n && k < i + 8; ++k) r += fld(st.TWOTH[k], 10, 5);
      d.push_back(r);
    }
  }
  d.push_back("0");
  d.push_back("END");
  return d;
}

// MERDAN91: the free-format parameter cards, then each angle with its error.
std::vector<std::string> merdan_deck(const VextState& st) {
  std::vector<std::string> d;
  const int32_t n = st.NPK;
  const float VMAXC = volume_limit(st);
  if (!st.XTRA) {
    static const char* kSystems[3] = {" 1 1 1 1 1 0", " 1 1 1 0 0 0", " 0 0 0 1 1 0"};
    d.push_back(ifld(n, 4) + " 2" + kSystems[st.IOPT]);
    // Free-format cards: every field starts with a blank so neighbours never run together.
    auto free = [](double v, int w, int dd) {
      std::string s = fld(v, w, dd);
      if (s[0] != ' ') throw DeckRefusal{"value " + number_text(v, 7, 'E') + " fills its field of " + std::to_string(w) + " columns"};
      return s;
    };
    d.push_back(free(80.0, 8, 0) + free(80.0, 8, 0) + free(80.0, 8, 0) + free(st.VLOW, 8, 0) + free(VMAXC, 8, 0) +
                free(90.0, 8, 0) + free(130.0, 8, 0));
    d.push_back(free(st.WLEN, 10, 7) + free(st.PAR3, 10, 3) + free(st.PAR4, 10, 4) + free(st.PAR5, 10, 4));
    d.push_back("  1.   5.");
  }
  for (int32_t i = 0; i < n; ++i) {
    const std::string e = fld(st.TTERR, 7, 4);
    if (e[0] != ' ') throw DeckRefusal{"2-theta error " + number_text(st.TTERR, 7, 'E') + " fills its field of 7 columns"};
    d.push_back(fld(st.TWOTH[i], 8, 4) + e);
  }
  return d;
}

// TIRNGAPK: each d with its tolerance.
std::vector<std::string> tirngapk_deck(const VextState& st) {
  std::vector<std::string> d;
  const int32_t n = st.NPK;
  if (!st.XTRA) d.push_back("  30.00  30.00");
  for (int32_t i = 0; i < n; ++i) d.push_back(fld(st.DSP[i], 7, 4) + fld(st.DDSP[i], 7, 4));
  return d;
}

// DRUSO90 and N-DRUSO: the angles with their codes, then the namelist of choices.
std::vector<std::string> druso_deck(const VextState& st) {
  std::vector<std::string> d;
  const int32_t n = st.NPK;
  const float VMAXC = volume_limit(st);
  for (int32_t i = 0; i < n; ++i) d.push_back(fld(st.TWOTH[i], 16, 6) + "   " + " " + st.ICOD[i]);
  d.push_back("");
  d.push_back("CHOICE=3,");
  if (st.IDRUS == 5) {
    float limv = st.FACTR == 0.0f ? 10.0f : st.FACTR;
    if (limv > 10.0f) limv = 10.0f;
    d.push_back("LIMIT=" + number_text(std::round(static_cast<double>(limv)), 7, 'E') + ".,");
  }
  d.push_back("VOL=" + ifld(static_cast<int64_t>(-std::trunc(static_cast<double>(VMAXC))), 6) + ",");
  d.push_back("MERIT=9,");
  d.push_back("WAVE=" + fld(st.WLEN, 8, 6) + ",");
  d.push_back("END*");
  return d;
}

// JARV: the &OPA namelist with the d values.
std::vector<std::string> jarv_deck(const VextState& st) {
  std::vector<std::string> d;
  const int32_t n = st.NPK;
  d.push_back("&OPA");
  int32_t iort = 1, imon = 1;
  if (st.CODE3.size() >= 3 && st.CODE3[1] == ' ' && st.CODE3[2] == ' ') {
    switch (st.CODE3[0]) {
      case 'H': case 'h': iort = 1; imon = 2; break;
      case 'L': case 'l': iort = 0; imon = 1; break;
      case 'S': case 's': iort = 1; imon = 0; break;
      case 'O': case 'o': iort = 2; imon = 0; break;
      case 'M': case 'm': iort = 0; imon = 2; break;
      case 'T': case 't': iort = 3; imon = 0; break;
      default: break;
    }
  }
  if (!st.XTRA) {
    d.push_back("IORT=" + ifld(iort, 1) + ", IMON=" + ifld(imon, 1) + ",");
    d.push_back("LUFM=" + ifld(st.NOPT, 1) + ",");
    d.push_back("H4MAX=4, K4MAX=4, L4MAX=4,");
  }
  std::string r = "D(1)=";
  int32_t i = 0;
  for (; i < n && i < 9; ++i) r += fld(st.DSP[i], 7, 4) + ",";
  d.push_back(r);
  if (i < n) {
    r = "  ";
    for (; i < n && i < 20; ++i) r += fld(st.DSP[i], 6, 4) + ",";
    d.push_back(r);
  }
  while (i < n) {
    r = "      ";
    const int32_t end = i + 10;
    for (; i < n && i < end; ++i) r += fld(st.DSP[i], 6, 4) + ",";
    d.push_back(r + "    ");
  }
  d.push_back("/");
  return d;
}

// TOLVEN49: the title and input-pattern blocks, the options set, then the Q values.
std::vector<std::string> tolven_deck(const VextState& st) {
  std::vector<std::string> d;
  const int32_t n = st.NPK;
  d.push_back("** TOLV(49S) **   COPY" + ifld(1, 2));
  d.push_back("+TITLE");
  d.push_back(st.TITLE);
  d.push_back("*END");
  d.push_back("");
  d.push_back("+INPAT");
  d.push_back(st.TITLE);
  d.push_back("*END");
  d.push_back("*2,7");
  if (st.IOPT != 0) d.push_back("*5," + ifld(st.IOPT, 1));
  if (st.WLEN != 1.54178f) d.push_back("*7," + fld(st.WLEN, 10, 6));
  if (st.PQ8 != 0.0f) d.push_back("*8," + fld(st.PQ8, 10, 3));
  if (st.PAR4 != 0.0f) d.push_back("*9," + fld(st.PAR4, 8, 4) + fld(st.PAR5, 8, 4));
  if (st.NOPT != 0) d.push_back("*10," + ifld(st.NOPT, 2));
  d.push_back("*D");
  for (int32_t i = 0; i < n; ++i)
    d.push_back(st.IOPT == 0 ? fld(st.QV[i], 10, 5) : fld(st.QV[i], 10, 5) + "  " + st.ICOD[i]);
  d.push_back("/");
  d.push_back("*0");
  return d;
}

// GRESK: keyword records, each tagged in columns 74-80.
std::vector<std::string> gresk_deck(const VextState& st) {
  std::vector<std::string> d;
  const int32_t n = st.NPK;
  const std::string tag = "GRESK" + ifld(1, 2);
  d.push_back("** GRESK(4) **   COPY" + ifld(1, 2));
  d.push_back("GRESK    4" + std::string(63, ' ') + tag);
  d.push_back("TITLE  " + st.TITLE.substr(0, 65) + " " + tag);
  d.push_back("DEFPAR " + ifld(st.IOPT, 3) + std::string(5, ' ') + fld(st.TTERR, 5, 3) + fld(st.WLEN, 10, 6) +
              std::string(43, ' ') + tag);
  const float vbas = st.PAR3 == 0.0f ? 0.0f : st.FACT;
  if (st.NOPT != 0 || st.PAR3 != 0.0f || st.PAR4 != 0.0f)
    d.push_back("CELMAX " + ifld(st.NOPT, 3) + std::string(10, ' ') + fld(st.PAR3, 10, 3) + fld(st.PAR4, 10, 4) +
                fld(st.PAR5, 5, 3) + fld(vbas, 5, 2) + std::string(23, ' ') + tag);
  for (int32_t i = 0; i < n; ++i) {
    if (st.IOPT == 1) {
      d.push_back("LINE" + std::string(6, ' ') + fld(st.TWOTH[i], 10, 5) + std::string(7, ' ') + st.ICOD[i] +
                  std::string(31, ' ') + ifld(i + 1, 3) + std::string(9, ' ') + tag);
    } else {
      d.push_back("LINE" + std::string(6, ' ') + fld(st.TWOTH[i], 10, 5) + st.ICOD[i] + std::string(38, ' ') +
                  ifld(i + 1, 3) + std::string(9, ' ') + tag);
    }
  }
  d.push_back("END" + std::string(70, ' ') + tag);
  d.push_back("FINISH" + std::string(67, ' ') + "GRESK" + ifld(2, 2));
  return d;
}

// HALVORIN: a KORV dataset of the angles with their intensity codes.
std::vector<std::string> korv_deck(const VextState& st) {
  std::vector<std::string> d;
  const int32_t n = st.NPK;
  d.push_back("\"KORV v9.30+ dataset, written by VEXT v6.28 on " + DATENOW() + " at " + TIMENOW() + "\"");
  d.push_back("\"" + without_quotes(st.TITLE.substr(0, 69)) + "\"");
  d.push_back("\"" + std::string(kPriorNote) + "\"");
  d.push_back("\"" + name_from_title(st.TITLE) + "\"," + ifld(n, 3) + ",0,0,0,0," + fld(decimal(st.WLEN), 10, 8) +
              ",0,1,\"P\"");
  // Every line is written, whatever the option digit: the header counts them all.  A code
  // is the line's intensity: written as it stands, so it reads back as the number typed;
  // one that is no number would read as none, so the dataset is refused.
  for (int32_t i = 0; i < n; ++i) {
    std::string code = st.ICOD[i];
    if (code == "   ") {
      code = "  0";
    } else if (!numeric_code(code)) {
      throw DeckRefusal{"intensity code '" + code + "' on record " + std::to_string(st.line_record[i]) +
                        " is no number"};
    }
    d.push_back("0,0,0,0," + fld(st.TWOTH[i], 10, 5) + "," + code);
  }
  return d;
}

// PEMB: the title and parameter card, then each d with its tolerance.
std::vector<std::string> pemb_deck(const VextState& st) {
  std::vector<std::string> d;
  const int32_t n = st.NPK;
  const float VMAXC = volume_limit(st);
  // The line cards carry the wavelength in columns 35-44 and a letter in column 22:
  // an intensity code in columns 33-35 would be read as a wavelength, so none is written.
  if (st.NOPT < 0) throw DeckRefusal{"a negative number of extraneous lines has no form on the parameter card"};
  d.push_back("DFG CTHO " + st.CODE3.substr(0, 3) + st.TITLE.substr(0, 68));
  d.push_back(ifld(n, 3) + "," + ifld(st.NOPT, 2) + ",3,6,," + fld(VMAXC, 10, 0) + ",5,,,," + fld(st.WLEN, 10, 6));
  for (int32_t i = 0; i < n; ++i) d.push_back(fld(st.DSP[i], 10, 6) + fld(st.DDSP[i], 10, 6));
  return d;
}
}  // namespace

std::vector<std::string> deck(const VextState& st) {
  if (st.IGAPN) return zone_indexing_deck(st);
  if (st.IMERD && !st.ITIRN) return merdan_deck(st);
  if (st.ITIRN) return tirngapk_deck(st);
  if (st.IDRUS) return druso_deck(st);
  if (st.IJARV) return jarv_deck(st);
  if (st.ITOLV) return tolven_deck(st);
  if (st.IGRES) return gresk_deck(st);
  if (st.IKORV) return korv_deck(st);
  if (st.IPEMB) return pemb_deck(st);
  return {};
}

void VXMAIN(Console& console) {
  (void)console;
  RecordReader in;
  // A missing input (or one that is no regular file) is an open error before any output is touched.
  if (!in.open("VEXT.DAT")) error_stop(open_error("VEXT.DAT"));
  std::vector<std::string> listing;
  VextState st;
  // The whole input is read and the deck built before either output is opened: a run refused
  // or failed on the way (its message on the console) leaves the earlier run's VEXT.OUT and
  // CARDS.OUT byte for byte as they were.
  read_and_convert(in, st, listing);
  std::vector<std::string> cards;
  try {
    cards = deck(st);
  } catch (const DeckRefusal& r) {
    error_stop("** " + std::string(st.TARGET.substr(0, st.TARGET.find_last_not_of(' ') + 1)) + " deck: " + r.message +
               " - no deck written **");
  }
  // The two outputs are opened as one checked set: a refused output leaves both as they were.
  OutputSet files;
  files.input("VEXT.DAT");
  OutputFile& out = files.add("VEXT.OUT");
  OutputFile& crd = files.add("CARDS.OUT");
  files.open_or_stop();
  out.put(listing);
  crd.put(deck_head(st));
  in.seek(st.pass_through_offset, st.pass_through_record);
  std::string r;
  for (int32_t k = 0; k < st.pass_through_count; ++k) {
    if (!in.next(r)) error_stop(eof_error(in.name()));
    crd.put(pad(r, 80));
  }
  crd.put(cards);
  files.close();
}

}  // namespace halvorin::convert::vext
