// VOSKARN program state: the summary record, the result block, the analysis work block and
// the units, one struct per block, gathered in VoskarnState.  Routines take the state by
// reference, so a test can run any routine on a fresh state.
//
// Conventions:
// - REAL fields are float, integers int32_t.
// - A 3x3 matrix is Mat3, M[i][j] = row i, column j (0-based); a row of a transformation is
//   one new axis in terms of the old axes, so a new metric tensor is T·G·Tᵀ.
// - The matrix table keeps the numbering of the listing: MATTAB[0] is unused.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "lib/cell/crystal_system.h"
#include "lib/runtime/unit.h"

namespace halvorin::voskarn {

using Mat3 = std::array<std::array<float, 3>, 3>;
using Vec3 = std::array<float, 3>;
using Cell6 = std::array<float, 6>;
// a b c alpha beta gamma, volume, and (from CELLTRAN) a* b* c*.
using Cell10 = std::array<float, 10>;

inline constexpr int32_t kRows = 37;     // rows of the row table
inline constexpr int32_t kAxisRows = 15; // rows of the axis table
inline constexpr int32_t kAxisKept = 9;  // axes kept after the search
inline constexpr int32_t kMatrices = 16; // matrix-table entries this program uses

// ---------------------------------------------------------------- SUMREC
// One summary line as read, and the count of solutions read.
struct SumRec {
  int32_t NSOL = 0;
  int32_t I20 = 0;
  std::string MERITTXT = std::string(8, ' ');
  float VOLIN = 0.0f;
  float VOLRATIO = 0.0f;
  char BL = ' ';
  std::string INDXPROG = std::string(12, ' ');
  std::string RUNDATE = std::string(7, ' ');
  std::string RUNTIME = std::string(8, ' ');
  std::string PEDIG = std::string(7, ' ');
  Cell6 DCELL{};
  Cell6 QCELL{};
  std::string DESCR = std::string(80, ' ');
};

// ---------------------------------------------------------------- LPRES
// The reduced and conventional cells of the solution in hand.
struct LpRes {
  Cell6 RCELL{};
  float RVOL = 0.0f;
  char RLAT = 'P';
  Cell6 CCELL{};
  float CVOL = 0.0f;
  char CSYS = ' ';
  char CLAT = ' ';
  CrystalSystem system = CrystalSystem::triclinic;  // of the conventional cell
  std::string SYSCODE = "    ";
  bool SUMMODE = false;
};

// ---------------------------------------------------------------- LPWORK
struct LpWork {
  Cell10 CELLIN{};
  Cell10 CELLW{};
  float DTOR = 0.0f;
  float CRIT = 2.5f;
  float METR = 0.01f;
  int32_t PRINTF = 0, SUBF = 0, SUPERF = 0, MOREF = 0, OUTDONE = 0, CRITOUT = 0, CELLOK = 0, NOSCREEN = 0;
  int32_t DETFIRST = 15, DETLAST = 16, DETCUR = 16, DETCOUNT = 1, IDET = 1;
  std::string TITLE = std::string(75, ' ');
  int32_t LATNR = 1;
  int32_t CELLNO = 0;
  // Letters shown for the input cell and for the conventional cell of the last classification.
  char input_letter = 'P';
  char conv_letter = 'P';

  std::array<Mat3, kMatrices + 1> MATTAB{};
  std::array<Mat3, 9> MATSAVE{};  // entries 1-8 as every analysis starts from them

  Mat3 T{};
  Mat3 TRED{};
  Mat3 TINV{};
  Mat3 G{};
  Mat3 G0{};
  Cell10 CELLRED{};
  Mat3 X{};      // columns: Cartesian a, b, c of the reduced cell
  Mat3 RECIP{};  // (Xᵀ)⁻¹: columns a*, b*, c*

  // Row table: per row the Cartesian vector, its squares and products, its length.
  struct Row {
    Vec3 V{};
    float xx = 0, yy = 0, zz = 0, xy = 0, xz = 0, yz = 0;
    float length = 0.0f;
  };
  std::array<Row, kRows> ROWTAB{};
  std::array<int32_t, kRows> PERM{};  // row numbers (0-based) in order of length

  // Axis table, 13 columns (1-based as listed): 1-3 [u v w], 4-6 (h k l), 7 delta, 8 length,
  // 9 index product, 10-12 direction cosines, 13 perpendicular count.
  std::array<std::array<float, 14>, kAxisRows + 1> AXTAB{};
  int32_t NFOUND = 0;
  int32_t NFOUND0 = 0;
  float MAXDELTA = 0.0f;
  std::array<std::array<float, kAxisRows + 1>, kAxisRows + 1> ANGTAB{};
  float AMIN = 0.0f;
  float AMAX = 0.0f;

  // The classification's own work matrix and the text it reports.
  Mat3 MCONV{};
  std::string SYSNAME = std::string(12, ' ');
  std::string VERDICT = std::string(10, ' ');
  bool classified = false;  // some classification of this solution succeeded
};

inline const std::string kVersion = " 20/10/89.";
inline constexpr std::string_view kLatticeLetters = "PIRFABCX";

// ---------------------------------------------------------------- LPUNITS
// 6 = screen, 7 = symmetry listing.
struct LpUnits {
  Unit* screen = nullptr;
  Unit* listing = nullptr;
};

struct VoskarnState {
  std::string DSET;  // dataset name, as given
  SumRec sumrec;
  LpRes lpres;
  LpWork lpwork;
  LpUnits units;
  float RVOL1 = 0.0f;
  bool have_rvol1 = false;
  int32_t refused = 0;  // solutions that could not be analysed
};

// A solution that cannot be analysed: its analysis ends here, the run goes on.  `message` is
// the analysis's own text, `reason` says in the run's report why the solution was refused.
struct SolutionRefused {
  std::string message;
  std::string reason = kNoLattice;
  static constexpr const char* kNoLattice = "its cell forms no lattice";
};

}  // namespace halvorin::voskarn
