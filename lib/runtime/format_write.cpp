// Writing records from a layout.  Every field is rendered in place, at its columns of one
// text buffer that holds the records one after another; the buffer is the unit's own (or
// one kept by the thread), so once it has grown to the longest record a record costs no
// allocation, and it is handed to its unit as a stretch of that buffer.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <variant>

#include "lib/runtime/format.h"
#include "lib/runtime/format_internal.h"
#include "lib/runtime/unit.h"

namespace halvorin {

namespace {

// Text of the exponent and general forms and of the rare fixed-point values, before it goes
// to its columns.  Rendering calls no code of the caller's, so one per thread serves.
std::string& field_scratch() {
  thread_local std::string scratch;
  return scratch;
}

struct Writer {
  Writer(const ParsedLayout& l, std::span<const OutItem> i, std::string& t, std::vector<size_t>& e)
      : layout(l), items(i), text(t), ends(e) {
    ends.clear();
  }

  const ParsedLayout& layout;
  std::span<const OutItem> items;
  // The records one after another; text[0, len) is written, the size of `text` is room only.
  std::string& text;
  std::vector<size_t>& ends;
  size_t next = 0;
  int scale = 0;
  bool plus = false;
  size_t base = 0;  // where the record being built starts
  size_t len = 0;   // the end of what is written
  size_t pos = 0;   // where the next characters go (beyond len: blanks in between)

  bool items_left() const { return next < items.size(); }

  // n writable characters at pos, the record blank up to them.
  [[gnu::always_inline]] char* room(size_t n) {
    if (pos + n > text.size()) grow(pos + n);
    char* t = text.data();
    if (pos > len) std::memset(t + len, ' ', pos - len);
    return t + pos;
  }
  [[gnu::noinline]] void grow(size_t need) { text.resize(std::max({need, 2 * text.size(), size_t{256}})); }
  void written(size_t n) {
    pos += n;
    len = std::max(len, pos);
  }
  void place(const char* s, size_t n) {
    std::memcpy(room(n), s, n);
    written(n);
  }

  bool next_record() {
    if (pos > len) {
      room(0);
      len = pos;
    }
    ends.push_back(len);
    base = pos = len;
    return true;
  }
  void literal(const FormatNode& n) {
    for (int r = 0; r < n.repeat; ++r) place(n.literal.data(), n.literal.size());
  }
  void position(const FormatNode& n) { pos = base + column_after(n, pos - base); }
  void mode(Kind k) {
    if (k == Kind::SP) plus = true;
    if (k == Kind::SS) plus = false;
  }
  [[noreturn]] void no_progress() const {
    throw std::invalid_argument("layout " + layout.text + ": items left but no field to take them");
  }

  double number(const OutItem& item) const {
    const auto& v = item.value();
    if (auto p = std::get_if<int32_t>(&v)) return *p;
    if (auto p = std::get_if<float>(&v)) return *p;
    if (auto p = std::get_if<double>(&v)) return *p;
    throw std::invalid_argument("layout " + layout.text + ": text item for a numeric field");
  }

  void stars(size_t w) {
    std::memset(room(w), '*', w);
    written(w);
  }
  void place_scratch() {
    const std::string& s = field_scratch();
    place(s.data(), s.size());
  }

