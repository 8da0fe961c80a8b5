/*
 * Turns a Dataset into the quoted, comma-separated records of the dataset file and parses such
 * text back. Writing runs from KVDWRITE through number_text; reading runs from KVDREAD through
 * KvdReader to KvdItems, which hands out items from one moving cursor. Items carry no labels, so
 * writer and reader must keep the same order field by field. The read steps must run as prologue,
 * header, records: the next step goes on where the cursor stopped, and the records step needs the
 * counts kept by the header step. Bad input leaves as a thrown KvdFault.
 */
#include "convert/korvfile.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "lib/runtime/clock.h"

namespace halvorin::convert {

namespace {

// Three letters a month, cut out by position: month 7 starts at (7 - 1) * 3 = 18, "Jul".
constexpr std::string_view kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";

std::string two_digits(int32_t v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", static_cast<int>(v % 100));
  return buf;
}

std::string quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

}  // namespace

std::string number_text(double value, int digits, char exponent_letter) {
  // Not finite has no text form; the writers refuse such values before they get here.
  if (!std::isfinite(value) || value == 0.0) return "0";
  char buf[64];
  // Rounding comes first because a carry can move the exponent: 9.99 at two digits prints as
  // 1.0e+01. The sign is left off here so that mant holds digits alone.
  std::snprintf(buf, sizeof buf, "%.*e", digits - 1, std::fabs(value));
  // buf = d.ddddde+XX : the rounded digits and the exponent of the first digit
  std::string mant;
  const char* p = buf;
  for (; *p && *p != 'e'; ++p)
    if (*p != '.') mant += *p;
  const int e = std::atoi(p + 1);
  while (mant.size() > 1 && mant.back() == '0') mant.pop_back();
  const int n = static_cast<int>(mant.size());
  const int k = e - n + 1;  // value = mant * 10^k
  std::string out = value < 0 ? "-" : "";
  // Fixed notation needs both the scale and the digits before the point to fit. 1e15 has k = 15
  // and n + k = 16 and stays fixed; 1e16 gives n + k = 17 and takes the exponent form.
  if (std::abs(k) <= digits && n + k <= digits) {
    const int whole = n + k;
    if (whole > 0) {
      if (n <= whole) {
        out += mant + std::string(static_cast<size_t>(whole - n), '0');
      } else {
        out += mant.substr(0, static_cast<size_t>(whole)) + "." + mant.substr(static_cast<size_t>(whole));
      }
    } else {
      // 0.001 has n = 1 and k = -3, so whole is -2 and two zeros go between the point and the "1".
      out += "." + std::string(static_cast<size_t>(-whole), '0') + mant;
    }
    return out;
  }
  out += mant.substr(0, 1);
  if (n > 1) out += "." + mant.substr(1);
  out += exponent_letter;
  out += e < 0 ? '-' : '+';
  const int ae = std::abs(e);
  // two_digits keeps just the last two digits, so an exponent such as 200 must go round it.
  out += ae > 99 ? std::to_string(ae) : two_digits(ae);
  return out;
}

std::string console_number(double value, int digits) {
  std::string t = number_text(value, digits, 'E');
  return (t[0] == '-' ? "" : " ") + t + " ";
}

std::string console_number(int64_t value) {
  return (value < 0 ? "" : " ") + std::to_string(value) + " ";
}

std::string ddmonyy() {
  const ClockReading r = read_clock();
  // A month outside 1 to 12 is taken as January; month 0 would otherwise put the offset far past
  // the string and make substr throw.
  const int32_t m = r.month >= 1 && r.month <= 12 ? r.month : 1;
  return two_digits(r.day) + std::string(kMonths.substr(static_cast<size_t>(m - 1) * 3, 3)) + two_digits(r.year);
}

std::string save_line(const KvdWriteRequest& req, const Dataset& ds) {
  const ClockReading r = read_clock();
  const std::string time = two_digits(r.hour) + ":" + two_digits(r.minute) + ":" + two_digits(r.second);
  // read_prologue knows the newer form by the opening "KORV v"; a change to these words must be
  // made there too.
  return "KORV v" + std::string(req.korv_version) + " dataset, saved as " + ds.Dset + " by " +
         std::string(req.program) + " " + std::string(req.program_version) + " on " + ddmonyy() + " at " + time;
}

std::vector<std::string> KVDWRITE(const KvdWriteRequest& req, const Dataset& ds) {
  auto num = [](double v) { return number_text(v); };
  auto in = [](int v) { return std::to_string(v); };
  std::vector<std::string> recs;
  recs.push_back(quoted(save_line(req, ds)));
  recs.push_back(quoted(req.title));
  recs.push_back(quoted(kPriorNote));
  // The counts come from the vectors themselves, so they agree with the number of records that
  // follow.
  recs.push_back(quoted(ds.Dset) + "," + in(static_cast<int>(ds.observed.size())) + "," + in(ds.Ctype) + "," +
                 in(static_cast<int>(ds.calculated.size())) + "," + num(ds.Qmax) + "," + in(ds.Hflag) + "," +
                 num(ds.W0) + "," + num(ds.Z2Th) + "," + in(ds.Dflag) + "," + quoted(ds.Abs));
  for (const ObservedLine& o : ds.observed)
    recs.push_back(num(o.OQ) + "," + in(o.OH) + "," + in(o.OK) + "," + in(o.OL) + "," + num(o.OT) + "," + num(o.OI));
  // read_records makes the same test on the Ctype value it has read; if the two differed, the six
  // cell rows would be taken for calculated lines or the reverse.
  if (ds.Ctype != 0) {
    const CellTable& c = ds.cell;
    for (size_t i = 0; i < 6; ++i)
      recs.push_back(num(c.DD[i]) + "," + num(c.PP[i]) + "," + num(c.QQ[i]) + "," + num(c.RR[i]) + "," +
                     num(c.DSC[i]) + "," + num(c.RSC[i]) + "," + in(c.LL[i]));
  }
  for (const CalculatedLine& l : ds.calculated)
    recs.push_back(num(l.CQ) + "," + in(l.CH) + "," + in(l.CK) + "," + in(l.CL));
  for (auto& r : recs) r += '\r';
  return recs;
}

// ---- reading ---------------------------------------------------------------------------

std::string KvdItems::raw_item(bool quoted_allowed, bool& was_quoted) {
  // Blanks and line ends before an item are skipped: items may be spread over lines.
  while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\r' ||
                                 text_[pos_] == '\n' || text_[pos_] == '\x1a'))
    ++pos_;
  // Raised when nothing but blanks is left. An empty item between two commas is no fault here and
  // comes back as empty text.
  if (pos_ >= text_.size()) throw KvdFault{62, 110};
  std::string item;
  was_quoted = false;
  auto at_item_end = [&](size_t i) { return i >= text_.size() || text_[i] == ',' || text_[i] == '\n' || text_[i] == '\r'; };
  if (quoted_allowed && text_[pos_] == '"') {
    was_quoted = true;
    size_t close = pos_ + 1;
    while (close < text_.size() && text_[close] != '"' && text_[close] != '\n') ++close;
    item = text_.substr(pos_ + 1, close - pos_ - 1);
    // A string without a closing quote stops at the line feed, so on a CR LF line it has picked up
    // the CR.
    if (!item.empty() && item.back() == '\r' && (close >= text_.size() || text_[close] == '\n')) item.pop_back();
    pos_ = close < text_.size() && text_[close] == '"' ? close + 1 : close;
    while (!at_item_end(pos_)) ++pos_;  // anything after the closing quote is ignored
  } else {
    size_t end = pos_;
    while (!at_item_end(end)) ++end;
    item = text_.substr(pos_, end - pos_);
    pos_ = end;
  }
  // One comma goes with the item. A line end stays for the next call to skip, so a comma at the
  // end of a line does not make an empty item.
  if (pos_ < text_.size() && text_[pos_] == ',') ++pos_;
  return item;
}

