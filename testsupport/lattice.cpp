// Setting-free comparison of lattices: primitive cell, Niggli reduction, shortest lattice vectors
// and a search for a matching basis.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <stdexcept>
#include <utility>

#include "testsupport/testsupport.h"
#include "testsupport/testsupport_internal.h"

namespace halvorin::testsupport {

namespace {

using Rows = std::array<std::array<double, 3>, 3>;

// Rows: a primitive basis in terms of the centred cell's axes.
Rows primitive_rows(Centring centring) {
    constexpr double h = 0.5, t = 1.0 / 3.0;
    // Each determinant is one over the number of lattice points in the centred cell: 1/2 for A, B,
    // C and I, 1/4 for F and 1/3 for R. A row set with another determinant would give a cell of
    // the wrong volume.
    switch (centring) {
        case Centring::P: return {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
        case Centring::A: return {{{1, 0, 0}, {0, h, h}, {0, 0, 1}}};
        case Centring::B: return {{{h, 0, h}, {0, 1, 0}, {0, 0, 1}}};
        case Centring::C: return {{{h, h, 0}, {0, 1, 0}, {0, 0, 1}}};
        case Centring::I: return {{{1, 0, 0}, {0, 1, 0}, {h, h, h}}};
        case Centring::F: return {{{0, h, h}, {h, 0, h}, {h, h, 0}}};
        // Obverse: lattice points at (2/3,1/3,1/3) and (1/3,2/3,2/3).
        case Centring::R: return {{{2 * t, t, t}, {-t, t, t}, {-t, -2 * t, t}}};
    }
    // Reached only by a value outside the enumerators above, which is then treated as primitive.
    return {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
}

// The basis is not reduced here: primitive_cell hands it out as it stands, while reduced_metric
// passes it on to niggli.
Metric primitive_metric(const Cell& cell, Centring centring) {
    return transform(metric_tensor(cell), primitive_rows(centring));
}

// Niggli reduction on the six scalars A=a.a, B=b.b, C=c.c, xi=2b.c, eta=2a.c, zeta=2a.b, by
// the steps of I. Krivy and B. Gruber (1976), Acta Cryst. A32, 297-298, with a tolerance so
// that cells measured with error still take the reduced form.
Metric niggli(const Metric& g, double eps) {
    double A = g[0][0], B = g[1][1], C = g[2][2];
    double xi = 2.0 * g[1][2], eta = 2.0 * g[0][2], zeta = 2.0 * g[0][1];
    auto sign_eps = [eps](double x) { return x > eps ? 1 : (x < -eps ? -1 : 0); };
    // Unlike sign_eps this never gives 0, so each shift below moves by one whole vector.
    auto sign = [](double x) { return x < 0.0 ? -1.0 : 1.0; };
    auto near = [eps](double x, double y) { return std::fabs(x - y) <= eps; };
    // The algorithm ends in few steps for any sane cell; the cap only stops a wild input.
    for (int step = 0; step < 100000; ++step) {
        // Exchanging a and b exchanges xi and eta and leaves zeta alone. There is no restart here,
        // as the next test looks at the new B at once: A, B, C = 9, 4, 1 goes to 4, 9, 1, then 4,
        // 1, 9, and on the next pass 1, 4, 9.
        if (A > B + eps || (near(A, B) && std::fabs(xi) > std::fabs(eta) + eps)) {
            std::swap(A, B);
            std::swap(xi, eta);
        }
        if (B > C + eps || (near(B, C) && std::fabs(eta) > std::fabs(zeta) + eps)) {
            std::swap(B, C);
            std::swap(eta, zeta);
            continue;
        }
        // Reversing an axis changes two of the three signs, so the sign of the product is fixed by
        // the lattice. A positive product (-2, -3, 4) can become all positive; a negative one, or
        // one with a factor within eps of zero, takes the form with none positive.
        if (sign_eps(xi) * sign_eps(eta) * sign_eps(zeta) == 1) {
            xi = std::fabs(xi);
            eta = std::fabs(eta);
            zeta = std::fabs(zeta);
        } else {
            xi = -std::fabs(xi);
            eta = -std::fabs(eta);
            zeta = -std::fabs(zeta);
        }
        // Replaces c by c - s b when that shortens it, or picks one form when the choice is a tie.
        // With B=4, C=9, xi=-6 and s=-1, C becomes 7 and xi becomes 2. C must be updated before
        // xi, because it needs the old value.
        if (std::fabs(xi) > B + eps || (near(xi, B) && 2.0 * eta < zeta - eps) ||
            (near(xi, -B) && zeta < -eps)) {
            const double s = sign(xi);
            C = B + C - xi * s;
            eta = eta - zeta * s;
            xi = xi - 2.0 * B * s;
            continue;
        }
        // The same shift with a in place of b: c becomes c - s a, so b.c changes by a.b and eta by
        // 2A.
        if (std::fabs(eta) > A + eps || (near(eta, A) && 2.0 * xi < zeta - eps) ||
            (near(eta, -A) && zeta < -eps)) {
            const double s = sign(eta);
            C = A + C - eta * s;
            xi = xi - zeta * s;
            eta = eta - 2.0 * A * s;
            continue;
        }
        // Here b becomes b - s a. The new B can be smaller than A, so the pass restarts at the
        // ordering tests.
        if (std::fabs(zeta) > A + eps || (near(zeta, A) && 2.0 * xi < eta - eps) ||
            (near(zeta, -A) && eta < -eps)) {
            const double s = sign(zeta);
            B = A + B - zeta * s;
            xi = xi - eta * s;
            zeta = zeta - 2.0 * A * s;
            continue;
        }
        // This sum is |a+b+c|^2 - C, so a negative value means that the body diagonal is shorter
        // than c and replaces it. With A=B=C=4 and xi=eta=zeta=-3 the sum is -1, and C drops to 3.
        const double sum = xi + eta + zeta + A + B;
        if (sum < -eps || (std::fabs(sum) <= eps && 2.0 * (A + eta) + zeta > eps)) {
            C = A + B + C + xi + eta + zeta;
            xi = 2.0 * B + xi + zeta;
            eta = 2.0 * A + eta + zeta;
            continue;
        }
        break;
    }
    // The scalars hold twice the dot products, so the off-diagonal terms are halved on the way
    // back.
    Metric r{};
    r[0][0] = A;
    r[1][1] = B;
    r[2][2] = C;
    r[1][2] = r[2][1] = xi / 2.0;
    r[0][2] = r[2][0] = eta / 2.0;
    r[0][1] = r[1][0] = zeta / 2.0;
    return r;
}

Metric reduced_metric(const Cell& cell, Centring centring) {
    const Metric g = primitive_metric(cell, centring);
    const double det = determinant(g);
    // Written as a negation so that a NaN determinant is refused too.
    if (!(det > 0.0)) throw std::invalid_argument("testsupport: cell spans no volume");
    // The determinant of G is the volume squared, so its cube root has the unit of G's entries. A
    // primitive volume of 1000 gives 100, and eps is 0.001.
    const double eps = 1e-5 * std::cbrt(det);  // relative: (volume^(1/3))^2 scale of G
    return niggli(g, eps);
}

// `n` holds coordinates in the basis of the metric that was searched, so it means nothing with
// another metric.
struct LatticeVector {
    std::array<int, 3> n;
    double length;
};

double dot(const Metric& g, const std::array<int, 3>& u, const std::array<int, 3>& v) {
    double s = 0.0;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) s += u[i] * g[i][j] * v[j];
    }
    return s;
}

// Every lattice vector (one of each +/- pair) no longer than `limit`: |n_i| <= limit |a*_i|.
std::vector<LatticeVector> vectors_within(const Metric& g, double limit) {
    const Metric r = inverse(g);
    std::array<int, 3> bound{};
    for (int i = 0; i < 3; ++i) {
        // The diagonal of the inverse metric holds |a*_i|^2; the max keeps rounding from putting a
        // negative number under the root.
        const double b = limit * std::sqrt(std::max(r[i][i], 0.0));
        if (!(b < 2000.0)) throw std::invalid_argument("testsupport: lattice vector search too wide");
        bound[i] = static_cast<int>(std::ceil(b));
    }
    std::vector<LatticeVector> out;
    // The first nonzero index is kept positive, which takes one of each pair and leaves out the
    // zero vector: (1,-1,0) is visited, (-1,1,0) is not.
    for (int i = 0; i <= bound[0]; ++i) {
        for (int j = (i == 0 ? 0 : -bound[1]); j <= bound[1]; ++j) {
            for (int k = (i == 0 && j == 0 ? 1 : -bound[2]); k <= bound[2]; ++k) {
                const std::array<int, 3> n{i, j, k};
                const double len2 = dot(g, n, n);
                if (len2 <= limit * limit) out.push_back({n, std::sqrt(std::max(len2, 0.0))});
            }
        }
    }
    std::sort(out.begin(), out.end(),
              [](const LatticeVector& x, const LatticeVector& y) { return x.length < y.length; });
    return out;
}

// Vectors of equal length count separately. For a cubic edge of 4 the first limit of 6 holds 3 + 6
// = 9 vectors, so a count of 12 widens it to 9. The metric must be reduced with a positive first
// entry, since the limit starts from the shortest edge and grows by a factor.
std::vector<double> shortest_lengths(const Metric& reduced, int count) {
    if (count < 1) return {};
    double limit = std::sqrt(reduced[0][0]) * 1.5;
    std::vector<LatticeVector> v = vectors_within(reduced, limit);
    while (static_cast<int>(v.size()) < count) {
        limit *= 1.5;
        v = vectors_within(reduced, limit);
    }
    std::vector<double> out;
    for (int i = 0; i < count; ++i) out.push_back(v[i].length);
    return out;
}

int det3(const std::array<int, 3>& u, const std::array<int, 3>& v, const std::array<int, 3>& w) {
    return u[0] * (v[1] * w[2] - v[2] * w[1]) - u[1] * (v[0] * w[2] - v[2] * w[0]) +
           u[2] * (v[0] * w[1] - v[1] * w[0]);
}

double angle_deg(const Metric& g, const std::array<int, 3>& u, const std::array<int, 3>& v,
                 double lu, double lv) {
    double c = dot(g, u, v) / (lu * lv);
    // Rounding can push the cosine of parallel vectors just past 1, where acos gives NaN.
    c = std::clamp(c, -1.0, 1.0);
    return std::acos(c) * 180.0 / std::numbers::pi;
}

// Does the lattice with reduced metric `found` hold a basis with the metric of `truth`?
bool has_matching_basis(const Metric& found, const Metric& truth, double rel_tol,
                        double angle_tol) {
    const Cell t = cell_from_metric(truth);
    const double longest = std::max({t.a, t.b, t.c});
    // The margin is twice the tolerance, so that a vector near_length would accept is not lost at
    // the edge of the search.
    const std::vector<LatticeVector> vec = vectors_within(found, longest * (1.0 + 2.0 * rel_tol));
    auto near_length = [&](double len, double want) {
        return std::fabs(len - want) <= rel_tol * want;
    };
    auto negate = [](std::array<int, 3> n) {
        for (int& x : n) x = -x;
        return n;
    };
    // u needs no negated twin: reversing all three vectors leaves every angle as it was, so its
    // sign can be fixed while v and w take both.
    for (const LatticeVector& u : vec) {
        if (!near_length(u.length, t.a)) continue;
        for (const LatticeVector& v0 : vec) {
            if (!near_length(v0.length, t.b)) continue;
            for (const std::array<int, 3>& v : {v0.n, negate(v0.n)}) {
                if (std::fabs(angle_deg(found, u.n, v, u.length, v0.length) - t.gamma) > angle_tol) {
                    continue;
                }
                for (const LatticeVector& w0 : vec) {
                    if (!near_length(w0.length, t.c)) continue;
                    for (const std::array<int, 3>& w : {w0.n, negate(w0.n)}) {
                        // Only a determinant of 1 or -1 spans the whole lattice; 0 is coplanar and
                        // 2 would be a sublattice of twice the volume. Both hands are accepted.
                        if (std::abs(det3(u.n, v, w)) != 1) continue;
                        if (std::fabs(angle_deg(found, v, w, v0.length, w0.length) - t.alpha) <=
                                angle_tol &&
                            std::fabs(angle_deg(found, u.n, w, u.length, w0.length) - t.beta) <=
                                angle_tol) {
                            return true;
                        }
                    }
                }
            }
        }
    }
    return false;
}

std::string list(const std::vector<double>& v) {
    std::string s;
    char buf[32];
    for (double x : v) {
        std::snprintf(buf, sizeof buf, " %.4f", x);
        s += buf;
    }
    return s;
}

}  // namespace

Cell primitive_cell(const Cell& cell, Centring centring) {
    return cell_from_metric(primitive_metric(cell, centring));
}

Cell reduce(const Cell& cell, Centring centring) {
    return cell_from_metric(reduced_metric(cell, centring));
}

std::vector<double> shortest_vector_lengths(const Cell& cell, Centring centring, int count) {
    return shortest_lengths(reduced_metric(cell, centring), count);
}

LatticeComparison compare_lattices(const Cell& found, Centring found_centring, const Cell& truth,
                                   Centring truth_centring, double rel_tol, double angle_tol_deg) {
    constexpr int kLengths = 12;
    LatticeComparison cmp;
    // Outside the try on purpose of the contract: a truth cell without volume throws to the
    // caller, whereas a found cell without volume is reported.
    const Metric gt = reduced_metric(truth, truth_centring);
    Metric gf{};
    try {
        gf = reduced_metric(found, found_centring);
    } catch (const std::invalid_argument& e) {
        // A program's cell that is no lattice at all is a mismatch to report, not a crash.
        cmp.report = std::string("found:   ") + describe(found, found_centring) + "\n" +
                     "truth:   " + describe(truth, truth_centring) + "\n" + e.what() + "\n";
        return cmp;
    }
    const double vf = std::sqrt(determinant(gf));
    const double vt = std::sqrt(determinant(gt));
    // The same tolerance is stricter on volume than on length: at 0.01, a cell 0.5% too long in
    // every direction passes the lengths but is about 1.5% too large and fails here.
    cmp.volume_match = std::fabs(vf - vt) <= rel_tol * vt;
    const std::vector<double> lf = shortest_lengths(gf, kLengths);
    const std::vector<double> lt = shortest_lengths(gt, kLengths);
    cmp.lengths_match = true;
    // Both lists are sorted, so they are compared place by place, each against the truth's length.
    for (int i = 0; i < kLengths; ++i) {
        if (std::fabs(lf[i] - lt[i]) > rel_tol * lt[i]) cmp.lengths_match = false;
    }
    // Only worth the search, and only bounded in cost, when the lattices are already alike.
    if (cmp.volume_match && cmp.lengths_match) {
        cmp.basis_match = has_matching_basis(gf, gt, rel_tol, angle_tol_deg);
    }
    cmp.same = cmp.volume_match && cmp.lengths_match && cmp.basis_match;

    char buf[160];
    std::snprintf(buf, sizeof buf, "primitive volumes found %.3f truth %.3f%s%s%s\n", vf, vt,
                  cmp.volume_match ? "" : " [volume differs]",
                  cmp.lengths_match ? "" : " [shortest vectors differ]",
                  cmp.volume_match && cmp.lengths_match && !cmp.basis_match
                      ? " [no basis with the truth's reduced metric]"
                      : "");
    // The report is filled in on a match as well, with both reduced cells, so a caller can print
    // it whatever the result.
    cmp.report = std::string("found:   ") + describe(found, found_centring) + "\n" +
                 "truth:   " + describe(truth, truth_centring) + "\n" +
                 "reduced found: " + describe(cell_from_metric(gf)) + "\n" +
                 "reduced truth: " + describe(cell_from_metric(gt)) + "\n" + buf +
                 "shortest found:" + list(lf) + "\n" + "shortest truth:" + list(lt) + "\n";
    return cmp;
}

bool same_lattice(const Cell& found, Centring found_centring, const Cell& truth,
                  Centring truth_centring, double rel_tol) {
    return compare_lattices(found, found_centring, truth, truth_centring, rel_tol).same;
}

bool same_lattice_q(const PowderConstants& found, Centring found_centring, const Cell& truth,
                    Centring truth_centring, double rel_tol) {
    // The conversion runs before compare_lattices is entered, so an exception from it would not be
    // turned into a reported mismatch.
    return same_lattice(cell_from_powder_constants(found), found_centring, truth, truth_centring,
                        rel_tol);
}

}  // namespace halvorin::testsupport
