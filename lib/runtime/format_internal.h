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

// Card-form numbers shared by formatted and list-directed input.
bool parse_int_text(const std::string& s, int32_t& out);
bool parse_real_text(const std::string& s, int d, int scale, double& out);

}  // namespace halvorin
