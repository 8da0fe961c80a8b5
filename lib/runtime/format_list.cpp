// List-directed input (values separated by blanks or commas) and free-form output.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>
#include <variant>

#include "lib/runtime/format.h"
#include "lib/runtime/format_internal.h"

namespace halvorin {

namespace {

// Values are cut out of the current record one token at a time and stored through the pointers in
// the item list, and a new record is fetched whenever the current one runs out. The reading loop,
// the token conversion and the error reports share one reader, which holds the record, the
// position in it and the result handed back. A first fetch must succeed before any scanning.
// Output is separate and keeps no state: it joins its items into one string.
struct ListReader {
  RecordSource& src;
  std::string rec;
  size_t pos = 0;
  bool have = false;
  ReadResult result;

  bool fetch() {
    if (!src.next(rec)) {
      result.status = ReadStatus::end_of_file;
      result.file = src.name();
      // The record that was wanted but not there is reported, one past the last one read.
      result.record = src.record_number() + 1;
      return false;
    }
    pos = 0;
    have = true;
    return true;
  }
  void skip_blanks() {
    while (pos < rec.size() && (rec[pos] == ' ' || rec[pos] == '\t')) ++pos;
  }
  // The constant false lets a caller record the failure and return it in one statement.
  bool error(const std::string& detail) {
    result.status = ReadStatus::error;
    result.file = src.name();
    result.record = src.record_number();
    result.detail = detail;
    return false;
  }
};

// Converts one token to the type its item points to. On failure the item is left untouched and
// lr.result holds the error; items stored earlier keep their new values.
bool assign(const InItem& item, const std::string& tok, bool quoted, ListReader& lr) {
  if (auto p = std::get_if<std::string*>(&item)) {
    **p = tok;
    return true;
  }
  if (quoted) return lr.error("text '" + tok + "' for a numeric item");
  if (auto p = std::get_if<bool*>(&item)) {
    std::string t = tok;
    // Only the first letter after an optional point counts, so .TRUE., T and true all give true.
    if (!t.empty() && t[0] == '.') t.erase(0, 1);
    if (t.empty()) return lr.error("empty logical");
    char c = static_cast<char>(std::toupper(static_cast<unsigned char>(t[0])));
    if (c != 'T' && c != 'F') return lr.error("not a logical value '" + tok + "'");
    **p = c == 'T';
    return true;
  }
  if (auto p = std::get_if<int32_t*>(&item)) {
    int32_t v = 0;
    if (!parse_int_text(tok, v)) return lr.error("not an integer '" + tok + "'");
    **p = v;
    return true;
  }
  double v = 0.0;
  if (!parse_real_text(tok, 0, 0, v)) return lr.error("not a number '" + tok + "'");
  if (auto p = std::get_if<float*>(&item)) {
    // The range is checked while the value is still a double, because narrowing one beyond the
    // float range is undefined.
    if (std::fabs(v) > std::numeric_limits<float>::max()) return lr.error("number out of range '" + tok + "'");
    **p = static_cast<float>(v);
  } else if (auto q = std::get_if<double*>(&item)) {
    **q = v;
  }
  return true;
}

}  // namespace

ReadResult read_list(RecordSource& source, std::span<const InItem> items) {
  ListReader lr{source, {}, 0, false, {}};
  if (!lr.fetch()) return lr.result;
  size_t k = 0;
  int pending = 0;          // repeats still to apply
  bool pending_null = false;
  std::string pending_tok;
  bool pending_quoted = false;
  while (k < items.size()) {
    // Repeats are used up before more of the record is scanned; any left over when the items run
    // out are dropped.
    if (pending > 0) {
      if (!pending_null && !assign(items[k], pending_tok, pending_quoted, lr)) return lr.result;
      --pending;
      ++k;
      continue;
    }
    lr.skip_blanks();
    if (lr.pos >= lr.rec.size()) {
      if (!lr.fetch()) return lr.result;
      continue;
    }
    char c = lr.rec[lr.pos];
    // A slash ends the read, and the remaining items keep the values they had.
    if (c == '/') return lr.result;
    // The comma after a value is consumed with that value, so one met here marks a gap: 1,,3
    // leaves the second item unchanged.
    if (c == ',') {  // an empty value
      ++lr.pos;
      ++k;
      continue;
    }
    std::string tok;
    bool quoted = false;
    if (c == '\'' || c == '"') {
      quoted = true;
      ++lr.pos;
      for (;;) {
        if (lr.pos >= lr.rec.size()) {
          // a quoted text may go on over the next record
          if (!lr.fetch()) return lr.result;
          continue;
        }
        char d = lr.rec[lr.pos++];
        if (d == c) {
          // A doubled quote stands for one quote character inside the text.
          if (lr.pos < lr.rec.size() && lr.rec[lr.pos] == c) {
            tok += c;
            ++lr.pos;
            continue;
          }
          break;
        }
        tok += d;
      }
    } else {
      while (lr.pos < lr.rec.size() && lr.rec[lr.pos] != ' ' && lr.rec[lr.pos] != '\t' &&
             lr.rec[lr.pos] != ',' && lr.rec[lr.pos] != '/')
        tok += lr.rec[lr.pos++];
    }
    // one separator: blanks with at most one comma
    lr.skip_blanks();
    bool comma_follows = lr.pos < lr.rec.size() && lr.rec[lr.pos] == ',';
    if (comma_follows) ++lr.pos;

    // A star inside quoted text is plain text, not a repeat count.
    size_t star = quoted ? std::string::npos : tok.find('*');
    if (star != std::string::npos) {
      int32_t r = 0;
      if (!parse_int_text(tok.substr(0, star), r) || r < 1) {
        lr.error("bad repeat count '" + tok + "'");
        return lr.result;
      }
      std::string rest = tok.substr(star + 1);
      // 3*7 sets three repeats of 7, and 2* passes over two items; k moves only as the repeats are
      // applied.
      pending = r;
      pending_null = rest.empty();
      pending_quoted = false;
      if (rest.size() >= 2 && (rest[0] == '\'' || rest[0] == '"') && rest.back() == rest[0]) {
        rest = rest.substr(1, rest.size() - 2);
        pending_quoted = true;
      }
      pending_tok = rest;
      continue;
    }
    if (!assign(items[k], tok, quoted, lr)) return lr.result;
    ++k;
  }
  return lr.result;
}

// Each item gets a blank in front, so a nonempty record starts with one; text goes out without
// quotes.
std::string list_record(std::initializer_list<OutItem> items) {
  std::string s;
  for (const OutItem& item : items) {
    s += ' ';
    const auto& v = item.value();
    char buf[64];
    if (auto p = std::get_if<int32_t>(&v)) {
      s += std::to_string(*p);
    } else if (auto q = std::get_if<float>(&v)) {
      // Seven digits hide the widening to double: 0.1f prints as 0.1, not 0.100000001490116.
      std::snprintf(buf, sizeof buf, "%.7G", static_cast<double>(*q));
      s += buf;
    } else if (auto r = std::get_if<double>(&v)) {
      std::snprintf(buf, sizeof buf, "%.15G", *r);
      s += buf;
    } else if (auto b = std::get_if<bool>(&v)) {
      s += *b ? "T" : "F";
    } else if (auto t = std::get_if<std::string_view>(&v)) {
      s += *t;
    } else if (auto u = std::get_if<char>(&v)) {
      s += *u;
    }
  }
  return s;
}

}  // namespace halvorin
