// Cell geometry from the metric tensor: every conversion goes through G or its inverse,
// so the formulas hold for any setting, triclinic included.
#include <cmath>
#include <cstdio>
#include <numbers>
#include <stdexcept>

#include "testsupport/testsupport.h"
#include "testsupport/testsupport_internal.h"

namespace halvorin::testsupport {

namespace {

// A right angle gives a cosine of exactly 0, so orthogonal cells have exact zero cross terms.
double cos_deg(double angle) {
    // std::cos of pi/2 in floating point is about 6e-17, not 0. Only an angle of exactly 90.0
    // takes this path.
    if (angle == 90.0) return 0.0;
    return std::cos(angle * std::numbers::pi / 180.0);
}

// NaN passes both comparisons and comes out as NaN.
double acos_deg(double c) {
    // Rounding can carry |cos| a hair past 1 for a flat cell; clamp instead of producing NaN.
    if (c > 1.0) c = 1.0;
    if (c < -1.0) c = -1.0;
    return std::acos(c) * 180.0 / std::numbers::pi;
}

}  // namespace

// Expands along the first row. For a cell's metric this is the squared volume: orthogonal edges 5,
// 6 and 7 give 25 * 36 * 49 = 44100 = 210^2.
double determinant(const Metric& m) {
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
           m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

Metric inverse(const Metric& m) {
    const double det = determinant(m);
    // Written as a negated comparison so that a NaN determinant is refused along with zero.
    if (!(std::fabs(det) > 0.0) || !std::isfinite(det)) {
        throw std::invalid_argument("testsupport: singular metric");
    }
    // Cofactors over the determinant, each entry worked out by itself, so m need not be symmetric.
    // The inverse of a cell's metric is the metric of its reciprocal cell.
    Metric r{};
    r[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det;
    r[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
    r[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
    r[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det;
    r[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
    r[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
    r[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det;
    r[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
    r[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
    return r;
}

// The rows are real numbers, so centred vectors work too: (0.5, 0.5, 0) on orthogonal edges 6 and
// 8 gives 0.25 * 36 + 0.25 * 64 = 25, a length of 5.
Metric transform(const Metric& g, const std::array<std::array<double, 3>, 3>& rows) {
    // New basis vectors are the rows in terms of the old ones: G' = M G M^T.
    Metric r{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            double s = 0.0;
            for (int p = 0; p < 3; ++p) {
                for (int q = 0; q < 3; ++q) s += rows[i][p] * g[p][q] * rows[j][q];
            }
            r[i][j] = s;
        }
    }
    return r;
}

Metric metric_tensor(const Cell& cell) {
    if (!(cell.a > 0.0) || !(cell.b > 0.0) || !(cell.c > 0.0)) {
        throw std::invalid_argument("testsupport: cell edges must be positive: " + describe(cell));
    }
    const double ca = cos_deg(cell.alpha), cb = cos_deg(cell.beta), cg = cos_deg(cell.gamma);
    Metric g{};
    g[0][0] = cell.a * cell.a;
    g[1][1] = cell.b * cell.b;
    g[2][2] = cell.c * cell.c;
    // Each angle belongs to the two axes it is not named after: gamma to a and b, beta to a and c,
    // alpha to b and c.
    g[0][1] = g[1][0] = cell.a * cell.b * cg;
    g[0][2] = g[2][0] = cell.a * cell.c * cb;
    g[1][2] = g[2][1] = cell.b * cell.c * ca;
    // Relative to a^2 b^2 c^2, so that a flat cell whose determinant is only rounding noise is
    // refused too.
    if (!(determinant(g) > 1e-12 * g[0][0] * g[1][1] * g[2][2])) {
        throw std::invalid_argument("testsupport: cell spans no volume: " + describe(cell));
    }
    return g;
}

Cell cell_from_metric(const Metric& g) {
    // Runs before the roots and divisions below, which need positive diagonal terms. Unlike
    // metric_tensor, it sets no relative limit on flatness.
    if (!(g[0][0] > 0.0) || !(g[1][1] > 0.0) || !(g[2][2] > 0.0) || !(determinant(g) > 0.0)) {
        throw std::invalid_argument("testsupport: metric is not positive definite");
    }
    Cell c;
    c.a = std::sqrt(g[0][0]);
    c.b = std::sqrt(g[1][1]);
    c.c = std::sqrt(g[2][2]);
    c.alpha = acos_deg(g[1][2] / (c.b * c.c));
    c.beta = acos_deg(g[0][2] / (c.a * c.c));
    c.gamma = acos_deg(g[0][1] / (c.a * c.b));
    return c;
}

// Throws as metric_tensor does, so a cell without volume never returns 0.
double volume(const Cell& cell) { return std::sqrt(determinant(metric_tensor(cell))); }

PowderConstants powder_constants_from_cell(const Cell& cell) {
    const Metric r = inverse(metric_tensor(cell));
    // Coefficients of 1e4/d^2 in the order hh, kk, ll, kl, hl, hk. The cross terms occur twice in
    // the quadratic form, hence 2e4. An orthogonal a of 5 gives a first constant of 1e4 / 25 =
    // 400.
    return {1e4 * r[0][0], 1e4 * r[1][1], 1e4 * r[2][2],
            2e4 * r[1][2], 2e4 * r[0][2], 2e4 * r[0][1]};
}

Cell cell_from_powder_constants(const PowderConstants& q) {
    Metric r{};
    r[0][0] = q[0] / 1e4;
    r[1][1] = q[1] / 1e4;
    r[2][2] = q[2] / 1e4;
    // Halves the folded cross term again and fills both mirror entries, because determinant and
    // inverse read each of them.
    r[1][2] = r[2][1] = q[3] / 2e4;
    r[0][2] = r[2][0] = q[4] / 2e4;
    r[0][1] = r[1][0] = q[5] / 2e4;
    if (!(determinant(r) > 0.0) || !(r[0][0] > 0.0) || !(r[1][1] > 0.0) || !(r[2][2] > 0.0)) {
        throw std::invalid_argument("testsupport: powder constants are not a reciprocal metric");
    }
    return cell_from_metric(inverse(r));
}

// The result is 1e4/d^2, so d = 100 / sqrt(result): with q[0] = 400, reflection 1 0 0 gives 400
// and d = 5.
double q_hkl(const PowderConstants& q, int h, int k, int l) {
    return h * h * q[0] + k * k * q[1] + l * l * q[2] + k * l * q[3] + h * l * q[4] + h * k * q[5];
}

bool allowed(Centring centring, int h, int k, int l) {
    auto even = [](int n) { return n % 2 == 0; };
    switch (centring) {
        case Centring::P: return true;
        case Centring::A: return even(k + l);
        case Centring::B: return even(h + l);
        case Centring::C: return even(h + k);
        case Centring::I: return even(h + k + l);
        // Two even sums make h + l even as well, so 1 1 1 passes and 2 1 0 does not.
        case Centring::F: return even(h + k) && even(k + l);
        // The obverse setting: 1 0 1 passes with 0, 1 0 -1 fails with -2. Comparing with zero
        // works for negative sums too.
        case Centring::R: return (-h + k + l) % 3 == 0;
    }
    return true;
}

int lattice_points(Centring centring) {
    switch (centring) {
        case Centring::P: return 1;
        case Centring::F: return 4;
        case Centring::R: return 3;
        default: return 2;
    }
}

char centring_letter(Centring centring) {
    // Indexed by enumerator value without a range check, so the letters must follow the
    // declaration order of Centring.
    constexpr const char* letters = "PABCIFR";
    return letters[static_cast<int>(centring)];
}

// The reverse of centring_letter; lower-case letters are refused like any unknown one.
Centring centring_from_letter(char letter) {
    switch (letter) {
        case 'P': return Centring::P;
        case 'A': return Centring::A;
        case 'B': return Centring::B;
        case 'C': return Centring::C;
        case 'I': return Centring::I;
        case 'F': return Centring::F;
        case 'R': return Centring::R;
        default: break;
    }
    throw std::invalid_argument(std::string("testsupport: no centring letter '") + letter + "'");
}

std::string describe(const Cell& cell) {
    char buf[200];
    double v = 0.0;
    // The volume is worked out here and not through volume(), because metric_tensor calls this
    // function for its error text and a bad cell would recurse without end.
    const double ca = cos_deg(cell.alpha), cb = cos_deg(cell.beta), cg = cos_deg(cell.gamma);
    const double w = 1.0 - ca * ca - cb * cb - cg * cg + 2.0 * ca * cb * cg;
    // A flat or impossible cell keeps V=0.000, so it can still be printed.
    if (w > 0.0) v = cell.a * cell.b * cell.c * std::sqrt(w);
    std::snprintf(buf, sizeof buf, "a=%.5f b=%.5f c=%.5f alpha=%.4f beta=%.4f gamma=%.4f V=%.3f",
                  cell.a, cell.b, cell.c, cell.alpha, cell.beta, cell.gamma, v);
    return buf;
}

std::string describe(const Cell& cell, Centring centring) {
    return std::string(1, centring_letter(centring)) + " " + describe(cell);
}

}  // namespace halvorin::testsupport
