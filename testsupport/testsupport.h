// Ground truth for the tests of the indexing programs: powder patterns generated
// from a known cell, and a comparison of lattices that does not depend on the
// setting a program chose. Nothing here uses lib/, so a fault there cannot hide
// itself by agreeing with its own output.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace halvorin::testsupport {

// Direct cell: edges in angstrom, angles in degrees.
struct Cell {
    double a = 1.0, b = 1.0, c = 1.0;
    double alpha = 90.0, beta = 90.0, gamma = 90.0;
};

// R is the obverse rhombohedral centring of a hexagonal-setting cell: -h+k+l = 3n.
enum class Centring { P, A, B, C, I, F, R };

using Metric = std::array<std::array<double, 3>, 3>;
// Powder constants Q(A)..Q(F): Q(hkl) = 1e4/d^2 = h^2 QA + k^2 QB + l^2 QC + kl QD + hl QE + hk QF.
using PowderConstants = std::array<double, 6>;

// ---- cell geometry -------------------------------------------------------------------------
// All of these throw std::invalid_argument for a cell that spans no volume.
Metric metric_tensor(const Cell& cell);               // G_ij = a_i . a_j
Cell cell_from_metric(const Metric& g);
double volume(const Cell& cell);                       // A^3
PowderConstants powder_constants_from_cell(const Cell& cell);
Cell cell_from_powder_constants(const PowderConstants& q);
double q_hkl(const PowderConstants& q, int h, int k, int l);
bool allowed(Centring centring, int h, int k, int l);  // lattice-centring absences only
int lattice_points(Centring centring);                 // 1, 2, 4 or 3 points per cell
char centring_letter(Centring centring);
Centring centring_from_letter(char letter);            // throws for anything but PABCIFR

// ---- powder patterns -----------------------------------------------------------------------
enum class Noise { None, Uniform, Gaussian };
enum class Rounding { None, TwoTheta, D };

struct PatternOptions {
    int n_lines = 25;                 // distinct lines, lowest Q first
    double wavelength = 1.540598;     // Cu K-alpha1, angstrom
    double zero_shift = 0.0;          // added to every 2-theta (degrees)
    Noise noise = Noise::None;
    double noise_amplitude = 0.0;     // half-width (Uniform) or sigma (Gaussian), degrees 2-theta
    std::uint64_t seed = 1;
    Rounding rounding = Rounding::None;
    int decimals = 2;                 // of 2-theta or d, as chosen by `rounding`
};

struct PatternLine {
    int h = 0, k = 0, l = 0;  // one representative index triple
    int multiplicity = 0;     // index triples (both signs) sharing this Q
    double q = 0.0;           // 1e4/d^2
    double d = 0.0;           // angstrom
    double two_theta = 0.0;   // degrees
    double theta = 0.0;       // degrees
};

// The lowest options.n_lines distinct lines of the lattice, sorted by 2-theta, after zero shift,
// noise and rounding. Fewer lines come back only when 2-theta would pass 180 degrees.
// Positions are exact until a shift, noise or rounding is asked for; Q, d and theta always
// follow from the final 2-theta (or the rounded d).
std::vector<PatternLine> generate_lines(const Cell& cell, Centring centring,
                                        const PatternOptions& options = {});

// Lines whose 2-theta lies within `resolution` degrees of the first line of their group become
// one measured line at the multiplicity-weighted mean position (wavelength needed to recompute Q).
std::vector<PatternLine> merge_unresolved(const std::vector<PatternLine>& lines, double resolution,
                                          double wavelength = 1.540598);

std::vector<double> two_theta_values(const std::vector<PatternLine>& lines);
std::vector<double> d_values(const std::vector<PatternLine>& lines);
std::vector<double> q_values(const std::vector<PatternLine>& lines);

// ---- lattice comparison --------------------------------------------------------------------
Cell primitive_cell(const Cell& cell, Centring centring);
// Niggli-reduced cell of the primitive lattice (all angles acute or all obtuse, a <= b <= c).
Cell reduce(const Cell& cell, Centring centring = Centring::P);

// Lengths of the `count` shortest lattice vectors (one of each +/- pair), ascending.
std::vector<double> shortest_vector_lengths(const Cell& cell, Centring centring, int count = 12);

struct LatticeComparison {
    bool same = false;
    bool volume_match = false;   // primitive volumes within rel_tol
    bool lengths_match = false;  // 12 shortest vector lengths each within rel_tol
    bool basis_match = false;    // found lattice holds a basis with the truth's reduced metric
    std::string report;          // both cells, reduced, and what failed
};

// Two cells describe the same lattice when their primitive volumes agree, their shortest lattice
// vectors have the same lengths (a setting-free test, immune to the 90-degree ambiguities of the
// reduced cell) and the found lattice holds a basis whose edges and angles match the truth's
// reduced cell within rel_tol and angle_tol_deg.
LatticeComparison compare_lattices(const Cell& found, Centring found_centring, const Cell& truth,
                                   Centring truth_centring, double rel_tol = 0.003,
                                   double angle_tol_deg = 0.3);
bool same_lattice(const Cell& found, Centring found_centring, const Cell& truth,
                  Centring truth_centring, double rel_tol = 0.003);
bool same_lattice_q(const PowderConstants& found, Centring found_centring, const Cell& truth,
                    Centring truth_centring, double rel_tol = 0.003);

std::string describe(const Cell& cell);
std::string describe(const Cell& cell, Centring centring);

}  // namespace halvorin::testsupport
