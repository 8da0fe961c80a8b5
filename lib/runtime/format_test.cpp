#include "lib/runtime/format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace halvorin {
namespace {

struct OutCase {
  const char* layout;
  std::vector<OutItem> items;
  std::vector<std::string> expected;
};

TEST(LayoutWrite, Descriptors) {
  const std::vector<OutCase> cases = {
      {"(F9.0)", {12.0f}, {"      12."}},
      {"(I2)", {100}, {"**"}},
      {"(I4)", {-12}, {" -12"}},
      {"(I5.3)", {7}, {"  007"}},
      {"(F8.2)", {7.5f}, {"    7.50"}},
      {"(F7.1)", {7.5f}, {"    7.5"}},
      {"(F5.2)", {0.125}, {" 0.13"}},           // exact tie rounds away from zero
      {"(F5.2)", {-0.125}, {"-0.13"}},
      {"(F6.2)", {-0.001f}, {"  0.00"}},        // rounds to zero: no minus sign
      {"(F3.2)", {0.5f}, {".50"}},             // leading zero dropped only when needed
      {"(F4.2)", {0.5f}, {"0.50"}},
      {"(F6.3)", {1.0e6}, {"******"}},
      {"(F8.3)", {std::numeric_limits<float>::quiet_NaN()}, {"********"}},
      {"(E12.4)", {1234.5678}, {"  0.1235E+04"}},
      {"(E10.3)", {-0.00012345}, {"-0.123E-03"}},
      {"(E9.3)", {0.0}, {"0.000E+00"}},
      {"(1PE12.4)", {1234.5678}, {"  1.2346E+03"}},
      {"(G10.4)", {12.5}, {" 12.50    "}},
      {"(G10.4)", {123456.0}, {"0.1235E+06"}},
      {"(A4)", {"AB"}, {"  AB"}},
      {"(A2)", {"ABCD"}, {"AB"}},
      {"(A,'|')", {"free text"}, {"free text|"}},
      {"('It''s',I3)", {5}, {"It's  5"}},
      {"(3X,'X')", {}, {"   X"}},
      {"(I3,T10,'T',TL5,'L')", {1}, {"  1  L   T"}},
      {"(2I3)", {1, 2, 3, 4, 5}, {"  1  2", "  3  4", "  5"}},
      {"('H',2(I2,'-'))", {1, 2, 3, 4, 5}, {"H 1- 2-", " 3- 4-", " 5-"}},
      {"('A',I2,/,'B',I2)", {1, 2}, {"A 1", "B 2"}},
      {"(/,A)", {"x"}, {"", "x"}},
      {"(I3,' end')", {}, {""}},                 // stops at the first field without an item
      {"(I3,:,' more')", {4}, {"  4"}},
      {"(' heading only')", {}, {" heading only"}},
      {"(20A4)", {"ABCD", "EFGH"}, {"ABCDEFGH"}},
      {"(L3)", {true}, {"  T"}},
      {"(3HABC,I2)", {9}, {"ABC 9"}},
      {"(SP,F6.2)", {1.5}, {" +1.50"}},
  };
  for (const auto& c : cases) {
    Layout L(c.layout);
    EXPECT_EQ(L.write(std::span<const OutItem>(c.items)), c.expected) << c.layout;
  }
}

TEST(LayoutWrite, TrailingBlankFieldsAreKept) {
  Layout L("(A,2X)");
  EXPECT_EQ(L.line({"ab"}), "ab  ");
}

TEST(LayoutParse, RejectsMalformedLayouts) {
  for (const char* bad : {"I4", "(I4", "(F8)", "(Q3)", "('open)", "(I4) x"}) {
    EXPECT_THROW(Layout{bad}, std::invalid_argument) << bad;
  }
}

TEST(LayoutRead, CardConventions) {
  float f = -1;
  int32_t i = -1;
  double d = -1;
  std::string s;
  struct Case {
    const char* layout;
    const char* record;
    double expected;
  };
  const std::vector<Case> reals = {
      {"(F10.5)", "   1445400", 14.454},  // implied decimals
      {"(F10.5)", "  14.454  ", 14.454},  // explicit point overrides
      {"(F10.5)", "          ", 0.0},     // all blank is zero
      {"(F5.2)", " 1 5 ", 10.5},          // blanks count as zeros: "01050" -> 10.50
      {"(BN,F5.2)", " 1 5 ", 0.15},       // blanks ignored: "15" -> 0.15
      {"(F8.0)", "  1.5E2 ", 1.5e20},     // a trailing blank in the exponent is a zero: E20
      {"(BN,F8.0)", "  1.5E2 ", 150.0},
      {"(F6.0)", "-2.5  ", -2.5},
      {"(F6.0)", "1.5D+1", 15.0},
  };
  for (const auto& c : reals) {
    Layout L(c.layout);
    ASSERT_TRUE(L.read_record(c.record, {&d}).ok()) << c.layout << " [" << c.record << "]";
    EXPECT_NEAR(d, c.expected, 1e-9) << c.layout << " [" << c.record << "]";
  }
  // A short record reads as if padded with blanks, and blanks are zeros: "12" in F4.1 is "1200".
  ASSERT_TRUE(Layout("(F4.1)").read_record("12", {&f}).ok());
  EXPECT_FLOAT_EQ(f, 120.0f);
  ASSERT_TRUE(Layout("(I3,1X,A4,F6.2)").read_record(" 12 ABCD 3.25", {&i, &s, &f}).ok());
  EXPECT_EQ(i, 12);
  EXPECT_EQ(s, "ABCD");
  EXPECT_FLOAT_EQ(f, 3.25f);
}

TEST(LayoutRead, ReadErrorNamesFileAndRecord) {
  TextSource src({"  1.0", "  2.0", " 3.x0"}, "DECK.DAT");
  float a = 0, b = 0, c = 0;
  Layout L("(F5.0)");
  ReadResult r = L.read(src, {&a});
  ASSERT_TRUE(r.ok());
  r = L.read(src, {&b});
  ASSERT_TRUE(r.ok());
  r = L.read(src, {&c});
  EXPECT_EQ(r.status, ReadStatus::error);
  EXPECT_EQ(r.file, "DECK.DAT");
  EXPECT_EQ(r.record, 3);
  r = L.read(src, {&c});
  EXPECT_EQ(r.status, ReadStatus::end_of_file);
}

TEST(LayoutRead, LetterInIntegerFieldIsAnError) {
  int32_t i = 0;
  EXPECT_EQ(Layout("(I3)").read_record(" 1A", {&i}).status, ReadStatus::error);
}

// A field that does not read is named by its item and its columns, past skips and text.
TEST(LayoutRead, AFieldThatDoesNotReadIsNamedByItemAndColumns) {
  int32_t i = 0;
  std::string s;
  float f = 0.0f, g = 0.0f;
  const ReadResult r = Layout("(I2,A3,2X,F5.1,F4.0)").read_record(" 1abc  12.5 x.y", {&i, &s, &f, &g});
  EXPECT_EQ(r.status, ReadStatus::error);
  EXPECT_EQ(r.item, 4);
  EXPECT_EQ(r.first_column, 13);
  EXPECT_EQ(r.last_column, 16);
  EXPECT_EQ(Layout("(I3)").read_record("  7", {&i}).item, 0);
}

TEST(LayoutRead, ReversionAndSlashReadFurtherRecords) {
  TextSource src({"  1  2", "  3  4", "  5"}, "X");
  int32_t v[5] = {};
  ASSERT_TRUE(Layout("(2I3)").read(src, {&v[0], &v[1], &v[2], &v[3], &v[4]}).ok());
  EXPECT_EQ(v[4], 5);
  TextSource src2({"  7", "  8"}, "Y");
  int32_t a = 0, b = 0;
  ASSERT_TRUE(Layout("(I3,/,I3)").read(src2, {&a, &b}).ok());
  EXPECT_EQ(b, 8);
}

TEST(ListRead, ValuesNullsRepeatsAndSlash) {
  TextSource src({"1, 2.5 ,, 'a b' 2*7", "9 /", "ignored"}, "L");
  int32_t n = 0, k = -1, r1 = 0, r2 = 0, last = 0, untouched = 42;
  float x = 0;
  std::string t;
  ReadResult res = read_list(src, {&n, &x, &k, &t, &r1, &r2, &last, &untouched});
  ASSERT_TRUE(res.ok()) << res.detail;
  EXPECT_EQ(n, 1);
  EXPECT_FLOAT_EQ(x, 2.5f);
  EXPECT_EQ(k, -1);  // null leaves it unchanged
  EXPECT_EQ(t, "a b");
  EXPECT_EQ(r1, 7);
  EXPECT_EQ(r2, 7);
  EXPECT_EQ(last, 9);
  EXPECT_EQ(untouched, 42);  // slash ends the read
}

TEST(ListRead, BadValueAndEndOfFile) {
  TextSource bad({"1 x"}, "B");
  int32_t a = 0, b = 0;
  EXPECT_EQ(read_list(bad, {&a, &b}).status, ReadStatus::error);
  TextSource shortsrc({"1"}, "S");
  EXPECT_EQ(read_list(shortsrc, {&a, &b}).status, ReadStatus::end_of_file);
}

TEST(Words, SplitsAndPads) {
  auto w = words("ABCDEF", 3, 4);
  ASSERT_EQ(w.size(), 3u);
  EXPECT_EQ(w[0], "ABCD");
  EXPECT_EQ(w[1], "EF  ");
  EXPECT_EQ(w[2], "    ");
}

}  // namespace
}  // namespace halvorin

