// Fixed-column records from edit-descriptor layouts.
//
// A layout is written as the programs' listings describe it, e.g.
//   static const Layout kCount("(I4,' solutions found with I20>15 and Merit >',F5.1)");
// and is parsed once.  Output turns a list of items into one or more records; input reads
// card images into typed targets with the card rules (blanks as zeros, implied decimals,
// BN where a layout asks for it).  Supported descriptors: Iw[.m], Fw.d, Ew.d[Ee], Dw.d,
// Gw.d, Lw, Aw, A, nX, Tn, TLn, TRn, kP, BN, BZ, SP, SS, S, ':', '/', quoted literals
// (with doubled apostrophes), "..." literals, nH literals, repeat counts and nested groups.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace halvorin {

// One value handed to a layout for output.
class OutItem {
 public:
  OutItem(int32_t v) : value_(v) {}
  OutItem(float v) : value_(v) {}
  OutItem(double v) : value_(v) {}
  OutItem(bool v) : value_(v) {}
  OutItem(char c) : value_(c) {}
  OutItem(const char* s) : value_(std::string_view(s)) {}
  OutItem(std::string_view s) : value_(s) {}
  OutItem(const std::string& s) : value_(std::string_view(s)) {}

  // Texts are held as views: an item must not outlive the text it was made from.
  using Value = std::variant<int32_t, float, double, bool, char, std::string_view>;
  const Value& value() const { return value_; }

 private:
  Value value_;
};

// One target of an input layout or of a list-directed read.
using InItem = std::variant<int32_t*, float*, double*, bool*, std::string*>;

// Where input records come from; implemented by input files and by in-memory text.
class RecordSource {
 public:
  virtual ~RecordSource() = default;
  // Next record without its end-of-line; false at end of file.
  virtual bool next(std::string& record) = 0;
  virtual const std::string& name() const = 0;
  // Number of the record last returned by next() (1 for the first).
  virtual int32_t record_number() const = 0;
};

// A list of records held in memory: internal reads and tests.
class TextSource : public RecordSource {
 public:
  explicit TextSource(std::vector<std::string> records, std::string name = "(internal)");
  bool next(std::string& record) override;
  const std::string& name() const override { return name_; }
  int32_t record_number() const override { return pos_; }

 private:
  std::vector<std::string> records_;
  std::string name_;
  int32_t pos_ = 0;
};

enum class ReadStatus { ok, end_of_file, error };

// Outcome of a read; on error, where and why.
struct ReadResult {
  ReadStatus status = ReadStatus::ok;
  std::string file;
  int32_t record = 0;
  std::string detail;
  // A fixed-column field that does not read: its item (from 1) and its columns in the record
  // (from 1); 0 when the error lies elsewhere.
  int32_t item = 0;
  int32_t first_column = 0, last_column = 0;
  bool ok() const { return status == ReadStatus::ok; }
};

struct ParsedLayout;
class Unit;

class Layout {
 public:
  // Throws std::invalid_argument for a layout that does not parse (a programming error).
  explicit Layout(std::string_view text);
  ~Layout();
  Layout(Layout&&) noexcept;
  Layout& operator=(Layout&&) noexcept;
  Layout(const Layout&) = delete;
  Layout& operator=(const Layout&) = delete;

  const std::string& text() const;

  // The records the items give; at least one record.
  std::vector<std::string> write(std::span<const OutItem> items) const;
  std::vector<std::string> write(std::initializer_list<OutItem> items) const {
    return write(std::span<const OutItem>(items.begin(), items.size()));
  }
  // Convenience for layouts that give exactly one record.
  std::string line(std::initializer_list<OutItem> items) const;
  // The same records handed to a unit one by one, built in the unit's own record buffer
  // (no string per record); nothing is handed over when the items do not suit the layout.
  void write_to(Unit& unit, std::span<const OutItem> items) const;
  void write_to(Unit& unit, std::initializer_list<OutItem> items) const {
    write_to(unit, std::span<const OutItem>(items.begin(), items.size()));
  }
  // The same records to several units in turn (null entries skipped), rendered once.
  void write_to(std::span<Unit* const> units, std::span<const OutItem> items) const;

  // Reads records from `source` into the targets.  Targets without a value in the
  // records (end of layout reached) keep their values.
  ReadResult read(RecordSource& source, std::span<const InItem> items) const;
  ReadResult read(RecordSource& source, std::initializer_list<InItem> items) const {
    return read(source, std::span<const InItem>(items.begin(), items.size()));
  }
  // Reads one given record (an internal read); end of the layout's records is an error.
  ReadResult read_record(std::string_view record, std::initializer_list<InItem> items) const;

 private:
  // Parsed once per text and shared by every Layout of that text.
  std::shared_ptr<const ParsedLayout> parsed_;
};

// List-directed input: values separated by blanks or commas, r*value repeats, empty
// values (",,", "r*") leave their targets unchanged, a slash ends the read leaving the
// remaining targets unchanged; the read goes on over further records until every target
// has been given a value or skipped.  Texts may be quoted with ' or ".
ReadResult read_list(RecordSource& source, std::span<const InItem> items);
inline ReadResult read_list(RecordSource& source, std::initializer_list<InItem> items) {
  return read_list(source, std::span<const InItem>(items.begin(), items.size()));
}

// Free-form output of values as a console message: one blank in front, blanks between.
std::string list_record(std::initializer_list<OutItem> items);

// Field-level helpers, shared by the layout engine and by programs that edit fields
// by hand.  Numbers are rounded half away from zero; a value that does not fit (or is
// not finite) gives w asterisks.
std::string format_I(int64_t value, int w, int m = 0);
std::string format_F(double value, int w, int d, int scale = 0);
std::string format_E(double value, int w, int d, int e = 0, int scale = 0, char letter = 'E');
std::string format_G(double value, int w, int d, int e = 0);
std::string format_A(std::string_view text, int w);

// The text as n words of `word` characters (blank padded or cut), e.g. a title as 20A4.
std::vector<std::string> words(std::string_view text, int n, int word = 4);

}  // namespace halvorin
