#include "lib/runtime/one_based.h"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

namespace halvorin {
namespace {

// Element i is t[i] for i = 1..N; element 0 is storage of its own, and the table has the
// layout of the classic declaration of N + 1 elements.
TEST(OneBased, NumbersElementsFromOneAndKeepsElementZero) {
  OneBased<int32_t, 4> t{};
  static_assert(sizeof(t) == 5 * sizeof(int32_t));
  static_assert(OneBased<int32_t, 4>::kLast == 4);
  for (int32_t i = 0; i <= 4; ++i) t[i] = 10 * i;
  EXPECT_EQ(&t[1], &t[0] + 1);
  EXPECT_EQ(&t[4], &t[0] + 4);
  EXPECT_EQ(t[0], 0);
  EXPECT_EQ(t[3], 30);
}

TEST(OneBased, LoopsRunOverOneToNAndFillReachesElementZero) {
  OneBased<std::string, 3> t{};
  t.fill("  ");
  EXPECT_EQ(t[0], "  ");
  int32_t n = 0;
  for (auto& s : t) {
    s = "x" + std::to_string(++n);
  }
  EXPECT_EQ(n, 3);
  EXPECT_EQ(t[0], "  ");
  EXPECT_EQ(t[1], "x1");
  EXPECT_EQ(t[3], "x3");
}

TEST(OneBased, TablesOfTablesCompareByValue) {
  OneBased<OneBased<int32_t, 2>, 2> a{}, b{};
  EXPECT_EQ(a, b);
  a[2][1] = 7;
  EXPECT_NE(a, b);
  b[2][1] = 7;
  EXPECT_EQ(a, b);
  a.fill({});
  EXPECT_EQ(a[2][1], 0);
}

}  // namespace
}  // namespace halvorin