namespace halvorin {
namespace {

// Arbitrary card images never crash a read: every field either reads or reports an error.
// A plain field (sign, digits, point) reads as the correctly rounded value of
// its decimal text, bit for bit, for every count of digits and decimals and
// with the layout's implied decimals, up to lengths that need the general
// conversion; the reference is the C library's conversion of the same value
// written with an exponent.
TEST(LayoutRead, PlainRealsReadAsTheCorrectlyRoundedValue) {
  uint32_t seed = 777;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7fff;
  };
  for (int n = 0; n < 20000; ++n) {
    const int width = 1 + static_cast<int>(next() % 24);
    const int implied = static_cast<int>(next() % 9);
    std::string field, digits;
    const uint32_t sign = next() % 3;
    if (sign == 1) field += '-';
    if (sign == 2) field += '+';
    const int point_at = static_cast<int>(next() % (width + 2)) - 1;  // -1: no point
    int decimals = 0;
    for (int i = 0; i < width; ++i) {
      if (i == point_at) field += '.';
      const char c = static_cast<char>('0' + (next() % 4 == 0 ? 0 : next() % 10));
      field += c;
      digits += c;
      if (point_at >= 0 && i >= point_at) ++decimals;
    }
    if (point_at == width) field += '.';
    const int power = (point_at < 0 ? -implied : 0) - decimals;
    const std::string exact = (sign == 1 ? "-" : "") + digits + "e" + std::to_string(power);
    const double expected = std::strtod(exact.c_str(), nullptr);
    const std::string layout = "(F" + std::to_string(field.size()) + "." + std::to_string(implied) + ")";
    double d = 0.0;
    float f = 0.0f;
    ASSERT_TRUE(Layout(layout).read_record(field, {&d}).ok()) << layout << " [" << field << "]";
    ASSERT_TRUE(Layout(layout).read_record(field, {&f}).ok()) << layout << " [" << field << "]";
    EXPECT_EQ(std::memcmp(&d, &expected, sizeof d), 0) << layout << " [" << field << "] " << exact;
    const float expected_f = static_cast<float>(expected);
    EXPECT_EQ(std::memcmp(&f, &expected_f, sizeof f), 0) << layout << " [" << field << "]";
  }
}

TEST(LayoutRead, ArbitraryRecordsReadOrReportAnError) {
  const Layout layouts[] = {Layout("(I5,F10.5,A4,E12.3,BN,F8.0,L2)"), Layout("(3(I2,1X),T40,F5.1,/,A)"),
                            Layout("(2F10.0)")};
  const std::string alphabet = " 0123456789+-.eEdDqQ,/'\"*abcTF\t\x1a";
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7fff;
  };
  for (int n = 0; n < 3000; ++n) {
    std::vector<std::string> recs;
    for (int r = 0; r < 3; ++r) {
      std::string rec;
      size_t len = next() % 90;
      for (size_t i = 0; i < len; ++i) rec += alphabet[next() % alphabet.size()];
      recs.push_back(rec);
    }
    int32_t i = 0, j = 0, k = 0;
    float f = 0, g = 0;
    double e = 0;
    bool b = false;
    std::string s;
    TextSource a(recs, "F");
    ReadResult r1 = layouts[0].read(a, {&i, &f, &s, &e, &g, &b});
    TextSource c(recs, "F");
    ReadResult r2 = layouts[1].read(c, {&i, &j, &k, &f, &s});
    TextSource d(recs, "F");
    ReadResult r3 = read_list(d, {&i, &f, &s, &e, &b});
    for (const ReadResult* r : {&r1, &r2, &r3}) {
      if (r->status == ReadStatus::error) {
        EXPECT_EQ(r->file, "F");
        EXPECT_GE(r->record, 1);
      }
    }
    EXPECT_TRUE(std::isfinite(f) || r1.status != ReadStatus::ok);
  }
}

}  // namespace
}  // namespace halvorin

