/*
 * Turns the text of a layout into a tree of nodes by recursive descent, with one cursor moving
 * left to right and std::invalid_argument thrown at the first thing that cannot be read. Two facts
 * are then derived from the tree: where reversion restarts and a size hint for records. A Layout
 * is built through two caches, first a small per-thread array looked up by address, then a locked
 * table looked up by text, and the parser runs when both miss. The tree is shared and const, so
 * layouts with equal text can point at the same one.
 */
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

#include "lib/runtime/format.h"
#include "lib/runtime/format_internal.h"

namespace halvorin {

namespace {

class Parser {
 public:
  explicit Parser(std::string_view text) : s_(text) {}

  FormatNode parse_all() {
    skip_blanks();
    expect('(');
    FormatNode root;
    root.kind = Kind::Group;
    root.children = parse_list();
    expect(')');
    skip_blanks();
    if (i_ != s_.size()) fail("text after the closing parenthesis");
    return root;
  }

 private:
  [[noreturn]] void fail(const std::string& why) const {
    throw std::invalid_argument("layout " + std::string(s_) + ": " + why + " at position " +
                                std::to_string(i_ + 1));
  }
  void skip_blanks() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t')) ++i_;
  }
  void expect(char c) {
    skip_blanks();
    if (i_ >= s_.size() || s_[i_] != c) fail(std::string("expected '") + c + "'");
    ++i_;
  }
  bool digit() const { return i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_])); }
  // Testing the limit after each digit keeps the int from overflowing: v is at most 100000 before
  // a step, so it reaches at most 1000009. 100000 itself is accepted, 100001 is not.
  int number() {
    if (!digit()) fail("expected a number");
    int v = 0;
    while (digit()) {
      v = v * 10 + (s_[i_] - '0');
      if (v > 100000) fail("number too large");
      ++i_;
    }
    return v;
  }

  // Stops at the closing parenthesis without consuming it, because both callers check it with
  // expect(). Commas are skipped rather than required, so "1PE12.4" yields a P node followed by an
  // E node, and "(I3,,I4)" gives two items.
  std::vector<FormatNode> parse_list() {
    std::vector<FormatNode> out;
    for (;;) {
      skip_blanks();
      if (i_ >= s_.size()) fail("missing ')'");
      char c = s_[i_];
      if (c == ')') return out;
      if (c == ',') {
        ++i_;
        continue;
      }
      out.push_back(parse_item());
    }
  }

  FormatNode parse_item() {
    FormatNode n;
    bool negative = false;
    if (s_[i_] == '-' || s_[i_] == '+') {
      negative = s_[i_] == '-';
      ++i_;
      if (!digit()) fail("sign without a scale factor");
    }
    // The flag is kept apart from the value because an absent count and a zero count differ: "0P"
    // is a scale factor of zero, while "P" alone is refused.
    int count = 0;
    bool has_count = false;
    if (digit()) {
      count = number();
      has_count = true;
    }
    skip_blanks();
    if (i_ >= s_.size()) fail("unexpected end");
    char c = static_cast<char>(std::toupper(static_cast<unsigned char>(s_[i_])));
    if (negative && c != 'P') fail("sign without a scale factor");
    if (has_count && count == 0 && c != 'P') fail("zero repeat count");
    n.repeat = has_count ? count : 1;
    if (c == '(') {
      ++i_;
      n.kind = Kind::Group;
      n.children = parse_list();
      expect(')');
      return n;
    }
    if (c == '\'' || c == '"') {
      // A literal is repeated by wrapping it in a group, as in "3('-')".
      if (has_count) fail("repeat count before a literal");
      n.kind = Kind::Literal;
      n.literal = quoted(s_[i_]);
      return n;
    }
    ++i_;
    switch (c) {
      case '/':
        n.kind = Kind::Slash;
        return n;
      case ':':
        n.kind = Kind::Colon;
        return n;
      // The count becomes the width, not a repeat: "3X" is one node that moves three columns.
      case 'X':
        n.kind = Kind::X;
        n.w = has_count ? count : 1;
        n.repeat = 1;
        return n;
      case 'P':
        if (!has_count) fail("P without a scale factor");
        n.kind = Kind::P;
        n.w = negative ? -count : count;
        n.repeat = 1;
        return n;
      // The text is the next count characters exactly as they stand, blanks, quotes and
      // parentheses included: "1H)" is the literal ")". The length is tested first because substr
      // would quietly return a shorter string.
      case 'H': {
        if (!has_count) fail("H without a length");
        n.kind = Kind::Literal;
        n.repeat = 1;
        if (i_ + static_cast<size_t>(count) > s_.size()) fail("H literal runs past the end");
        n.literal = std::string(s_.substr(i_, count));
        i_ += count;
        return n;
      }
      case 'T': {
        char t = i_ < s_.size() ? static_cast<char>(std::toupper(static_cast<unsigned char>(s_[i_]))) : ' ';
        if (t == 'L' || t == 'R') {
          ++i_;
          n.kind = t == 'L' ? Kind::TL : Kind::TR;
        } else {
          n.kind = Kind::T;
        }
        n.w = number();
        return n;
      }
      case 'B': {
        char t = i_ < s_.size() ? static_cast<char>(std::toupper(static_cast<unsigned char>(s_[i_]))) : ' ';
        if (t != 'N' && t != 'Z') fail("expected BN or BZ");
        ++i_;
        n.kind = t == 'N' ? Kind::BN : Kind::BZ;
        return n;
      }
      // A plain S gives the same node as SS.
      case 'S': {
        char t = i_ < s_.size() ? static_cast<char>(std::toupper(static_cast<unsigned char>(s_[i_]))) : ' ';
        if (t == 'P') {
          ++i_;
          n.kind = Kind::SP;
        } else {
          if (t == 'S') ++i_;
          n.kind = Kind::SS;
        }
        return n;
      }
      case 'I':
      case 'F':
      case 'E':
      case 'D':
      case 'G':
      case 'L':
      case 'A':
        break;
      default:
        fail(std::string("unknown descriptor '") + c + "'");
    }
    n.kind = c == 'I'   ? Kind::I
             : c == 'F' ? Kind::F
             : c == 'E' ? Kind::E
             : c == 'D' ? Kind::D
             : c == 'G' ? Kind::G
             : c == 'L' ? Kind::L
                        : Kind::A;
    // Only A may omit its width. has_w records whether one was given, since the reader then sizes
    // the field from the item.
    if (digit()) {
      n.w = number();
      n.has_w = true;
      if (n.w == 0) fail("zero field width");
    } else if (n.kind != Kind::A) {
      fail("field width missing");
    }
    if (i_ < s_.size() && s_[i_] == '.') {
      if (n.kind == Kind::A || n.kind == Kind::L) fail("decimals on a text field");
      ++i_;
      n.d = number();
      // For "I5.3" both d and e become 3.
      if (n.kind == Kind::I) n.e = n.d;  // Iw.m: minimum digits
    } else if (n.kind == Kind::F || n.kind == Kind::E || n.kind == Kind::D || n.kind == Kind::G) {
      fail("decimals missing");
    }
    // An E directly after the decimals belongs to this field: "E12.4E3" gives e = 3. A following E
    // field therefore needs a comma or a blank in between.
    if ((n.kind == Kind::E || n.kind == Kind::G) && i_ < s_.size() &&
        std::toupper(static_cast<unsigned char>(s_[i_])) == 'E') {
      ++i_;
      n.e = number();
    }
    return n;
  }

  // Starts on the opening quote and ends just past the closing one. A doubled quote stands for one
  // character, so 'It''s' yields It's.
  std::string quoted(char q) {
    std::string out;
    ++i_;
    for (;;) {
      if (i_ >= s_.size()) fail("unterminated literal");
      if (s_[i_] == q) {
        if (i_ + 1 < s_.size() && s_[i_ + 1] == q) {
          out += q;
          i_ += 2;
          continue;
        }
        ++i_;
        return out;
      }
      out += s_[i_++];
    }
  }

  std::string_view s_;
  size_t i_ = 0;
};

