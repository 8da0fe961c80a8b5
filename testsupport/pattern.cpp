// Powder line positions generated from a known cell: the pattern a perfect (or a deliberately
// spoiled) measurement of that lattice would give.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <tuple>

#include "testsupport/testsupport.h"
#include "testsupport/testsupport_internal.h"

namespace halvorin::testsupport {

namespace {

constexpr double kDeg = 180.0 / std::numbers::pi;
constexpr double kSameQ = 1e-7;  // relative: reflections this close are one line

struct Reflection {
    int h, k, l;
    double q;
};

// splitmix64: a fixed, portable sequence, unlike the standard distributions whose algorithms
// are left to the library.
class Sequence {
public:
    explicit Sequence(std::uint64_t seed) : state_(seed) {}
    double uniform() {  // [0, 1)
        return static_cast<double>(next() >> 11) * 0x1.0p-53;
    }
    // Box-Muller (G. E. P. Box and M. E. Muller (1958), Ann. Math. Statist. 29, 610-611);
    // 1 - u keeps the logarithm away from zero.
    double gaussian() {
        const double u1 = 1.0 - uniform();
        const double u2 = uniform();
        return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * std::numbers::pi * u2);
    }

private:
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    std::uint64_t state_;
};

double round_to(double x, int decimals) {
    const double scale = std::pow(10.0, decimals);
    return std::round(x * scale) / scale;  // std::round: half away from zero
}

// Fills Q, d and theta from 2-theta; false when 2-theta leaves (0, 180).
bool from_two_theta(PatternLine& line, double two_theta, double wavelength) {
    if (!(two_theta > 0.0) || !(two_theta < 180.0)) return false;
    const double s = std::sin(two_theta / 2.0 / kDeg);
    line.two_theta = two_theta;
    line.theta = two_theta / 2.0;
    line.d = wavelength / (2.0 * s);
    line.q = 1e4 / (line.d * line.d);
    return true;
}

bool from_d(PatternLine& line, double d, double wavelength) {
    if (!(d > 0.0)) return false;
    const double s = wavelength / (2.0 * d);
    if (!(s < 1.0)) return false;
    line.d = d;
    line.q = 1e4 / (d * d);
    line.theta = std::asin(s) * kDeg;
    line.two_theta = 2.0 * line.theta;
    return true;
}

// All reflections with Q <= q_max. An index can be no larger than the edge times the
// reciprocal-vector length: |h| = |a . d*| <= a |d*| = a sqrt(Q)/100.
std::vector<Reflection> enumerate(const Cell& cell, Centring centring, double q_max) {
    const PowderConstants qc = powder_constants_from_cell(cell);
    const double s = std::sqrt(q_max) / 100.0;
    // A bound this large means a needle-like cell or absurd options; refuse rather than loop.
    if (!(std::max({cell.a, cell.b, cell.c}) * s < 400.0)) {
        throw std::invalid_argument("testsupport: index range too large for " + describe(cell));
    }
    const int hmax = static_cast<int>(std::ceil(cell.a * s));
    const int kmax = static_cast<int>(std::ceil(cell.b * s));
    const int lmax = static_cast<int>(std::ceil(cell.c * s));
    std::vector<Reflection> out;
    for (int h = -hmax; h <= hmax; ++h) {
        for (int k = -kmax; k <= kmax; ++k) {
            for (int l = -lmax; l <= lmax; ++l) {
                if (h == 0 && k == 0 && l == 0) continue;
                if (!allowed(centring, h, k, l)) continue;
                const double q = q_hkl(qc, h, k, l);
                if (q <= q_max) out.push_back({h, k, l, q});
            }
        }
    }
    std::sort(out.begin(), out.end(), [](const Reflection& x, const Reflection& y) {
        return std::tie(x.q, x.h, x.k, x.l) < std::tie(y.q, y.h, y.k, y.l);
    });
    return out;
}

std::vector<PatternLine> group(const std::vector<Reflection>& refl) {
    std::vector<PatternLine> lines;
    std::size_t i = 0;
    while (i < refl.size()) {
        const double q0 = refl[i].q;
        PatternLine line;
        line.q = q0;
        // Of the equivalent triples, show the one with fewest negative indices, then the
        // lexically largest: 111, 200, 220 in cubic, 012 and 110 in a hexagonal R setting.
        auto rank = [](const Reflection& r) {
            const int negatives = (r.h < 0) + (r.k < 0) + (r.l < 0);
            return std::tuple<int, int, int, int>{-negatives, r.h, r.k, r.l};
        };
        std::size_t best = i;
        std::size_t j = i;
        while (j < refl.size() && refl[j].q - q0 <= kSameQ * q0) {
            if (rank(refl[j]) > rank(refl[best])) best = j;
            ++j;
        }
        line.h = refl[best].h;
        line.k = refl[best].k;
        line.l = refl[best].l;
        line.multiplicity = static_cast<int>(j - i);
        lines.push_back(line);
        i = j;
    }
    return lines;
}

}  // namespace