namespace halvorin {
namespace {

// Rounding half away from zero worked out on the exact decimal expansion of the value.
std::string reference_F(double x, int d) {
  char buf[512];
  std::snprintf(buf, sizeof buf, "%.80f", std::fabs(x));
  std::string s(buf);
  size_t point = s.find('.');
  std::string digits = s.substr(0, point) + s.substr(point + 1, static_cast<size_t>(d));
  bool up = s[point + 1 + static_cast<size_t>(d)] >= '5';
  if (up) {
    int i = static_cast<int>(digits.size()) - 1;
    while (i >= 0 && digits[static_cast<size_t>(i)] == '9') digits[static_cast<size_t>(i--)] = '0';
    if (i < 0)
      digits.insert(0, 1, '1');
    else
      ++digits[static_cast<size_t>(i)];
  }
  std::string out = digits.substr(0, digits.size() - static_cast<size_t>(d));
  if (d > 0) out += "." + digits.substr(digits.size() - static_cast<size_t>(d));
  if (d == 0) out += '.';
  bool zero = out.find_first_not_of("0.") == std::string::npos;
  if (x < 0 && !zero) out.insert(0, 1, '-');
  return out;
}

TEST(LayoutWrite, FixedPointAgreesWithTheExactExpansion) {
  uint32_t seed = 7;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed;
  };
  for (int n = 0; n < 20000; ++n) {
    int d = static_cast<int>(next() % 7);
    float f;
    uint32_t bits = next();
    std::memcpy(&f, &bits, sizeof f);
    if (!std::isfinite(f) || std::fabs(f) > 1e8f) f = static_cast<float>(next() % 2000000) / 1024.0f - 900.0f;
    if (n % 3 == 0) f = static_cast<float>(static_cast<int32_t>(next() % 200001) - 100000) / 8.0f;  // many ties
    std::string ref = reference_F(f, d);
    EXPECT_EQ(format_F(f, 40, d).substr(40 - ref.size()), ref) << f << " F." << d;
  }
}

}  // namespace
}  // namespace halvorin

