/*
 * Checks three matrix helpers on small float arrays: inversion with its determinant, copying
 * between two leading dimensions, and the exchange of two axes in a row of constants. The first
 * two work on matrices stored column by column, so the column index is multiplied by the leading
 * dimension.
 */
#include "lib/zone/matrix.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "lib/zone/reduction.h"

namespace halvorin::zone {
namespace {

TEST(Matinv, InvertsAndGivesTheDeterminant) {
  // Columns of [[4,1,0],[1,3,1],[0,1,2]]; determinant 18.
  std::array<float, 9> a{4, 1, 0, 1, 3, 1, 0, 1, 2};
  const std::array<float, 9> orig = a;
  std::array<int32_t, 3> l{}, m{};
  float d = 0;
  MATINV(a.data(), 3, d, l.data(), m.data());
  EXPECT_NEAR(d, 18.0f, 1e-4f);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      // Array a now holds the inverse, so the sum is entry (i, j) of the original times the
      // inverse.
      float s = 0;
      for (int k = 0; k < 3; ++k) s += orig[k * 3 + i] * a[j * 3 + k];
      EXPECT_NEAR(s, i == j ? 1.0f : 0.0f, 1e-5f);
    }
  // 1*4 - 2*2 = 0, so the determinant must come back as zero.
  std::array<float, 4> sing{1, 2, 2, 4};
  MATINV(sing.data(), 2, d, l.data(), m.data());
  EXPECT_EQ(d, 0.0f);
}

TEST(Arrconv, PacksAndUnpacksInTheSameStorage) {
  std::array<float, 36> s{};
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) s[j * 6 + i] = static_cast<float>(10 * i + j);
  // Row 1 of column 2 holds 12 and moves from index 13 to index 7; mode 1 below moves it back.
  ARRCONV(2, 3, 3, 6, s.data(), s.data());
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) EXPECT_EQ(s[j * 3 + i], static_cast<float>(10 * i + j));
  ARRCONV(1, 3, 3, 6, s.data(), s.data());
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) EXPECT_EQ(s[j * 6 + i], static_cast<float>(10 * i + j));
}

TEST(Swapq, ExchangesTwoAxesWithTheirOppositeCrossTerms) {
  std::array<float, 7> q{0, 1, 2, 3, 4, 5, 6};
  SWAPQ(q.data(), 1, 2);
  EXPECT_EQ(q, (std::array<float, 7>{0, 2, 1, 3, 5, 4, 6}));
  SWAPQ(q.data(), 0, 2);  // not an axis: nothing changes
  EXPECT_EQ(q, (std::array<float, 7>{0, 2, 1, 3, 5, 4, 6}));
}

}  // namespace
}  // namespace halvorin::zone