std::string KvdItems::string_item() {
  bool q = false;
  return raw_item(true, q);
}

// Checks the form by hand before converting. Quotes are not accepted, so a number in quotes is
// fault 13.
double KvdItems::real_item() {
  bool q = false;
  std::string item = raw_item(false, q);
  while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.pop_back();
  // Any decimal form with an optional sign, point and exponent; the exponent letter E or D.
  size_t i = 0;
  if (i < item.size() && (item[i] == '+' || item[i] == '-')) ++i;
  // Counts digits on both sides of the point: "5." and ".5" pass, "." alone does not.
  size_t digits = 0;
  while (i < item.size() && std::isdigit(static_cast<unsigned char>(item[i]))) ++i, ++digits;
  if (i < item.size() && item[i] == '.') {
    ++i;
    while (i < item.size() && std::isdigit(static_cast<unsigned char>(item[i]))) ++i, ++digits;
  }
  if (digits == 0) throw KvdFault{13, 120};
  if (i < item.size() && (item[i] == 'E' || item[i] == 'e' || item[i] == 'D' || item[i] == 'd')) {
    // strtod knows no D exponent, so "1.5406D+00" becomes "1.5406e+00" first.
    item[i] = 'e';
    ++i;
    if (i < item.size() && (item[i] == '+' || item[i] == '-')) ++i;
    size_t ed = 0;
    while (i < item.size() && std::isdigit(static_cast<unsigned char>(item[i]))) ++i, ++ed;
    if (ed == 0) throw KvdFault{13, 120};
  }
  if (i != item.size()) throw KvdFault{13, 120};
  const double v = std::strtod(item.c_str(), nullptr);
  if (!std::isfinite(v)) throw KvdFault{6, 125};  // overflow: no infinity reaches the tables
  return v;
}