#include <sstream>

#include "lib/runtime/console.h"
#include "lib/runtime/unit.h"
#include "lib/runtime/unit_table.h"

namespace halvorin {
namespace {

// Edge cases of record output, each worked out by hand from the layout and the value.
TEST(LayoutWrite, EdgeCasesDerivedByHand) {
  const std::vector<OutCase> cases = {
      // half away from zero on exact binary ties (half to even would give 1.062, 2., 0.2)
      {"(F6.3)", {1.0625}, {" 1.063"}},
      {"(F6.3)", {-1.0625}, {"-1.063"}},
      {"(F4.0)", {2.5f}, {"  3."}},
      {"(F4.0)", {-2.5f}, {" -3."}},
      {"(F6.1)", {0.25}, {"   0.3"}},
      // 0.15 is stored just below 0.15, so it is no tie and rounds down
      {"(F4.1)", {0.15}, {" 0.1"}},
      // a value that rounds to zero has no minus sign, also minus zero itself
      {"(F3.0)", {-0.4}, {" 0."}},
      {"(F5.1)", {-0.0}, {"  0.0"}},
      {"(E10.3)", {-0.0}, {" 0.000E+00"}},
      {"(I3)", {-0.4f}, {"  0"}},
      // a real without decimals keeps its point; a leading zero goes only when it must
      {"(F2.0)", {0.4}, {"0."}},
      {"(F4.2)", {-0.5}, {"-.50"}},
      // does not fit, or not finite: asterisks over the whole field
      {"(F5.2)", {100.0}, {"*****"}},
      {"(I3)", {-100}, {"***"}},
      {"(F6.2)", {std::numeric_limits<double>::infinity()}, {"******"}},
      {"(I4)", {std::numeric_limits<float>::quiet_NaN()}, {"****"}},
      // exponent forms: the optional leading zero, a carry into the exponent, three digits
      {"(E8.3)", {1.0}, {".100E+01"}},
      {"(E10.3)", {9.9996}, {" 0.100E+02"}},
      {"(E11.3)", {-0.000123456}, {" -0.123E-03"}},
      {"(E10.3)", {1.0e100}, {" 0.100+101"}},
      {"(D16.6)", {1.5}, {"    0.150000D+01"}},
      {"(1PE10.3)", {0.0}, {" 0.000E+00"}},
      {"(2PF8.2)", {1.5}, {"  150.00"}},
      {"(G10.3)", {0.0}, {"  0.00    "}},
      // a real through an integer field is rounded; a character through a text field
      {"(I5)", {7.6f}, {"    8"}},
      {"(A3)", {'x'}, {"  x"}},
      // positions: a field left of the record's end overwrites it, trailing blanks stay
      {"(I2,T6,I2,TL6,'ab')", {1, 2}, {" ab   2"}},
      {"(I2,3X)", {5}, {" 5   "}},
      // repeat groups, reversion to the last outer group, record breaks
      {"(2(I1,'x'),I2)", {1, 2, 3}, {"1x2x 3"}},
      {"(I1,2(' ',I1))", {1, 2, 3, 4, 5}, {"1 2 3", " 4 5"}},
      {"(3('-'))", {}, {"---"}},
      {"(I1,2/,I1)", {1, 2}, {"1", "", "2"}},
      {"(I1,/)", {1}, {"1", ""}},
  };
  for (const auto& c : cases) {
    Layout L(c.layout);
    EXPECT_EQ(L.write(std::span<const OutItem>(c.items)), c.expected) << c.layout;
    MemoryUnit unit;
    L.write_to(unit, std::span<const OutItem>(c.items));
    EXPECT_EQ(unit.records, c.expected) << c.layout << " to a unit";
  }
}

// A listing record of the usual kind, put together field by field.
TEST(LayoutWrite, ListingRecordByColumns) {
  const std::string expected = std::string("  7") +  // I3
                               "   12.3457" +        // F10.4 of 12.34567
                               " " + "C" + " " +     // 1X,A1,1X
                               " abc" +              // A4 of a shorter text
                               "  1 -2  3" +         // 3I3
                               "  0.123E-03";        // E11.3
  const Layout L("(I3,F10.4,1X,A1,1X,A4,3I3,E11.3)");
  EXPECT_EQ(L.line({7, 12.34567f, 'C', "abc", 1, -2, 3, 0.0001234}), expected);
  UnitTable units;
  MemoryUnits memory;
  memory.bind(units, {6});
  units.put(6, L, {7, 12.34567f, 'C', "abc", 1, -2, 3, 0.0001234});
  EXPECT_EQ(memory.records(6), std::vector<std::string>{expected});
}

TEST(LayoutWrite, OpenRecordIsContinuedByTheLayoutsFirstRecord) {
  MemoryUnit unit;
  unit.open_record("ab");
  unit.put(Layout("(I2,/,I2)"), {1, 2});
  EXPECT_EQ(unit.records, (std::vector<std::string>{"ab 1", " 2"}));
}

TEST(LayoutWrite, MismatchedItemsHandNothingToTheUnit) {
  MemoryUnit unit;
  EXPECT_THROW(Layout("(I2,/,A2)").write_to(unit, {1, 2}), std::invalid_argument);
  EXPECT_TRUE(unit.records.empty());
}

TEST(LayoutParse, TheSameTextGivesTheSameLayout) {
  const std::string text = "(I3,' and ',F5.1)";
  const Layout a(text);
  const Layout b(std::string_view(text).substr(0));
  EXPECT_EQ(a.line({1, 2.5f}), "  1 and   2.5");
  EXPECT_EQ(b.line({1, 2.5f}), "  1 and   2.5");
  EXPECT_EQ(b.text(), text);
  EXPECT_THROW(Layout("(I3,"), std::invalid_argument);
  EXPECT_THROW(Layout("(I3,"), std::invalid_argument);  // a bad text is refused every time
}

// Carriage control on the console: "1" and "0" give an empty line first, "+" returns to the
// start of the line, a blank gives the record its own line; a form feed is not shown.
TEST(ConsoleRecords, CarriageControlAndFormFeeds) {
  std::istringstream in;
  std::ostringstream out;
  Console console(in, out);
  for (const char* r : {" A", "+B", "0C", "1D\fE", ""}) console.put(r);
  console.put(Layout("(' F',/,'+G')"));
  console.finish();
  EXPECT_EQ(out.str(), "A\rB\n\nC\n\nDE\n\nF\rG\n");
}

}  // namespace
}  // namespace halvorin

