// The parsed form of a layout and the pieces the layout engine's files share: the parser
// (format_parse.cpp), field output (format_fields.cpp), writing records (format_write.cpp),
// reading them (format_read.cpp) and list-directed input (format_list.cpp).  Not for use
// outside lib/runtime.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace halvorin {

// The powers of ten a double holds exactly, 10^0 to 10^22.
inline constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

enum class Kind { Group, Literal, I, F, E, D, G, L, A, X, T, TL, TR, Slash, Colon, P, BN, BZ, SP, SS };

struct FormatNode {
  Kind kind = Kind::Group;
  int repeat = 1;
  int w = 0;
  int d = 0;
  int e = 0;  // exponent digits (E) or minimum digits (I)
  bool has_w = false;
  std::string literal;
  std::vector<FormatNode> children;
};

// A layout as parsed once: its text, its items, and where reversion restarts.
struct ParsedLayout {
  std::string text;
  FormatNode root;
  // Reversion restarts at the last group of the outer list, with its repeat count.
  size_t reversion = 0;
  // The length of the layout's first record when every field is written, for reserving.
  size_t width_hint = 0;
};

// The parsed form of a layout text; the same text is parsed only once in a run.  Throws
// std::invalid_argument for a layout that does not parse.
std::shared_ptr<const ParsedLayout> parse_layout(std::string_view text);

// Where nX, Tn, TLn and TRn leave the position in the record (output and input alike).
size_t column_after(const FormatNode& n, size_t pos);

// Field output appended to `out`: w characters (asterisks when the value does not fit).
// These are the whole rules of the format_* functions, which return the same characters.
void append_I(std::string& out, int64_t value, int w, int m);
void append_F(std::string& out, double value, int w, int d, int scale);
void append_E(std::string& out, double value, int w, int d, int e, int scale, char letter);
void append_G(std::string& out, double value, int w, int d, int e);
void append_A(std::string& out, std::string_view text, int w);
void append_stars(std::string& out, int w);

// The same fields rendered in place: exactly w characters at dst (w >= 1), the same
// characters the append_ forms give.  Integers and the usual fixed-point values are built
// here from their rounded digits; anything else goes through append_F into `scratch`.
void render_I(char* dst, int64_t value, int w, int m, std::string& scratch);
void render_F(char* dst, double value, int w, int d, int scale, std::string& scratch);

// One pass over a layout's items, shared by output and input.  The walk handles groups and
// repeat counts, colons, positioning, the scale factor and reversion; the direction (a
// record writer or reader, the "step") handles literals, record ends, fields and the blank
// and sign modes.  A step has `next` (index of its next item), `scale`, and
//   bool items_left(), void position(node), void literal(node), bool next_record(),
//   void mode(kind), bool field(node), void no_progress();
// next_record and field give false for an end of file or a read error, which stops the walk.
enum class Walk { go_on, items_out, stop };

template <class Step>
Walk walk_nodes(Step& step, const std::vector<FormatNode>& nodes, size_t start) {
  for (size_t i = start; i < nodes.size(); ++i) {
    const FormatNode& n = nodes[i];
    switch (n.kind) {
      case Kind::Group:
        for (int r = 0; r < n.repeat; ++r) {
          const Walk s = walk_nodes(step, n.children, 0);
          if (s != Walk::go_on) return s;
        }
        break;
      case Kind::Literal:
        step.literal(n);
        break;
      case Kind::Slash:
        for (int r = 0; r < n.repeat; ++r)
          if (!step.next_record()) return Walk::stop;
        break;
      case Kind::Colon:
        if (!step.items_left()) return Walk::items_out;
        break;
      case Kind::X:
      case Kind::T:
      case Kind::TL:
      case Kind::TR:
        step.position(n);
        break;
      case Kind::P:
        step.scale = n.w;
        break;
      case Kind::BN:
      case Kind::BZ:
      case Kind::SP:
      case Kind::SS:
        step.mode(n.kind);
        break;
      default:
        for (int r = 0; r < n.repeat; ++r) {
          if (!step.items_left()) return Walk::items_out;
          if (!step.field(n)) return Walk::stop;
        }
    }
  }
  return Walk::go_on;
}

// The layout once, then again from its reversion point, a new record each time, while items
// are left.  Walk::stop when a step stopped it or when a pass took no item (no_progress).
template <class Step>
Walk walk_layout(Step& step, const ParsedLayout& layout) {
  size_t start = 0;
  for (;;) {
    const size_t before = step.next;
    const Walk s = walk_nodes(step, layout.root.children, start);
    if (s == Walk::stop) return s;
    if (s == Walk::items_out || !step.items_left()) return Walk::go_on;
    if (step.next == before) {
      step.no_progress();
      return Walk::stop;
    }
    if (!step.next_record()) return Walk::stop;
    start = layout.reversion;
  }
}

// Card-form numbers shared by formatted and list-directed input.
bool parse_int_text(const std::string& s, int32_t& out);
bool parse_real_text(const std::string& s, int d, int scale, double& out);

}  // namespace halvorin