// Characters of one pass over the nodes with every field written, as a reserve for records.
size_t width_of(const std::vector<FormatNode>& nodes) {
  // Kinds that fall to the default add nothing, and a slash does not restart the sum, so this is
  // an estimate and not a record's length. "2(I3,1X)" gives 2 * (3 + 1) = 8. Results are capped at
  // 1024, also for nested groups, which keeps the products small.
  size_t total = 0;
  for (const FormatNode& n : nodes) {
    size_t one = 0;
    switch (n.kind) {
      case Kind::Group:
        one = width_of(n.children);
        break;
      case Kind::Literal:
        one = n.literal.size();
        break;
      case Kind::X:
      case Kind::TR:
        one = static_cast<size_t>(n.w);
        break;
      case Kind::I:
      case Kind::F:
      case Kind::E:
      case Kind::D:
      case Kind::G:
      case Kind::L:
      case Kind::A:
        one = static_cast<size_t>(n.w);
        break;
      default:
        break;
    }
    total += one * static_cast<size_t>(std::max(n.repeat, 1));
    if (total > 1024) return 1024;
  }
  return total;
}

std::shared_ptr<const ParsedLayout> parse_text(std::string_view text) {
  auto parsed = std::make_shared<ParsedLayout>();
  parsed->text = std::string(text);
  // The parser views the stored copy, not the caller's text, which may be gone later.
  Parser p(parsed->text);
  parsed->root = p.parse_all();
  // The last group directly under the root wins, since later ones overwrite the index. In "(I1,2('
  // ',I1))" it is 1, so after the first record further items go through the group alone.
  for (size_t i = 0; i < parsed->root.children.size(); ++i)
    if (parsed->root.children[i].kind == Kind::Group) parsed->reversion = i;
  parsed->width_hint = width_of(parsed->root.children);
  return parsed;
}

}  // namespace