namespace halvorin {
namespace {

// Values that probe the rounding of fixed-point and integer fields: exact binary ties at
// every decimal place, their neighbours one ulp away, values that round up into a new digit,
// negatives, both zeros, not-finite values and values too wide for any field.
std::vector<double> probe_values() {
  std::vector<double> v = {0.0,  -0.0, 0.5,   -0.5,    1.5,    2.5,     -2.5,   0.05,  0.125, -0.125, 0.375,
                           9.5,  99.5, 999.5, 9.9995,  0.9995, -0.9995, 1e-9,   -1e-9, 1e15,  -1e15,  1e19,
                           1e300, -1e300, 4.5e18, 123456789.0, -2147483648.0, 2147483647.0,
                           std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::max(),
                           std::numeric_limits<double>::denorm_min()};
  for (int k = -15; k <= 15; ++k) {
    for (int j = 1; j <= 12; ++j) {
      const double tie = std::ldexp(2.0 * k + 1.0, -j);  // a half at binary place j
      v.push_back(tie);
      v.push_back(std::nextafter(tie, 1e300));
      v.push_back(std::nextafter(tie, -1e300));
    }
  }
  uint64_t seed = 0x9e3779b97f4a7c15ull;
  auto next = [&seed] {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed;
  };
  for (int n = 0; n < 700; ++n) {
    float f;
    const uint32_t bits = static_cast<uint32_t>(next());
    std::memcpy(&f, &bits, sizeof f);
    v.push_back(f);                                                                    // any float
    v.push_back(static_cast<double>(static_cast<int64_t>(next() % 2000001) - 1000000) / 1000.0);  // decimals
    v.push_back(std::ldexp(static_cast<double>(next() % (1u << 24)), -static_cast<int>(next() % 30)));  // floats with ties
    v.push_back(static_cast<float>(static_cast<double>(next() % 100000000) * 1e-4 - 5000.0));
  }
  return v;
}

// A field rendered in its columns of a record gives exactly the characters the field
// functions give, through every descriptor form the writer builds itself.
TEST(LayoutWrite, FieldsInTheRecordAgreeWithTheFieldFunctions) {
  const std::vector<double> values = probe_values();
  struct FixedForm {
    int w, d, scale;
    std::unique_ptr<Layout> layout;
  };
  std::vector<FixedForm> fixed;
  for (int w : {1, 2, 3, 4, 5, 6, 8, 10, 12, 15, 20})
    for (int d = 0; d <= std::min(w, 8); ++d)
      fixed.push_back({w, d, 0, std::make_unique<Layout>("(F" + std::to_string(w) + "." + std::to_string(d) + ")")});
  for (int scale : {-2, 1, 3}) fixed.push_back({12, 4, scale, std::make_unique<Layout>("(" + std::to_string(scale) + "PF12.4)")});
  for (double x : values) {
    const float f = static_cast<float>(x);
    for (const FixedForm& form : fixed) {
      ASSERT_EQ(form.layout->line({x}), format_F(x, form.w, form.d, form.scale)) << x << " " << form.layout->text();
      ASSERT_EQ(form.layout->line({f}), format_F(f, form.w, form.d, form.scale)) << f << " " << form.layout->text();
    }
  }
  struct IntegerForm {
    std::unique_ptr<Layout> layout;
    int w, m;
  };
  std::vector<IntegerForm> integer;
  for (int w : {1, 2, 3, 5, 8, 11, 12, 20})
    for (int m : {0, 1, 3, 6}) {
      const std::string text = m == 0 ? "(I" + std::to_string(w) + ")" : "(I" + std::to_string(w) + "." + std::to_string(m) + ")";
      integer.push_back({std::make_unique<Layout>(text), w, m});
    }
  for (double x : values) {
    const int32_t i = !std::isfinite(x)         ? 0
                      : std::fabs(x) < 2.1e9 ? static_cast<int32_t>(x)
                                             : static_cast<int32_t>(std::fmod(x, 1e9));
    for (const IntegerForm& form : integer) {
      ASSERT_EQ(form.layout->line({i}), format_I(i, form.w, form.m)) << i << " " << form.layout->text();
      // a real through an integer field: rounded half away from zero, asterisks when it cannot be
      const std::string expected = !std::isfinite(x) || std::fabs(x) > 9.0e18
                                       ? std::string(static_cast<size_t>(form.w), '*')
                                       : format_I(std::llround(x), form.w, form.m);
      ASSERT_EQ(form.layout->line({x}), expected) << x << " " << form.layout->text();
    }
  }
  for (int32_t i : {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), 0, -1, 9, -9, 10, -10, 99, 100})
    for (const IntegerForm& form : integer) ASSERT_EQ(form.layout->line({i}), format_I(i, form.w, form.m)) << i;
}

// The same record to several units through the table, to one unit, and as strings agree.
TEST(LayoutWrite, SeveralUnitsReceiveTheRecordsOfOneRendering) {
  const Layout L("(I3,F8.3,/,'+',A5,SP,F7.2,SS,F6.1,T3,'<',TR2,L2)");
  UnitTable units;
  MemoryUnits memory;
  memory.bind(units, {1, 2, 6});
  units.put({6, 7, 1, 6}, L, {12, -3.14159f, "ab", 2.5, -0.04, true});  // 7 unbound, 6 named twice
  // T3 puts the "<" over the third column and TR2, L2 the T over the seventh.
  const std::vector<std::string> expected = {" 12  -3.142", "+ < a T +2.50   0.0"};
  EXPECT_EQ(L.write({12, -3.14159f, "ab", 2.5, -0.04, true}), expected);
  EXPECT_EQ(memory.records(1), expected);
  std::vector<std::string> twice = expected;
  twice.insert(twice.end(), expected.begin(), expected.end());
  EXPECT_EQ(memory.records(6), twice);
  EXPECT_TRUE(memory.records(2).empty());
}

}  // namespace
}  // namespace halvorin