std::vector<PatternLine> generate_lines(const Cell& cell, Centring centring,
                                        const PatternOptions& options) {
    if (options.n_lines < 1) throw std::invalid_argument("testsupport: n_lines must be >= 1");
    if (!(options.wavelength > 0.0)) throw std::invalid_argument("testsupport: wavelength <= 0");
    if (options.decimals < 0 || options.decimals > 12) {
        throw std::invalid_argument("testsupport: decimals out of 0..12");
    }
    const double v = volume(cell);
    // Beyond this Q the line would lie past 2-theta = 180 degrees.
    const double q_limit = 4e4 / (options.wavelength * options.wavelength);

    // Start where about twice the wanted number of reciprocal points fall inside the sphere,
    // then widen until the n-th line is inside.
    const double points = 2.0 * options.n_lines * lattice_points(centring);
    const double radius = std::cbrt(3.0 * points / (4.0 * std::numbers::pi * v));
    double q_max = std::min(1e4 * radius * radius, q_limit);
    std::vector<PatternLine> lines;
    for (;;) {
        lines = group(enumerate(cell, centring, q_max));
        if (static_cast<int>(lines.size()) > options.n_lines || q_max >= q_limit) break;
        q_max = std::min(2.0 * q_max, q_limit);
    }
    // One line more than needed was asked for, so that a line sitting on the q_max edge cannot
    // have lost a partner just above it.
    if (static_cast<int>(lines.size()) > options.n_lines) lines.resize(options.n_lines);

    Sequence random(options.seed);
    std::vector<PatternLine> out;
    const bool moved = options.zero_shift != 0.0 || options.noise != Noise::None ||
                       options.rounding == Rounding::TwoTheta;
    for (PatternLine line : lines) {
        const double q = line.q;
        if (!from_d(line, 100.0 / std::sqrt(q), options.wavelength)) continue;
        line.q = q;  // keep Q as calculated, not as recomputed through d
        bool ok = true;
        if (moved) {
            double tth = line.two_theta + options.zero_shift;
            if (options.noise == Noise::Uniform) {
                tth += options.noise_amplitude * (2.0 * random.uniform() - 1.0);
            } else if (options.noise == Noise::Gaussian) {
                tth += options.noise_amplitude * random.gaussian();
            }
            if (options.rounding == Rounding::TwoTheta) tth = round_to(tth, options.decimals);
            ok = from_two_theta(line, tth, options.wavelength);
        }
        if (ok && options.rounding == Rounding::D) {
            ok = from_d(line, round_to(line.d, options.decimals), options.wavelength);
        }
        if (ok) out.push_back(line);
    }
    std::stable_sort(out.begin(), out.end(), [](const PatternLine& x, const PatternLine& y) {
        return x.two_theta < y.two_theta;
    });
    return out;
}

std::vector<PatternLine> merge_unresolved(const std::vector<PatternLine>& lines, double resolution,
                                          double wavelength) {
    if (!(wavelength > 0.0)) throw std::invalid_argument("testsupport: wavelength <= 0");
    std::vector<PatternLine> sorted = lines;
    std::stable_sort(sorted.begin(), sorted.end(), [](const PatternLine& x, const PatternLine& y) {
        return x.two_theta < y.two_theta;
    });
    std::vector<PatternLine> out;
    std::size_t i = 0;
    while (i < sorted.size()) {
        PatternLine merged = sorted[i];
        double weight = 0.0, sum = 0.0;
        int strongest = -1;
        std::size_t j = i;
        while (j < sorted.size() && sorted[j].two_theta - sorted[i].two_theta < resolution) {
            const double w = sorted[j].multiplicity > 0 ? sorted[j].multiplicity : 1;
            weight += w;
            sum += w * sorted[j].two_theta;
            if (sorted[j].multiplicity > strongest) {
                strongest = sorted[j].multiplicity;
                merged.h = sorted[j].h;
                merged.k = sorted[j].k;
                merged.l = sorted[j].l;
            }
            ++j;
        }
        if (j == i) ++j;  // a resolution <= 0 still moves on, one line per group
        if (j - i > 1) {
            int total = 0;
            for (std::size_t n = i; n < j; ++n) total += sorted[n].multiplicity;
            merged.multiplicity = total;
            from_two_theta(merged, sum / weight, wavelength);
        }
        out.push_back(merged);
        i = j;
    }
    return out;
}

std::vector<double> two_theta_values(const std::vector<PatternLine>& lines) {
    std::vector<double> v;
    for (const PatternLine& l : lines) v.push_back(l.two_theta);
    return v;
}

std::vector<double> d_values(const std::vector<PatternLine>& lines) {
    std::vector<double> v;
    for (const PatternLine& l : lines) v.push_back(l.d);
    return v;
}

std::vector<double> q_values(const std::vector<PatternLine>& lines) {
    std::vector<double> v;
    for (const PatternLine& l : lines) v.push_back(l.q);
    return v;
}

}  // namespace halvorin::testsupport
