// The engine's direct cell of a lattice's powder constants, and the listing texts the zone
// programs share, against cells and records derived by hand.
#include "lib/zone/cell.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/zone/listing_texts.h"
#include "testsupport/testsupport.h"

namespace halvorin::zone {
namespace {

namespace ts = halvorin::testsupport;

TEST(ZoneDirectCell, GivesTheCellOfThePowderConstants) {
  const std::vector<ts::Cell> cells = {{10, 10, 10, 90, 90, 90},
                                       {5.43, 7.21, 9.87, 90, 90, 90},
                                       {9, 7, 5, 90, 104, 90},
                                       {8.3, 9.1, 10.4, 93, 99, 104}};
  for (const ts::Cell& c : cells) {
    const ts::PowderConstants q = ts::powder_constants_from_cell(c);
    std::array<float, 7> w{};
    for (size_t i = 0; i < 6; ++i) w[i + 1] = static_cast<float>(q[i]);
    const DirectCell d = direct_cell(w.data());
    const double edges[3] = {c.a, c.b, c.c}, angles[3] = {c.alpha, c.beta, c.gamma};
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_NEAR(d.cell[i + 1], edges[i], 2e-5 * edges[i]) << ts::describe(c);
      EXPECT_NEAR(d.cell[i + 4], angles[i], 2e-3) << ts::describe(c);
      // a cross term of exactly zero is an angle of exactly 90 degrees
      if (angles[i] == 90.0) {
        EXPECT_EQ(d.cell[i + 4], 90.0f) << ts::describe(c);
      }
    }
    EXPECT_NEAR(d.V, ts::volume(c), 1e-4 * ts::volume(c)) << ts::describe(c);
  }
}

// The shared layouts are the ones symmetry_check gets, and the box's records stand as its
// layout spells them (4X, then 70 columns framed by asterisks).
TEST(ZoneListingTexts, HintLayoutsAndTheClosingBox) {
  EXPECT_EQ(&kHintLayouts.head, &kHintHead);
  EXPECT_EQ(&kHintLayouts.rhombohedral, &kRhombo);
  EXPECT_EQ(&kHintLayouts.probably_x, &kProbablyX);
  EXPECT_EQ(&kHintLayouts.cubic, &kCubic);
  EXPECT_EQ(&kHintLayouts.tetragonal, &kTetra);
  EXPECT_EQ(&kHintLayouts.hexagonal, &kHexa);
  EXPECT_EQ(&kHintLayouts.suspect, &kSuspect);
  const std::vector<std::string> box = kBox.write({});
  ASSERT_EQ(box.size(), 15u);
  EXPECT_EQ(box[0], "");
  EXPECT_EQ(box[1], "    " + std::string(70, '*'));
  EXPECT_EQ(box[8], "    *     W   IT IS ENTIRELY THE USER'S RESPONSIBILITY TO DECIDE   W     *");
  EXPECT_EQ(box[14], "    " + std::string(70, '*'));
  for (size_t i = 1; i < box.size(); ++i) EXPECT_EQ(box[i].size(), 74u) << box[i];
  const std::vector<std::string> attention = kAttention.write({});
  ASSERT_GE(attention.size(), 4u);
  EXPECT_EQ(attention[2], std::string(28, ' ') + " ****   Attention   ****");
}

}  // namespace
}  // namespace halvorin::zone