namespace {

std::shared_ptr<const ParsedLayout> parse_shared(std::string_view text) {
  // Most layouts are constants, but many one-off messages build their Layout at the call,
  // so a parsed text is kept and shared.  The table only memoizes the parser (a layout
  // means the same whether found here or parsed anew), is bounded, and is locked because
  // layouts may be made on several threads.
  static constexpr size_t kMaxKept = 4096;
  static std::mutex mutex;
  static std::unordered_map<std::string_view, std::shared_ptr<const ParsedLayout>> kept;
  {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = kept.find(text);
    if (it != kept.end()) return it->second;
  }
  // Parsing happens outside the lock, so two threads may parse the same new text. The first to
  // store it wins, and the other returns its own equal tree. A malformed text throws here before
  // anything is stored and is therefore refused again next time.
  std::shared_ptr<const ParsedLayout> parsed = parse_text(text);
  std::lock_guard<std::mutex> lock(mutex);
  // The key views the kept layout's own text, which lives as long as the entry.
  if (kept.size() < kMaxKept) kept.emplace(std::string_view(parsed->text), parsed);
  return parsed;
}

}  // namespace

std::shared_ptr<const ParsedLayout> parse_layout(std::string_view text) {
  // A layout built at its call from a literal comes with the same text at the same address
  // each time: a few recent ones are kept by the thread, found by address and confirmed by
  // their text, without the shared table's lock and hashing.
  struct Recent {
    const char* address = nullptr;
    std::shared_ptr<const ParsedLayout> parsed;
  };
  static constexpr size_t kRecent = 64;
  thread_local std::array<Recent, kRecent> recent;
  // Addresses 512 bytes apart share a slot, as do those within the same eight bytes. A collision
  // just replaces the older entry.
  Recent& slot = recent[(reinterpret_cast<uintptr_t>(text.data()) >> 3) % kRecent];
  // The address alone proves nothing, because a buffer can be reused for other text. The null test
  // covers an unused slot, whose null address would match a view with null data.
  if (slot.address == text.data() && slot.parsed && slot.parsed->text == text) return slot.parsed;
  std::shared_ptr<const ParsedLayout> parsed = parse_shared(text);
  slot.address = text.data();
  slot.parsed = parsed;
  return parsed;
}

// Positions count from 0 and T counts from 1, so T10 gives 9. From position 10, TL5 gives 5.
size_t column_after(const FormatNode& n, size_t pos) {
  const size_t w = static_cast<size_t>(n.w);
  switch (n.kind) {
    case Kind::T:
      return static_cast<size_t>(std::max(n.w - 1, 0));
    case Kind::TL:
      // Stops at the record's start; the unsigned subtraction would otherwise wrap.
      return pos > w ? pos - w : 0;
    default:  // X, TR
      return pos + w;
  }
}

Layout::Layout(std::string_view text) : parsed_(parse_layout(text)) {}

Layout::~Layout() = default;
Layout::Layout(Layout&&) noexcept = default;
Layout& Layout::operator=(Layout&&) noexcept = default;

const std::string& Layout::text() const {
  static const std::string kNone;  // a moved-from layout
  return parsed_ ? parsed_->text : kNone;
}

}  // namespace halvorin