  bool field(const FormatNode& n) {
    const OutItem& item = items[next++];
    const auto& v = item.value();
    const size_t w = static_cast<size_t>(n.w);
    switch (n.kind) {
      case Kind::I: {
        if (auto p = std::get_if<int32_t>(&v)) {
          render_I(room(w), *p, n.w, n.e, field_scratch());
          written(w);
          return true;
        }
        const double x = number(item);
        if (!std::isfinite(x) || std::fabs(x) > 9.0e18) {
          stars(w);
        } else {
          render_I(room(w), std::llround(x), n.w, n.e, field_scratch());
          written(w);
        }
        return true;
      }
      case Kind::F: {
        const double x = number(item);
        char* f = room(w);
        render_F(f, x, n.w, n.d, scale, field_scratch());
        // SP: a plus sign in front of a non-negative value, when the field has room for it
        if (plus && x >= 0 && f[0] == ' ') {
          size_t first = 0;
          while (first < w && f[first] == ' ') ++first;
          if (first < w) f[first - 1] = '+';
        }
        written(w);
        return true;
      }
      case Kind::E:
      case Kind::D: {
        const double x = number(item);
        std::string& s = field_scratch();
        s.clear();
        if (n.kind == Kind::E)
          append_E(s, x, n.w, n.d, n.e, scale, 'E');
        else
          append_E(s, x, n.w, n.d, 0, scale, 'D');
        place_scratch();
        return true;
      }
      case Kind::G: {
        const double x = number(item);
        std::string& s = field_scratch();
        s.clear();
        append_G(s, x, n.w, n.d, n.e);
        place_scratch();
        return true;
      }
      case Kind::L: {
        bool b = false;
        if (auto p = std::get_if<bool>(&v))
          b = *p;
        else
          b = number(item) != 0.0;
        char* f = room(w);
        std::memset(f, ' ', w - 1);
        f[w - 1] = b ? 'T' : 'F';
        written(w);
        return true;
      }
      case Kind::A: {
        std::string_view t;
        if (auto p = std::get_if<std::string_view>(&v))
          t = *p;
        else if (auto q = std::get_if<char>(&v))
          t = std::string_view(q, 1);
        else
          throw std::invalid_argument("layout " + layout.text + ": numeric item for a text field");
        if (!n.has_w || t.size() == w) {
          place(t.data(), t.size());
        } else if (t.size() > w) {
          place(t.data(), w);
        } else {
          char* f = room(w);
          std::memset(f, ' ', w - t.size());
          std::memcpy(f + (w - t.size()), t.data(), t.size());
          written(w);
        }
        return true;
      }
      default:
        return true;
    }
  }

  // Every record of the items: the layout, then reversion while items are left.
  void write_all() {
    walk_layout(*this, layout);
    next_record();
  }
};

// A record buffer kept by the thread, lent for one write: a unit that receives a record may
// write records of its own, which then find the loan out and use a buffer of their own.
struct LentBuffer {
  std::string text;
  std::vector<size_t> ends;
  LentBuffer() : text(std::move(kept().text)), ends(std::move(kept().ends)) {}
  ~LentBuffer() {
    kept().text = std::move(text);
    kept().ends = std::move(ends);
  }
  LentBuffer(const LentBuffer&) = delete;
  LentBuffer& operator=(const LentBuffer&) = delete;

 private:
  struct Kept {
    std::string text;
    std::vector<size_t> ends;
  };
  static Kept& kept() {
    thread_local Kept k;
    return k;
  }
};

}  // namespace

std::vector<std::string> Layout::write(std::span<const OutItem> items) const {
  LentBuffer b;
  Writer w(*parsed_, items, b.text, b.ends);
  w.write_all();
  std::vector<std::string> records;
  records.reserve(b.ends.size());
  size_t start = 0;
  for (size_t end : b.ends) {
    records.emplace_back(b.text.data() + start, end - start);
    start = end;
  }
  return records;
}

std::string Layout::line(std::initializer_list<OutItem> items) const {
  LentBuffer b;
  Writer w(*parsed_, std::span<const OutItem>(items.begin(), items.size()), b.text, b.ends);
  w.write_all();
  return std::string(b.text.data(), b.ends.front());
}

void Layout::write_to(Unit& unit, std::span<const OutItem> items) const {
  // The unit's buffers are taken for the time of the write, so a unit that writes to itself
  // while it receives a record cannot overwrite the records not yet handed over.
  struct Borrowed {
    Unit& unit;
    std::string text;
    std::vector<size_t> ends;
    explicit Borrowed(Unit& u) : unit(u), text(std::move(u.build_)), ends(std::move(u.build_ends_)) {}
    ~Borrowed() {
      unit.build_ = std::move(text);
      unit.build_ends_ = std::move(ends);
    }
  } b(unit);
  Writer w(*parsed_, items, b.text, b.ends);
  w.write_all();  // every record is built before the first is handed over
  size_t start = 0;
  for (size_t end : b.ends) {
    unit.put(std::string_view(b.text.data() + start, end - start));
    start = end;
  }
}

void Layout::write_to(std::span<Unit* const> units, std::span<const OutItem> items) const {
  LentBuffer b;
  Writer w(*parsed_, items, b.text, b.ends);
  w.write_all();
  for (Unit* unit : units) {
    if (!unit) continue;
    size_t start = 0;
    for (size_t end : b.ends) {
      unit->put(std::string_view(b.text.data() + start, end - start));
      start = end;
    }
  }
}

}  // namespace halvorin
