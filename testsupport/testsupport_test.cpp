/*
 * Checks the test-support library against expectations worked out by another route: Cartesian axes
 * and cross products in the helpers below, closed formulas, or numbers fixed by hand. A cell goes
 * through axes() into three vectors; d_spacing() takes plane spacings from them, and transformed()
 * mixes them into a new basis that cell_of() turns back into edges and angles. The geometry tests
 * come first, then the generated powder lines, then reduction and lattice comparison, the later
 * ones relying on the conversions tested earlier. The tests share constant cells but no changing
 * state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cmath>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "testsupport/testsupport.h"

namespace ts = halvorin::testsupport;
using ts::Cell;
using ts::Centring;

namespace {

// Independent geometry: Cartesian axes and cross products, no metric tensors.
using Vec = std::array<double, 3>;

double rad(double deg) { return deg * std::numbers::pi / 180.0; }
double deg(double r) { return r * 180.0 / std::numbers::pi; }
Vec cross(const Vec& u, const Vec& v) {
    return {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
}
double dotv(const Vec& u, const Vec& v) { return u[0] * v[0] + u[1] * v[1] + u[2] * v[2]; }
double norm(const Vec& u) { return std::sqrt(dotv(u, u)); }

// Puts a along x and b in the xy plane, then solves for c: its x part is c cos(beta), its y part
// follows from b.c = bc cos(alpha), and z is what is left of the length. The division by
// sin(gamma) needs gamma strictly between 0 and 180 degrees, and the root needs a cell that spans
// a volume.
std::array<Vec, 3> axes(const Cell& c) {
    const double ca = std::cos(rad(c.alpha)), cb = std::cos(rad(c.beta));
    const double cg = std::cos(rad(c.gamma)), sg = std::sin(rad(c.gamma));
    const double cy = (ca - cb * cg) / sg;
    return {Vec{c.a, 0, 0}, Vec{c.b * cg, c.b * sg, 0},
            Vec{c.c * cb, c.c * cy, c.c * std::sqrt(1 - cb * cb - cy * cy)}};
}

// Inverse of axes() up to orientation: alpha lies between the second and third vectors, beta
// between first and third, gamma between first and second. Only lengths and angles survive, so a
// left-handed set of vectors gives the same cell as its mirror image.
Cell cell_of(const std::array<Vec, 3>& v) {
    auto ang = [](const Vec& x, const Vec& y) { return deg(std::acos(dotv(x, y) / (norm(x) * norm(y)))); };
    return {norm(v[0]), norm(v[1]), norm(v[2]), ang(v[1], v[2]), ang(v[0], v[2]), ang(v[0], v[1])};
}

// New basis = rows of m applied to the old axes.
Cell transformed(const Cell& c, const std::array<std::array<double, 3>, 3>& m) {
    // The matrix may have determinant -1, as several below do, because cell_of() drops the
    // handedness. An integer matrix with determinant +1 or -1 keeps the lattice; fractional rows
    // reach centring points, as in the C-centred case further down.
    const auto ax = axes(c);
    std::array<Vec, 3> nv{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            for (int x = 0; x < 3; ++x) nv[i][x] += m[i][j] * ax[j][x];
        }
    }
    return cell_of(nv);
}

// Builds the reciprocal vector h a* + k b* + l c* and returns one over its length. For a cubic
// cell of edge 5 and hkl 100, b x c is (25, 0, 0) and v is 125, so g is 0.2 long and d is 5. The
// triple 000 has zero length and must be kept out by the caller.
double d_spacing(const Cell& c, int h, int k, int l) {
    const auto ax = axes(c);
    const double v = dotv(ax[0], cross(ax[1], ax[2]));
    const Vec as = cross(ax[1], ax[2]), bs = cross(ax[2], ax[0]), cs = cross(ax[0], ax[1]);
    Vec g{};
    for (int x = 0; x < 3; ++x) g[x] = (h * as[x] + k * bs[x] + l * cs[x]) / v;
    return 1.0 / norm(g);
}

// No angle is 90 degrees here, so all three cross terms QD, QE and QF take part. In the monoclinic
// cell only beta is oblique, which leaves QE as the one cross term.
const Cell kTriclinic{5.123, 6.789, 8.012, 101.3, 96.7, 82.4};
const Cell kMonoclinic{7.45, 5.93, 10.21, 90.0, 103.6, 90.0};

}  // namespace

// ---- geometry ----------------------------------------------------------------------------

TEST(Geometry, PowderConstantsGiveTheDSpacingsOfTheCartesianRoute) {
    const std::vector<Cell> cells = {kTriclinic, kMonoclinic, {4.0, 4.0, 6.5, 90, 90, 120}};
    // Mixed signs matter: with indices of one sign only, a cross term of the wrong sign would show
    // up in fewer ways.
    const std::vector<std::array<int, 3>> hkls = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {1, -1, 2},
                                                  {-2, 1, 3}, {3, 2, -1}, {0, -2, 1}};
    for (const Cell& c : cells) {
        const ts::PowderConstants q = ts::powder_constants_from_cell(c);
        for (const auto& h : hkls) {
            const double d = d_spacing(c, h[0], h[1], h[2]);
            // The tolerance is relative, 1e-9 of Q itself, since Q grows with the square of the
            // indices.
            EXPECT_NEAR(ts::q_hkl(q, h[0], h[1], h[2]), 1e4 / (d * d), 1e-9 * 1e4 / (d * d))
                << ts::describe(c) << " hkl " << h[0] << h[1] << h[2];
        }
    }
}

TEST(Geometry, KnownConstantsAndVolumes) {
    // Cubic: Q(100) = 1e4/a^2, no cross terms.
    const ts::PowderConstants cub = ts::powder_constants_from_cell({5.0, 5.0, 5.0, 90, 90, 90});
    EXPECT_DOUBLE_EQ(cub[0], 400.0);
    // Exact zero is asked for, not a near miss: std::cos of a right angle in double precision is
    // about 6e-17, and such a residue in a cross term would fail here.
    EXPECT_EQ(cub[3], 0.0);
    EXPECT_EQ(cub[4], 0.0);
    EXPECT_EQ(cub[5], 0.0);
    // Hexagonal: Q = 4/3 (h^2+hk+k^2)/a^2 + l^2/c^2, so QF = QA.
    const ts::PowderConstants hex = ts::powder_constants_from_cell({3.0, 3.0, 5.0, 90, 90, 120});
    // From 4/(3 a^2) with a = 3: 1e4 * 4/27 = 1481.48. The l term is 1e4/25 = 400.
    EXPECT_NEAR(hex[0], 1e4 * 4.0 / 27.0, 1e-9);
    EXPECT_NEAR(hex[5], hex[0], 1e-9);
    EXPECT_NEAR(hex[2], 400.0, 1e-9);
    EXPECT_NEAR(ts::volume({3.0, 3.0, 5.0, 90, 90, 120}), 9.0 * 5.0 * std::sqrt(3.0) / 2.0, 1e-9);
    EXPECT_NEAR(ts::volume(kMonoclinic), 7.45 * 5.93 * 10.21 * std::sin(rad(103.6)), 1e-9);
    const auto ax = axes(kTriclinic);
    EXPECT_NEAR(ts::volume(kTriclinic), dotv(ax[0], cross(ax[1], ax[2])), 1e-9);
}

TEST(Geometry, CellFromPowderConstantsRoundTrips) {
    for (const Cell& c : {kTriclinic, kMonoclinic, Cell{3, 4, 5, 90, 90, 90}}) {
        // Goes to reciprocal space and back, so an error in either direction shows unless the two
        // cancel; the test against the Cartesian d-spacings checks the forward half by itself.
        const Cell back = ts::cell_from_powder_constants(ts::powder_constants_from_cell(c));
        EXPECT_NEAR(back.a, c.a, 1e-10);
        EXPECT_NEAR(back.b, c.b, 1e-10);
        EXPECT_NEAR(back.c, c.c, 1e-10);
        EXPECT_NEAR(back.alpha, c.alpha, 1e-9);
        EXPECT_NEAR(back.beta, c.beta, 1e-9);
        EXPECT_NEAR(back.gamma, c.gamma, 1e-9);
    }
}

TEST(Geometry, FlatCellIsRefused) {
    // Three axes at 120 degrees to one another lie in one plane: 1 - 3 cos^2 + 2 cos^3 = 1 - 0.75
    // - 0.25 = 0. The next two calls reach the same refusal through a zero edge and through QC =
    // 0, which leaves the reciprocal metric singular.
    EXPECT_THROW(ts::volume({1, 1, 1, 120, 120, 120}), std::invalid_argument);
    EXPECT_THROW(ts::volume({0, 1, 1, 90, 90, 90}), std::invalid_argument);
    EXPECT_THROW(ts::cell_from_powder_constants({1, 1, 0, 0, 0, 0}), std::invalid_argument);
    EXPECT_THROW(ts::centring_from_letter('X'), std::invalid_argument);
}

// ---- patterns ----------------------------------------------------------------------------

TEST(Pattern, FirstLinesFollowTheCentring) {
    struct Case {
        Cell cell;
        Centring centring;
        // Equivalent triples share one line, so these also pin which one is reported: 100 and not
        // 010 or 001, 012 and not 1 0 -2. In the C-centred case 020 and 003 coincide, as 4/36 =
        // 9/81 gives Q = 1111.1 for both, and 020 is the one expected.
        std::vector<std::array<int, 3>> first;
    };
    const Cell cubic{5.431, 5.431, 5.431, 90, 90, 90};
    const std::vector<Case> cases = {
        {cubic, Centring::P, {{1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {2, 0, 0}, {2, 1, 0}, {2, 1, 1}, {2, 2, 0}}},
        {cubic, Centring::F, {{1, 1, 1}, {2, 0, 0}, {2, 2, 0}, {3, 1, 1}, {2, 2, 2}, {4, 0, 0}}},
        {cubic, Centring::I, {{1, 1, 0}, {2, 0, 0}, {2, 1, 1}, {2, 2, 0}, {3, 1, 0}, {2, 2, 2}}},
        // Hexagonal setting a=5, c=12, obverse: Q(101) 603, Q(003) 625, Q(012) 811, Q(110) 1600,
        // Q(104) 1644; 100, 001, 002 and 102 are absent.
        {{5, 5, 12, 90, 90, 120}, Centring::R, {{1, 0, 1}, {0, 0, 3}, {0, 1, 2}, {1, 1, 0}, {1, 0, 4}}},
        {{4, 6, 9, 90, 90, 90}, Centring::C, {{0, 0, 1}, {0, 0, 2}, {1, 1, 0}, {1, 1, 1}, {0, 2, 0}}},
    };
    for (const Case& cs : cases) {
        const auto lines = ts::generate_lines(cs.cell, cs.centring, {.n_lines = 10});
        // Fatal on purpose: the loop below indexes lines by the length of the expected list.
        ASSERT_GE(lines.size(), cs.first.size());
        for (std::size_t i = 0; i < cs.first.size(); ++i) {
            EXPECT_EQ((std::array<int, 3>{lines[i].h, lines[i].k, lines[i].l}), cs.first[i])
                << ts::describe(cs.cell, cs.centring) << " line " << i;
        }
    }
}

TEST(Pattern, PositionsAndMultiplicities) {
    const auto f = ts::generate_lines({5.431, 5.431, 5.431, 90, 90, 90}, Centring::F, {.n_lines = 2});
    ASSERT_EQ(f.size(), 2u);
    // The first F line is 111, so d = a/sqrt(3) and Q = 3e4/a^2; the second is 200.
    EXPECT_NEAR(f[0].d, 3.135589311968858, 1e-12);
    EXPECT_NEAR(f[0].two_theta, 28.44206393724559, 1e-10);
    EXPECT_NEAR(f[0].theta, 28.44206393724559 / 2, 1e-10);
    EXPECT_NEAR(f[0].q, 3.0e4 / (5.431 * 5.431), 1e-9);
    EXPECT_NEAR(f[1].two_theta, 32.958425983439035, 1e-10);
    // Multiplicity counts both signs: 111 has 2*2*2 = 8 sign choices, and 200 has 3 axes times 2
    // signs = 6. In the P cell below, 110 has 3 pairs of axes times 4 signs = 12.
    EXPECT_EQ(f[0].multiplicity, 8);
    EXPECT_EQ(f[1].multiplicity, 6);
    const auto p = ts::generate_lines({5, 5, 5, 90, 90, 90}, Centring::P, {.n_lines = 4});
    EXPECT_EQ(p[0].multiplicity, 6);
    EXPECT_EQ(p[1].multiplicity, 12);
    EXPECT_EQ(p[2].multiplicity, 8);
    EXPECT_EQ(p[3].multiplicity, 6);
}

TEST(Pattern, LowestLinesAreCompleteAgainstBruteForce) {
    struct Case {
        Cell cell;
        Centring centring;
    };
    const std::vector<Case> cases = {{kTriclinic, Centring::P},
                                     {kMonoclinic, Centring::C},
                                     {{12.3, 4.1, 7.7, 90, 90, 90}, Centring::I},
                                     {{6.2, 6.2, 17.5, 90, 90, 120}, Centring::R},
                                     {{3.5, 3.5, 3.5, 90, 90, 90}, Centring::F}};
    for (const Case& cs : cases) {
        std::vector<double> brute;
        // The box has to reach past the fortieth line along every axis, long ones such as 17.5
        // included, or the brute-force list would itself miss a line.
        for (int h = -25; h <= 25; ++h) {
            for (int k = -25; k <= 25; ++k) {
                for (int l = -25; l <= 25; ++l) {
                    // The triple 000 has no spacing and is skipped. The absences are taken from
                    // ts::allowed, so this test is about completeness and order;
                    // FirstLinesFollowTheCentring is the one that pins which reflections are
                    // absent.
                    if ((h || k || l) && ts::allowed(cs.centring, h, k, l)) {
                        const double d = d_spacing(cs.cell, h, k, l);
                        brute.push_back(1e4 / (d * d));
                    }
                }
            }
        }
        std::sort(brute.begin(), brute.end());
        std::vector<double> distinct;
        for (double q : brute) {
            // Equivalent triples give the same Q apart from rounding. After the sort they are
            // neighbours, and a gap below 1e-7 of Q counts as the same line.
            if (distinct.empty() || q - distinct.back() > 1e-7 * q) distinct.push_back(q);
        }
        // The short wavelength makes room for forty lines, the limit being Q < 4e4/lambda^2 =
        // 160000. At the default wavelength the F cell with a = 3.5 (Q(100) = 816.3) would stop at
        // h^2+k^2+l^2 = 20, after only eight lines.
        const auto lines = ts::generate_lines(cs.cell, cs.centring, {.n_lines = 40, .wavelength = 0.5});
        ASSERT_EQ(lines.size(), 40u) << ts::describe(cs.cell, cs.centring);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_NEAR(lines[i].q, distinct[i], 1e-9 * distinct[i])
                << ts::describe(cs.cell, cs.centring) << " line " << i;
        }
    }
}

TEST(Pattern, StopsAtTwoThetaOf180) {
    // Cu radiation sees only Q < 4e4/lambda^2 = 16853: for a=2 (Q(100)=2500) that is 6 P lines.
    const auto lines = ts::generate_lines({2, 2, 2, 90, 90, 90}, Centring::P, {.n_lines = 25});
    // 16853/2500 = 6.74, and each of the sums h^2+k^2+l^2 from 1 to 6 can be formed, so the
    // pattern ends short of the 25 lines asked for.
    EXPECT_EQ(lines.size(), 6u);
    for (const auto& l : lines) EXPECT_LT(l.two_theta, 180.0);
}

TEST(Pattern, ZeroShiftNoiseAndRounding) {
    const Cell c = kMonoclinic;
    const auto exact = ts::generate_lines(c, Centring::P);
    ASSERT_EQ(exact.size(), 25u);

    const auto shifted = ts::generate_lines(c, Centring::P, {.zero_shift = 0.05});
    for (std::size_t i = 0; i < exact.size(); ++i) {
        EXPECT_NEAR(shifted[i].two_theta - exact[i].two_theta, 0.05, 1e-12);
        // A shift moves 2-theta first; d must then be recomputed by Bragg's law and Q from that d,
        // so that the three stay consistent with each other.
        EXPECT_NEAR(shifted[i].d, 1.540598 / (2 * std::sin(rad(shifted[i].two_theta / 2))), 1e-12);
        EXPECT_NEAR(shifted[i].q, 1e4 / (shifted[i].d * shifted[i].d), 1e-9);
    }

    const ts::PatternOptions uni{.noise = ts::Noise::Uniform, .noise_amplitude = 0.01, .seed = 7};
    const auto n1 = ts::generate_lines(c, Centring::P, uni);
    const auto n2 = ts::generate_lines(c, Centring::P, uni);
    ts::PatternOptions other = uni;
    other.seed = 8;
    const auto n3 = ts::generate_lines(c, Centring::P, other);
    double max_dev = 0.0;
    bool differs = false;
    for (std::size_t i = 0; i < exact.size(); ++i) {
        EXPECT_EQ(n1[i].two_theta, n2[i].two_theta);  // same seed, same pattern
        if (n1[i].two_theta != n3[i].two_theta) differs = true;
        max_dev = std::max(max_dev, std::fabs(n1[i].two_theta - exact[i].two_theta));
    }
    EXPECT_TRUE(differs);
    // The half-width bounds the deviation even if noise swaps two close lines: comparing sorted
    // lists rank by rank cannot give a larger gap than the largest single displacement.
    EXPECT_LE(max_dev, 0.01);
    // Shows that noise is really applied at its full scale. The chance that 25 uniform draws would
    // all stay within 0.003 of a 0.01 half-width is 0.3^25, about 1e-13.
    EXPECT_GT(max_dev, 0.003);

    const auto g = ts::generate_lines(c, Centring::P,
                                      {.n_lines = 200, .wavelength = 0.7,
                                       .noise = ts::Noise::Gaussian, .noise_amplitude = 0.01});
    const auto gx = ts::generate_lines(c, Centring::P, {.n_lines = 200, .wavelength = 0.7});
    ASSERT_EQ(g.size(), gx.size());
    double ss = 0.0;
    for (std::size_t i = 0; i < g.size(); ++i) {
        // Both lists are sorted, so lines closer than the noise pair up by rank, not by hkl;
        // that can only shrink the spread a little.
        const double dv = g[i].two_theta - gx[i].two_theta;
        ss += dv * dv;
    }
    // Root mean square about zero, without subtracting a mean, so a constant offset would count as
    // well. With 200 lines its own scatter is about 5% of sigma, or 0.0005, which leaves the
    // window from 0.006 to 0.014 wide on both sides.
    const double sigma = std::sqrt(ss / static_cast<double>(g.size()));
    EXPECT_GT(sigma, 0.006);
    EXPECT_LT(sigma, 0.014);

    const auto r2 = ts::generate_lines(c, Centring::P, {.rounding = ts::Rounding::TwoTheta, .decimals = 2});
    const auto rd = ts::generate_lines(c, Centring::P, {.rounding = ts::Rounding::D, .decimals = 4});
    for (std::size_t i = 0; i < exact.size(); ++i) {
        // Rounding preserves order, so index i is the same line in all three lists. Scaling by 100
        // or 1e4 turns the rounded value into a whole number apart from floating-point error.
        EXPECT_NEAR(r2[i].two_theta * 100, std::round(exact[i].two_theta * 100), 1e-6);
        EXPECT_NEAR(rd[i].d * 1e4, std::round(exact[i].d * 1e4), 1e-6);
        // When d is the rounded quantity, 2-theta has to follow from the rounded d rather than
        // keep its exact value.
        EXPECT_NEAR(rd[i].d, 1.540598 / (2 * std::sin(rad(rd[i].two_theta / 2))), 1e-12);
    }
}

TEST(Pattern, UnresolvedLinesMerge) {
    // Nearly cubic tetragonal cell: 100/010 and 001 lie about 0.015 degrees apart at Cu.
    const Cell c{5.0, 5.0, 5.004, 90, 90, 90};
    // In order: 001 (multiplicity 2), 100 (4), 101 (8), 110 (4), 111 (8). The slightly longer c
    // puts 001 below 100 and 101 below 110.
    const auto lines = ts::generate_lines(c, Centring::P, {.n_lines = 5});
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_NEAR(lines[1].two_theta - lines[0].two_theta, 0.0143, 0.002);
    const auto merged = ts::merge_unresolved(lines, 0.03);
    ASSERT_EQ(merged.size(), 3u);  // 001+100, 101+110, 111
    EXPECT_EQ(merged[0].multiplicity, 6);
    EXPECT_EQ(merged[1].multiplicity, 12);
    EXPECT_EQ(merged[2].multiplicity, 8);
    // Weighted mean of 001 (weight 2) and 100 (weight 4).
    EXPECT_NEAR(merged[0].two_theta, (2 * lines[0].two_theta + 4 * lines[1].two_theta) / 6, 1e-12);
    // Q and d come from the averaged 2-theta; they are not averages of their own.
    EXPECT_NEAR(merged[0].q, 1e4 / (merged[0].d * merged[0].d), 1e-9);
    // This resolution is below both gaps, 0.0143 and about 0.010 degrees, so each line stays on
    // its own.
    EXPECT_EQ(ts::merge_unresolved(lines, 0.001).size(), 5u);
    EXPECT_EQ(ts::two_theta_values(merged).size(), 3u);
}

// ---- reduction and lattice comparison --------------------------------------------------------

TEST(Lattice, ReducedCellsOfCentredCubics) {
    const double a = 5.431;
    const Cell f = ts::reduce({a, a, a, 90, 90, 90}, Centring::F);
    for (double e : {f.a, f.b, f.c}) EXPECT_NEAR(e, a / std::sqrt(2.0), 1e-9);
    for (double g : {f.alpha, f.beta, f.gamma}) EXPECT_NEAR(g, 60.0, 1e-7);
    const Cell i = ts::reduce({a, a, a, 90, 90, 90}, Centring::I);
    for (double e : {i.a, i.b, i.c}) EXPECT_NEAR(e, a * std::sqrt(3.0) / 2, 1e-9);
    for (double g : {i.alpha, i.beta, i.gamma}) EXPECT_NEAR(g, deg(std::acos(-1.0 / 3)), 1e-7);
    // The matrix has determinant 1, so the skewed cell still describes the simple cubic lattice
    // and reduction must bring back its edge and right angles.
    const Cell p = ts::reduce(transformed({a, a, a, 90, 90, 90}, {{{1, 2, 0}, {0, 1, 0}, {1, 1, 1}}}));
    EXPECT_NEAR(p.a, a, 1e-9);
    EXPECT_NEAR(p.c, a, 1e-9);
    EXPECT_NEAR(p.alpha, 90.0, 1e-7);
    // Primitive volume is the cell volume over its lattice points: 4 for F, 3 for R.
    EXPECT_NEAR(ts::volume(ts::primitive_cell({a, a, a, 90, 90, 90}, Centring::F)), a * a * a / 4, 1e-9);
    EXPECT_NEAR(ts::volume(ts::primitive_cell({5, 5, 14, 90, 90, 120}, Centring::R)),
                ts::volume({5, 5, 14, 90, 90, 120}) / 3, 1e-9);
}

TEST(Lattice, ReducedCellIsSorted) {
    const Cell r = ts::reduce(transformed(kTriclinic, {{{2, 1, 1}, {1, 1, 0}, {3, 1, 1}}}));
    EXPECT_LE(r.a, r.b + 1e-9);
    EXPECT_LE(r.b, r.c + 1e-9);
    // A reduced cell has its angles all acute or all obtuse, with right angles counted among the
    // obtuse. The 1e-6 margin keeps a computed 90 from failing by rounding.
    const bool acute = r.alpha < 90 && r.beta < 90 && r.gamma < 90;
    const bool obtuse = r.alpha >= 90 - 1e-6 && r.beta >= 90 - 1e-6 && r.gamma >= 90 - 1e-6;
    EXPECT_TRUE(acute || obtuse) << ts::describe(r);
    EXPECT_NEAR(ts::volume(r), ts::volume(kTriclinic), 1e-6);
    const auto s = ts::shortest_vector_lengths(kTriclinic, Centring::P, 3);
    // The first edge of a reduced cell is the shortest vector of the lattice, which links reduce()
    // to the separate vector search.
    EXPECT_NEAR(r.a, s[0], 1e-9);
}

TEST(Lattice, SameLatticeInOtherSettings) {
    const Cell ortho{4.2, 6.8, 9.1, 90, 90, 90};
    const Cell hex_r{5.03, 5.03, 13.75, 90, 90, 120};
    // Rhombohedral primitive of the same lattice: a_hex = 2 a_r sin(alpha/2), c = a_r sqrt(3(1+2cos alpha)).
    const double ar = std::sqrt(5.03 * 5.03 / 3 + 13.75 * 13.75 / 9);
    const double alpha_r = deg(2 * std::asin(5.03 / (2 * ar)));
    struct Case {
        const char* what;
        Cell found;
        Centring fc;
        Cell truth;
        Centring tc;
    };
    // Each pair is one lattice written in two ways. The "monoclinic near 90" angles 89.97 and
    // 90.03 are supplements, so the lattices are equal although the angles fall on either side of
    // 90. The last pair differs by at most 0.05% in an edge, well inside the 0.3% tolerance.
    const std::vector<Case> cases = {
        {"axes swapped", {6.8, 9.1, 4.2, 90, 90, 90}, Centring::P, ortho, Centring::P},
        {"C-centred vs its primitive", transformed(ortho, {{{0.5, 0.5, 0}, {-0.5, 0.5, 0}, {0, 0, 1}}}),
         Centring::P, ortho, Centring::C},
        {"C-centred as B-centred", {4.2, 9.1, 6.8, 90, 90, 90}, Centring::B, ortho, Centring::C},
        {"beta vs 180-beta", {7.45, 5.93, 10.21, 90, 180 - 103.6, 90}, Centring::P, kMonoclinic,
         Centring::P},
        {"monoclinic near 90", {7.45, 5.93, 10.21, 90, 89.97, 90}, Centring::P,
         {7.45, 5.93, 10.21, 90, 90.03, 90}, Centring::P},
        {"unimodular triclinic basis", transformed(kTriclinic, {{{1, 1, 0}, {0, 1, 0}, {1, 2, 1}}}),
         Centring::P, kTriclinic, Centring::P},
        {"unimodular, larger entries", transformed(kTriclinic, {{{2, 1, 1}, {1, 1, 0}, {3, 1, 1}}}),
         Centring::P, kTriclinic, Centring::P},
        {"cubic F vs rhombohedral 60", {3.8403, 3.8403, 3.8403, 60, 60, 60}, Centring::P,
         {5.431, 5.431, 5.431, 90, 90, 90}, Centring::F},
        {"cubic I vs its reduced cell",
         ts::reduce({4.0, 4.0, 4.0, 90, 90, 90}, Centring::I), Centring::P, {4.0, 4.0, 4.0, 90, 90, 90},
         Centring::I},
        {"tetragonal I vs F setting", {4.0 * std::sqrt(2.0), 4.0 * std::sqrt(2.0), 7.0, 90, 90, 90},
         Centring::F, {4.0, 4.0, 7.0, 90, 90, 90}, Centring::I},
        {"hexagonal R vs rhombohedral", {ar, ar, ar, alpha_r, alpha_r, alpha_r}, Centring::P, hex_r,
         Centring::R},
        {"refined within 0.05%", {4.2021, 6.7972, 9.1018, 90.02, 89.99, 90.0}, Centring::P, ortho,
         Centring::P},
    };
    for (const Case& cs : cases) {
        const ts::LatticeComparison cmp = ts::compare_lattices(cs.found, cs.fc, cs.truth, cs.tc);
        EXPECT_TRUE(cmp.same) << cs.what << "\n" << cmp.report;
        EXPECT_TRUE(ts::same_lattice(cs.found, cs.fc, cs.truth, cs.tc)) << cs.what;
        // The found and true cells play different parts in the comparison, since the basis is
        // sought in the found lattice and matched to the reduced truth, so the swapped call is a
        // separate check.
        EXPECT_TRUE(ts::same_lattice(cs.truth, cs.tc, cs.found, cs.fc)) << cs.what << " (reversed)";
    }
    // Replaces a by a + c, which keeps the lattice but changes a and beta, and sends it through
    // powder constants to cover that entry point.
    const Cell setting = transformed(kMonoclinic, {{{1, 0, 1}, {0, 1, 0}, {0, 0, 1}}});
    EXPECT_TRUE(ts::same_lattice_q(ts::powder_constants_from_cell(setting), Centring::P, kMonoclinic, Centring::P));
}

TEST(Lattice, DifferentLattices) {
    const Cell ortho{4.2, 6.8, 9.1, 90, 90, 90};
    struct Case {
        const char* what;
        Cell found;
        Centring fc;
        Cell truth;
        Centring tc;
    };
    // Several pairs agree in primitive volume and have to be told apart by shape. Doubling c and
    // adding C centring gives twice the volume over two points; 5^3/2 and 6.2996052^3/4 are both
    // 62.5, yet the shortest vectors are 4.330 and 4.454.
    const std::vector<Case> cases = {
        {"one edge 1% long", {4.242, 6.8, 9.1, 90, 90, 90}, Centring::P, ortho, Centring::P},
        {"c doubled", {4.2, 6.8, 18.2, 90, 90, 90}, Centring::P, ortho, Centring::P},
        {"c doubled but C-centred (same volume)", {4.2, 6.8, 18.2, 90, 90, 90}, Centring::C, ortho,
         Centring::P},
        {"same volume, other shape", {4.2 * 1.02, 6.8 / 1.02, 9.1, 90, 90, 90}, Centring::P, ortho,
         Centring::P},
        {"angle 1 degree off", {7.45, 5.93, 10.21, 90, 104.6, 90}, Centring::P, kMonoclinic, Centring::P},
        {"F vs P cubic", {5.431, 5.431, 5.431, 90, 90, 90}, Centring::P, {5.431, 5.431, 5.431, 90, 90, 90},
         Centring::F},
        {"I vs F cubic, same volume per point", {5.0, 5.0, 5.0, 90, 90, 90}, Centring::I,
         {6.2996052, 6.2996052, 6.2996052, 90, 90, 90}, Centring::F},
    };
    for (const Case& cs : cases) {
        const ts::LatticeComparison cmp = ts::compare_lattices(cs.found, cs.fc, cs.truth, cs.tc);
        EXPECT_FALSE(cmp.same) << cs.what << "\n" << cmp.report;
    }
    EXPECT_FALSE(ts::same_lattice_q(ts::powder_constants_from_cell({4.2, 6.8, 9.2, 90, 90, 90}), Centring::P, ortho,
                                    Centring::P));
    // A flat found cell is a mismatch with a report, not an exception.
    const auto flat = ts::compare_lattices({1, 1, 1, 120, 120, 120}, Centring::P, ortho, Centring::P);
    EXPECT_FALSE(flat.same);
    EXPECT_NE(flat.report.find("no volume"), std::string::npos) << flat.report;
}

TEST(Lattice, DescribeNamesEveryParameter) {
    const std::string s = ts::describe({5.431, 5.431, 5.431, 90, 90, 90}, Centring::F);
    // V is the volume of the cell as given, 5.431^3, and not the primitive quarter of it.
    EXPECT_EQ(s, "F a=5.43100 b=5.43100 c=5.43100 alpha=90.0000 beta=90.0000 gamma=90.0000 V=160.191");
}

TEST(Lattice, RandomSettingsWithRefinementErrors) {
    // Fixed pseudo-random cells near the awkward places (right angles, equal edges), each
    // rewritten in a random unimodular basis and spoiled by refinement-sized errors.
    std::uint64_t state = 12345;
    // A linear congruential step that wraps modulo 2^64, whose top 53 bits are scaled to [0, 1).
    // The sequence does not depend on the standard library, and because state is captured by
    // reference, adding or reordering draws changes every later cell.
    auto uniform = [&state]() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state >> 11) * 0x1.0p-53;
    };
    const std::vector<Cell> bases = {{5, 5, 5, 90, 90, 90},     {4, 4, 7, 90, 90, 90},
                                     {4, 6, 9, 90, 90, 90},     {5, 5, 11, 90, 90, 120},
                                     {5, 7, 9, 90, 95, 90},     {6, 6, 6, 75, 75, 75},
                                     {5.1, 6.2, 7.3, 91, 92, 93}};
    // Every matrix has integer entries and determinant +1 or -1, which is what keeps the lattice
    // unchanged; a new one must satisfy the same rule.
    const std::vector<std::array<std::array<double, 3>, 3>> mats = {
        {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},  {{{0, 1, 0}, {0, 0, 1}, {1, 0, 0}}},
        {{{1, 1, 0}, {0, 1, 0}, {0, 0, 1}}},  {{{1, 0, 1}, {0, -1, 0}, {0, 0, 1}}},
        {{{2, 1, 1}, {1, 1, 0}, {3, 1, 1}}},  {{{1, -1, 0}, {1, 0, 1}, {0, 1, 2}}}};
    int checked = 0;
    for (const Cell& base : bases) {
        for (const auto& m : mats) {
            for (int trial = 0; trial < 4; ++trial) {
                const Cell truth = base;
                // Errors go on in the truth's own setting: an oblique basis magnifies them.
                Cell spoiled = truth;
                // Edges move by up to 0.02% and angles by up to 0.02 degrees, far inside the
                // default tolerances of 0.3% and 0.3 degrees.
                spoiled.a *= 1 + 4e-4 * (uniform() - 0.5);
                spoiled.b *= 1 + 4e-4 * (uniform() - 0.5);
                spoiled.c *= 1 + 4e-4 * (uniform() - 0.5);
                spoiled.alpha += 0.04 * (uniform() - 0.5);
                spoiled.beta += 0.04 * (uniform() - 0.5);
                spoiled.gamma += 0.04 * (uniform() - 0.5);
                const Cell found = transformed(spoiled, m);
                const auto cmp = ts::compare_lattices(found, Centring::P, truth, Centring::P);
                EXPECT_TRUE(cmp.same) << cmp.report;
                Cell wrong = truth;
                // One edge 1% long changes the volume by 1%, more than three times the tolerance,
                // so the comparison must reject it in each of the bases.
                wrong.b *= 1.01;
                EXPECT_FALSE(ts::same_lattice(transformed(wrong, m), Centring::P, truth, Centring::P))
                    << ts::describe(wrong);
                ++checked;
            }
        }
    }
    // Confirms that all 168 combinations of cell, matrix and trial ran; adding a cell or a matrix
    // means changing this product.
    EXPECT_EQ(checked, 7 * 6 * 4);
}
