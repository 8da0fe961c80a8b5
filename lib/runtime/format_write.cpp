// Writing records from a layout.  Fields are rendered straight into the record being built;
// a record is a stretch of one buffer, so a record costs no string of its own until the
// caller asks for one (Layout::write) and none at all when it goes to a unit (write_to).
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

struct Writer {
  Writer(const ParsedLayout& l, std::span<const OutItem> i, std::string& o) : layout(l), items(i), out(o) {}

  const ParsedLayout& layout;
  std::span<const OutItem> items;
  // The records: in `records` one string each, or else in `out` one after the other with
  // their ends in `ends`.  The record being built starts at out[base].
  std::string& out;
  std::vector<size_t>* ends = nullptr;
  std::vector<std::string>* records = nullptr;
  size_t base = 0;
  size_t next = 0;
  size_t pos = 0;  // in the record being built
  int scale = 0;
  bool plus = false;
  std::string field_text;  // a field written left of the record's end (after T or TL)

  void end_record(bool last) {
    if (out.size() < base + pos) out.resize(base + pos, ' ');
    if (records) {
      records->push_back(std::move(out));
      out = std::string();
      if (!last) out.reserve(layout.width_hint);
    } else {
      ends->push_back(out.size());
      base = out.size();
    }
    pos = 0;
  }

  void place(const char* s, size_t n) {
    const size_t at = base + pos;
    if (out.size() < at) out.resize(at, ' ');
    if (out.size() == at) {
      out.append(s, n);
    } else {
      if (out.size() < at + n) out.resize(at + n, ' ');
      std::memcpy(out.data() + at, s, n);
    }
    pos += n;
  }

  double number(const OutItem& item) const {
    const auto& v = item.value();
    if (auto p = std::get_if<int32_t>(&v)) return *p;
    if (auto p = std::get_if<float>(&v)) return *p;
    if (auto p = std::get_if<double>(&v)) return *p;
    throw std::invalid_argument("layout " + layout.text + ": text item for a numeric field");
  }

  // Appends the field's characters to `s`.
  void render(std::string& s, const FormatNode& n, const OutItem& item) const {
    const auto& v = item.value();
    switch (n.kind) {
      case Kind::I: {
        if (auto p = std::get_if<int32_t>(&v)) {
          append_I(s, *p, n.w, n.e);
          return;
        }
        double x = number(item);
        if (!std::isfinite(x) || std::fabs(x) > 9.0e18)
          append_stars(s, n.w);
        else
          append_I(s, std::llround(x), n.w, n.e);
        return;
      }
      case Kind::F: {
        const double x = number(item);
        const size_t start = s.size();
        append_F(s, x, n.w, n.d, scale);
        // SP: a plus sign in front of a non-negative value, when the field has room for it
        if (plus && x >= 0 && s.size() > start && s[start] == ' ') {
          const size_t first = s.find_first_not_of(' ', start);
          s[first - 1] = '+';
        }
        return;
      }
      case Kind::E:
        append_E(s, number(item), n.w, n.d, n.e, scale, 'E');
        return;
      case Kind::D:
        append_E(s, number(item), n.w, n.d, 0, scale, 'D');
        return;
      case Kind::G:
        append_G(s, number(item), n.w, n.d, n.e);
        return;
      case Kind::L: {
        bool b = false;
        if (auto p = std::get_if<bool>(&v))
          b = *p;
        else
          b = number(item) != 0.0;
        append_A(s, b ? "T" : "F", n.w);
        return;
      }
      case Kind::A: {
        std::string_view text;
        if (auto p = std::get_if<std::string_view>(&v))
          text = *p;
        else if (auto q = std::get_if<char>(&v))
          text = std::string_view(q, 1);
        else
          throw std::invalid_argument("layout " + layout.text + ": numeric item for a text field");
        if (n.has_w)
          append_A(s, text, n.w);
        else
          s.append(text);
        return;
      }
      default:
        return;
    }
  }

  void field(const FormatNode& n, const OutItem& item) {
    const size_t at = base + pos;
    if (out.size() < at) out.resize(at, ' ');
    if (out.size() == at) {  // the usual case: the field goes at the record's end
      render(out, n, item);
      pos = out.size() - base;
      return;
    }
    field_text.clear();
    render(field_text, n, item);
    place(field_text.data(), field_text.size());
  }

  // False when the items ran out at a data descriptor or a colon.
  bool run(const std::vector<FormatNode>& nodes, size_t start) {
    for (size_t i = start; i < nodes.size(); ++i) {
      const FormatNode& n = nodes[i];
      switch (n.kind) {
        case Kind::Group:
          for (int r = 0; r < n.repeat; ++r)
            if (!run(n.children, 0)) return false;
          break;
        case Kind::Literal:
          for (int r = 0; r < n.repeat; ++r) place(n.literal.data(), n.literal.size());
          break;
        case Kind::Slash:
          for (int r = 0; r < n.repeat; ++r) end_record(false);
          break;
        case Kind::Colon:
          if (next >= items.size()) return false;
          break;
        case Kind::X:
        case Kind::T:
        case Kind::TL:
        case Kind::TR:
          pos = column_after(n, pos);
          break;
        case Kind::P:
          scale = n.w;
          break;
        case Kind::SP:
          plus = true;
          break;
        case Kind::SS:
          plus = false;
          break;
        case Kind::BN:
        case Kind::BZ:
          break;
        default:
          for (int r = 0; r < n.repeat; ++r) {
            if (next >= items.size()) return false;
            field(n, items[next++]);
          }
      }
    }
    return true;
  }

  // Every record of the items: the layout, then reversion while items are left.
  void write_all() {
    const std::vector<FormatNode>& top = layout.root.children;
    size_t start = 0;
    for (;;) {
      size_t before = next;
      if (!run(top, start)) break;
      if (next >= items.size()) break;
      if (next == before) throw std::invalid_argument("layout " + layout.text + ": items left but no field to take them");
      end_record(false);
      start = layout.reversion;
    }
    end_record(true);
  }
};

}  // namespace

std::vector<std::string> Layout::write(std::span<const OutItem> items) const {
  std::vector<std::string> records;
  std::string rec;
  rec.reserve(parsed_->width_hint);
  Writer w(*parsed_, items, rec);
  w.records = &records;
  w.write_all();
  return records;
}

std::string Layout::line(std::initializer_list<OutItem> items) const {
  auto recs = write(items);
  return std::move(recs.front());
}

void Layout::write_to(Unit& unit, std::span<const OutItem> items) const {
  // The unit's buffers are taken for the time of the write, so a unit that writes to itself
  // while it receives a record cannot overwrite the records not yet handed over.
  struct Borrowed {
    Unit& unit;
    std::string text;
    std::vector<size_t> ends;
    explicit Borrowed(Unit& u) : unit(u), text(std::move(u.build_)), ends(std::move(u.build_ends_)) {
      text.clear();
      ends.clear();
    }
    ~Borrowed() {
      unit.build_ = std::move(text);
      unit.build_ends_ = std::move(ends);
    }
  } b(unit);
  Writer w(*parsed_, items, b.text);
  w.ends = &b.ends;
  w.write_all();  // every record is built before the first is handed over
  size_t start = 0;
  for (size_t end : b.ends) {
    unit.put(std::string_view(b.text).substr(start, end - start));
    start = end;
  }
}

}  // namespace halvorin