// Accepts any real form and rounds halves away from zero, so "2.5" gives 3. The range is tested
// after rounding and before the cast: 32767.4 passes, 32767.5 is fault 6.
int16_t KvdItems::integer_item() {
  const double v = real_item();
  const double r = std::round(v);
  if (r < std::numeric_limits<int16_t>::min() || r > std::numeric_limits<int16_t>::max()) throw KvdFault{6, 130};
  return static_cast<int16_t>(r);
}

void KvdReader::read_prologue(KvdContents& out) {
  std::string first = items_.string_item();
  // The length test keeps short names that merely begin alike: "KORV vX" has seven characters and
  // is read as the dataset name of the older form.
  if (first.size() > 8 && first.compare(0, 6, "KORV v") == 0) {
    out.v930 = true;
    out.save_line = first;
    out.title = items_.string_item();
    (void)items_.string_item();
    out.dataset.Dset = items_.string_item();
  } else {
    out.v930 = false;
    out.dataset.Dset = first;
  }
}

void KvdReader::read_header(KvdContents& out) {
  Dataset& ds = out.dataset;
  // Counts pass through integer_item, so 40000 is already fault 6 here; the table limits are
  // tested later, in read_records.
  nobs_ = items_.integer_item();
  ds.Ctype = items_.integer_item();
  ncalc_ = items_.integer_item();
  ds.Qmax = items_.real_item();
  ds.Hflag = items_.integer_item();
  ds.W0 = items_.real_item();
  ds.Z2Th = items_.real_item();
  ds.Dflag = items_.integer_item();
  ds.Abs = items_.string_item();
}

void KvdReader::read_records(KvdContents& out) {
  Dataset& ds = out.dataset;
  // A count beyond the table (or below zero) is refused before anything is stored.
  if (nobs_ < 0 || nobs_ > capacity_.observed) throw KvdFault{9, 210};
  if (ncalc_ < 0 || ncalc_ > capacity_.calculated) throw KvdFault{9, 260};
  // The table gets its full size before its items are read, so a file that ends early throws 62
  // and leaves out partly filled.
  ds.observed.assign(static_cast<size_t>(nobs_), ObservedLine{});
  for (ObservedLine& o : ds.observed) {
    o.OQ = items_.real_item();
    o.OH = items_.integer_item();
    o.OK = items_.integer_item();
    o.OL = items_.integer_item();
    o.OT = items_.real_item();
    o.OI = items_.real_item();
  }
  if (ds.Ctype != 0) {
    CellTable& c = ds.cell;
    for (size_t i = 0; i < 6; ++i) {
      c.DD[i] = items_.real_item();
      c.PP[i] = items_.real_item();
      c.QQ[i] = items_.real_item();
      c.RR[i] = items_.real_item();
      c.DSC[i] = items_.real_item();
      c.RSC[i] = items_.real_item();
      c.LL[i] = items_.integer_item();
    }
  }
  ds.calculated.assign(static_cast<size_t>(ncalc_), CalculatedLine{});
  for (CalculatedLine& l : ds.calculated) {
    l.CQ = items_.real_item();
    l.CH = items_.integer_item();
    l.CK = items_.integer_item();
    l.CL = items_.integer_item();
  }
}

KvdContents KVDREAD(std::string text, KvdCapacity capacity) {
  KvdReader reader(std::move(text), capacity);
  KvdContents out;
  reader.read_prologue(out);
  reader.read_header(out);
  reader.read_records(out);
  return out;
}

}  // namespace halvorin::convert
