/*
 * Checks the pedigree codes at the edges of 0..999, and that the sort reorders keys and positions
 * together.
 */
#include "lib/summary/pedigree.h"

#include <gtest/gtest.h>

#include <vector>

namespace halvorin {
namespace {

TEST(Pedigree, Codes) {
  struct Case {
    const char* sys;
    int32_t seq;
    const char* expected;
  };
  for (Case c : {Case{"Cub", 7, "Cub__7"}, Case{"Ort", 12, "Ort_12"}, Case{"Tri", 105, "Tri105"},
                 Case{"Mon", 1500, "Mon999"}, Case{"Mon", 1000, "Mon999"}, Case{"Tri", -1, "Tri999"},
                 Case{"Hex", 100, "Hex100"}, Case{"Mon", 0, "Mon__0"}, Case{"Tet", 999, "Tet999"}}) {
    EXPECT_EQ(SPEDIG6(c.sys, c.seq), c.expected);
  }
}

TEST(MeritSort, DescendingWithPositions) {
  // The steps are 3, then 1. At step 3 the leading 1 changes places with the 5 from position 4,
  // which thus lands ahead of the equal 5 from position 2: equal keys need not keep their order.
  std::vector<float> a{1, 5, 3, 5, 2};
  std::vector<int32_t> ip(5);
  MATSORTD(a, ip, 5);
  EXPECT_EQ(a, (std::vector<float>{5, 5, 3, 2, 1}));
  EXPECT_EQ(ip, (std::vector<int32_t>{4, 2, 3, 5, 1}));

  std::vector<float> one{3};
  std::vector<int32_t> ip1{0};
  MATSORTD(one, ip1, 1);
  EXPECT_EQ(one[0], 3);
  EXPECT_EQ(ip1[0], 1);

  // With N of 0 not even the positions are initialised, so -7 stays.
  std::vector<int32_t> none_ip{-7};
  std::vector<float> none{1};
  MATSORTD(none, none_ip, 0);
  EXPECT_EQ(none_ip[0], -7);

  std::vector<int32_t> keys{2, 9, 4};
  std::vector<int32_t> ipk(3);
  MATSORTI(keys, ipk, 3);
  EXPECT_EQ(keys, (std::vector<int32_t>{9, 4, 2}));
  EXPECT_EQ(ipk, (std::vector<int32_t>{2, 3, 1}));
}

}  // namespace
}  // namespace halvorin
