/*
 * Turns the count of twofold axes into a crystal system, a centring letter and a conventional
 * cell, and reports them. LPCLASS leads: assign_system writes the new axes as integer rows of
 * w.MCONV, their determinant gives the centring, and centre_on_c may reorder them. The rows are
 * then multiplied into w.T, which carries the metric w.G0 over to the conventional cell. The steps
 * share LpWork, so the axis, angle and row tables must be filled before the call. When the axes do
 * not fit, LPCLASS returns false with w.T and w.CELLW untouched.
 */
#include "symmetry/lpclass.h"

#include <algorithm>
#include <cmath>

#include "lib/cell/crystal_system.h"
#include "lib/runtime/format.h"
#include "lib/runtime/numeric.h"
#include "symmetry/cellarith.h"
#include "symmetry/lpanal.h"
#include "symmetry/voskarn_io.h"

namespace halvorin::voskarn {

namespace {

struct SystemName {
  CrystalSystem system;
  const char* name;  // SYSNAME, blank-padded to 12
  const char* code;  // 4-character code of the result block
  // Rhombohedral and hexagonal share the letter H, so code that must tell them apart has to use
  // system.
  char letter;       // CSYS
};

constexpr SystemName kTriclinic{CrystalSystem::triclinic, "Triclinic", "Tric", 'A'};
constexpr SystemName kMonoclinic{CrystalSystem::monoclinic, "Monoclinic", "Mon ", 'M'};
constexpr SystemName kOrthorhombic{CrystalSystem::orthorhombic, "Orthorhombic", "Orth", 'O'};
constexpr SystemName kRhombohedral{CrystalSystem::rhombohedral, "Rhomb.(obv.)", "Rhom", 'H'};
constexpr SystemName kTetragonal{CrystalSystem::tetragonal, "Tetragonal", "Tet ", 'T'};
constexpr SystemName kHexagonal{CrystalSystem::hexagonal, "Hexagonal", "Hex ", 'H'};
constexpr SystemName kCubic{CrystalSystem::cubic, "Cubic", "Cub ", 'C'};

// Axes count from 1, as in the loops below, so AXTAB row 0 is not read here.
float column(const LpWork& w, int32_t axis, int col) {
  return w.AXTAB[static_cast<size_t>(axis)][static_cast<size_t>(col)];
}
Vec3 direct_row(const LpWork& w, int32_t axis) {
  return {column(w, axis, 1), column(w, axis, 2), column(w, axis, 3)};
}
// Must be a unit vector: products of two directions are compared directly with cosines.
Vec3 direction(const LpWork& w, int32_t axis) {
  return {column(w, axis, 10), column(w, axis, 11), column(w, axis, 12)};
}
float dot(const Vec3& p, const Vec3& q) { return p[0] * q[0] + p[1] * q[1] + p[2] * q[2]; }
Vec3 negated(const Vec3& v) { return {-v[0], -v[1], -v[2]}; }
Vec3 cross(const Vec3& p, const Vec3& q) {
  return {p[1] * q[2] - p[2] * q[1], p[2] * q[0] - p[0] * q[2], p[0] * q[1] - p[1] * q[0]};
}
// The table holds the perpendicular count as a float; rounding makes it fit for exact comparison.
int32_t count_of(const LpWork& w, int32_t axis) { return round_clamped(column(w, axis, 13), 0, 99); }

// Monoclinic: b' the twofold axis, a' and c' the two shortest rows perpendicular to it.
bool assign_monoclinic(LpWork& w, int32_t NAX) {
  // Takes the last of the NAX axes, so with two axes the first plays no part in the cell.
  const Vec3 b = direct_row(w, NAX);
  const Vec3 bdir = direction(w, NAX);
  // A row perpendicular to b' within CRIT has a cosine to it of at most sin(CRIT); for 2.5 degrees
  // that is about 0.0436.
  const float limit = std::sin(w.CRIT * w.DTOR);
  float shortest = 999.0f, second = 999.0f;
  int32_t ia = -1, ic = -1;
  for (int32_t k = 0; k < kRows; ++k) {
    const LpWork::Row& r = w.ROWTAB[static_cast<size_t>(k)];
    // Also guards the division on the next line.
    if (r.length <= 0.0f) continue;
    if (std::fabs(dot(r.V, bdir) / r.length) > limit) continue;
    // A new shortest row pushes the old one into second place. Lengths 5, 4, 6, 5 end with a' the
    // 4 and c' the last 5, since an equal length replaces the second but not the first. Rows
    // longer than 999 are not taken.
    if (r.length < shortest) {
      ic = ia;
      second = shortest;
      ia = k;
      shortest = r.length;
    } else if (r.length <= second) {
      ic = k;
      second = r.length;
    }
  }
  // Fewer than two perpendicular rows in the table give no cell.
  if (ia < 0 || ic < 0) return false;
  // ROWTAB and ROWIDX share the index k: the first gives Cartesian vector and length, the second
  // the integer indices that MCONV needs.
  auto row = [](int32_t k) {
    const auto& r = ROWIDX[static_cast<size_t>(k)];
    return Vec3{static_cast<float>(r[0]), static_cast<float>(r[1]), static_cast<float>(r[2])};
  };
  Vec3 a = row(ia), c = row(ic);
  // Makes the angle between a' and c' 90 degrees or more.
  if (dot(w.ROWTAB[static_cast<size_t>(ia)].V, w.ROWTAB[static_cast<size_t>(ic)].V) >= 0.0f) c = negated(c);
  w.MCONV = Mat3{a, b, c};
  // Reversing b' turns a left-handed set right-handed and leaves the angle between a' and c' as it
  // was. A zero determinant stays zero and is refused in LPCLASS.
  if (DET3(w.MCONV) <= 0.0f) w.MCONV[1] = negated(b);
  return true;
}

// Rhombohedral: a' and b' two of the axes at 120 degrees, c' along their cross product,
// scaled to determinant 3 in the obverse setting.
bool assign_rhombohedral(LpWork& w) {
  Vec3 a = direct_row(w, 1), b = direct_row(w, 3);
  // Two directions 60 degrees apart (product 0.5) become 120 degrees apart (product -0.5).
  if (dot(direction(w, 1), direction(w, 3)) >= 0.0f) b = negated(b);
  const Vec3 n = cross(MATVEC(w.X, a), MATVEC(w.X, b));
  Vec3 c{};
  // Brings the Cartesian normal back to row indices, which needs w.X and w.RECIP to describe the
  // same cell.
  for (int j = 0; j < 3; ++j) c[j] = w.RECIP[0][j] * n[0] + w.RECIP[1][j] * n[1] + w.RECIP[2][j] * n[2];
  w.MCONV = Mat3{a, b, c};
  const float d = DET3(w.MCONV);
  if (d == 0.0f) return false;
  // The determinant is linear in the third row, so the factor 3/d makes it 3 and a negative d also
  // turns c' round. With a' = (1,-1,0), b' = (0,1,-1) and c = (2,2,2), d is 6 and c' becomes
  // (1,1,1).
  for (int j = 0; j < 3; ++j) w.MCONV[2][j] = std::round(3.0f * c[j] / d);
  // Obverse means that (2a'+b'+c')/3 is a lattice vector. For the rows (1,-1,0), (0,1,-1), (1,1,1)
  // the sum is (3,0,0), which leaves no remainder.
  if (ROWDOT(w.MCONV, {2, 1, 1}, 3) == 0) return true;
  // Reversing both a' and b' is a half turn about c': it changes reverse to obverse and keeps the
  // determinant and the 120 degrees.
  w.MCONV[0] = negated(w.MCONV[0]);
  w.MCONV[1] = negated(w.MCONV[1]);
  return ROWDOT(w.MCONV, {2, 1, 1}, 3) == 0;
}

// Orthorhombic, tetragonal and hexagonal: the axis perpendicular to all others is c'.
bool assign_uniaxial(LpWork& w, int32_t NAX, float ideal) {
  int32_t principal = 0;
  // With three mutually perpendicular axes the first one already qualifies; there the result
  // serves only as a test, because the rows are taken in table order.
  for (int32_t i = 1; i <= NAX; ++i)
    if (count_of(w, i) == NAX - 1) {
      principal = i;
      break;
    }
  if (principal == 0) return false;
  int32_t ia = 0, ib = 0, ic = 0;
  for (int32_t i = 1; i <= NAX; ++i) {
    // In these systems an axis in the plane is perpendicular to c' and to one other axis of the
    // plane, so fewer than two rules the setting out.
    if (count_of(w, i) < 2) return false;
    // The first two axes other than c' become a' and b', so the order of the table decides which
    // pair meets the angle test at the end.
    if (NAX > 3 && i != principal) {
      if (ia == 0)
        ia = i;
      else if (ib == 0)
        ib = i;
    }
  }
  if (NAX > 3) {
    ic = principal;
  } else {
    ia = 1, ib = 2, ic = 3;
  }
  Vec3 b = direct_row(w, ib);
  float p = dot(direction(w, ia), direction(w, ib));
  // Reversing b' makes the angle obtuse, so a hexagonal pair at 60 degrees is tested as 120.
  if (p >= 0.0f) {
    b = negated(b);
    p = -p;
  }
  // Handedness is not looked at here; centring_from_determinant reverses the third row if needed.
  w.MCONV = Mat3{direct_row(w, ia), b, direct_row(w, ic)};
  // The cosine falls as the angle grows, so the larger angle gives the lower bound. With CRIT 2.5
  // the range is about -0.537 to -0.462 for 120 degrees.
  return p >= std::cos((ideal + w.CRIT) * w.DTOR) && p <= std::cos((ideal - w.CRIT) * w.DTOR);
}

// Cubic: the three axes perpendicular to four others are the cube axes.
bool assign_cubic(LpWork& w, int32_t NAX) {
  // A cube axis is perpendicular to the two other cube axes and to two face diagonals, a face
  // diagonal to only two axes. Counting goes on past three without storing, so a fourth match
  // makes the result false and writes nothing outside MCONV.
  int32_t found = 0;
  for (int32_t i = 1; i <= NAX; ++i) {
    if (count_of(w, i) != 4) continue;
    if (found < 3) w.MCONV[static_cast<size_t>(found)] = direct_row(w, i);
    ++found;
  }
  return found == 3;
}

// The inverse is printed with its columns as lines: axes transform by the rows of T, coordinates
// by the transposed inverse.
std::vector<std::string> classification_records(const LpWork& w, float MAXDELTA) {
  static const Layout k1("('  (A'')   (',3F5.2,') (A)   (X'')   (',3F5.2,') (X)   ',A)");
  static const Layout k2("('  (B'') = (',3F5.2,') (B).  (Y'') = (',3F5.2,') (Y).  ',A)");
  static const Layout k3("('  (C'')   (',3F5.2,') (C)   (Z'')   (',3F5.2,') (Z)   FOM: ',F5.3)");
  const Mat3& T = w.T;
  const Mat3& U = w.TINV;
  return {"",
          "",
          " === TRANSFORMATION MATRIX: INPUT (A,B,C) TO CONVENTIONAL CELL(A', B', C') === ",
          " " + std::string(77, '='),
          k1.line({T[0][0], T[0][1], T[0][2], U[0][0], U[1][0], U[2][0], w.VERDICT}),
          k2.line({T[1][0], T[1][1], T[1][2], U[0][1], U[1][1], U[2][1], w.SYSNAME}),
          k3.line({T[2][0], T[2][1], T[2][2], U[0][2], U[1][2], U[2][2], MAXDELTA}),
          ""};
}

}  // namespace

int32_t ROWDOT(const Mat3& M, const Vec3& v, int32_t N) {
  int32_t count = 0;
  for (int j = 0; j < 3; ++j) {
    const float s = v[0] * M[0][j] + v[1] * M[1][j] + v[2] * M[2][j];
    // Rounding removes float noise before the remainder is taken. Rows (1,1,0), (1,-1,0), (0,0,1)
    // with v = (1,1,0) and N = 2 give (2,0,0), so the count is 0; v = (0,1,1) gives (1,-1,1) and a
    // count of 3.
    count += round_clamped(std::fabs(s), 0, 1 << 30) % N;
  }
  return count;
}

void AXLIST(VoskarnState& st, int32_t N) {
  static const Layout kHead(
      "(' NR',5X,'D',7X,'N',5X,'DIRECT',6X,'RECIPROCAL',4X,'DOT  DELTA',9X,'ANGLE BETWEEN TWO ','DIRECT AXES ')");
  // A row has nine angle fields, enough for the nine axes of a cubic lattice, and only the first
  // record written is kept.
  static const Layout kRow("(1X,I2,2X,F7.3,3X,I2,1X,3I4,2X,3I4,4X,I2,4X,F5.3,3X,9(1X,F6.1))");
  const LpWork& w = st.lpwork;
  std::vector<std::string> out = {"",
                                  "",
                                  "",
                                  std::string(31, ' ') + "POSSIBLE 2-FOLD AXES",
                                  std::string(31, ' ') + std::string(20, '-'),
                                  std::string(29, ' ') + "ROWS" + std::string(16, ' ') + "PRODUCTS",
                                  kHead.line({}),
                                  " " + std::string(127, '-')};
  // The limits keep the indices within their four-character fields, sign included.
  auto whole = [](float x) { return round_clamped(x, -999, 999); };
  for (int32_t i = 1; i <= N; ++i) {
    const auto& r = w.AXTAB[static_cast<size_t>(i)];
    // Printed out of storage order: length (8), perpendicular count (13), direct row (1-3),
    // reciprocal row (4-6), their product (9), delta (7).
    std::vector<OutItem> items = {i,        r[8],           whole(r[13]), whole(r[1]), whole(r[2]),
                                  whole(r[3]), whole(r[4]), whole(r[5]),  whole(r[6]), whole(r[9]),
                                  r[7]};
    for (int32_t j = 1; j <= N; ++j) items.emplace_back(w.ANGTAB[static_cast<size_t>(j)][static_cast<size_t>(i)]);
    out.push_back(kRow.write(items).front());
  }
  to_both(st, out);
}

namespace {

// The crystal system a count of 2-fold axes points to, with the axes assigned to the
// conventional rows of w.MCONV; `fits` false when the axes do not make that system's setting.
SystemName assign_system(LpWork& w, int32_t NAX, float AMAX, float AMIN, bool& fits) {
  SystemName sys = kTriclinic;
  fits = false;
  // With no axes the rows stay the identity, so the reduced cell itself becomes the triclinic
  // cell.
  w.MCONV = identity();
  switch (NAX) {
    case 0:
      fits = true;
      break;
    case 1:
    case 2:
      sys = kMonoclinic;
      fits = assign_monoclinic(w, NAX);
      break;
    case 3:
      // Three axes occur in both systems and the angles decide: with CRIT 2.5, extremes within
      // 117.5 to 122.5 degrees mean rhombohedral.
      if (AMAX <= 120.0f + w.CRIT && AMIN >= 120.0f - w.CRIT) {
        sys = kRhombohedral;
        fits = assign_rhombohedral(w);
      } else {
        sys = kOrthorhombic;
        fits = assign_uniaxial(w, NAX, 90.0f);
      }
      break;
    // Five axes are c' and four in its plane, seven are c' and six, nine are three cube axes and
    // six face diagonals.
    case 5:
      sys = kTetragonal;
      fits = assign_uniaxial(w, NAX, 90.0f);
      break;
    case 7:
      sys = kHexagonal;
      fits = assign_uniaxial(w, NAX, 120.0f);
      break;
    case 9:
      sys = kCubic;
      fits = assign_cubic(w, NAX);
      break;
    default:
      // The loop hands only odd counts above 2; any other count fits no system.
      break;
  }
  return sys;
}

// The axes and the "not even pseudo" line, worded by how many deltas were deleted.
void report_no_fit(VoskarnState& st, int32_t NAX, int32_t NFOUND0) {
  const LpWork& w = st.lpwork;
  if (NAX != 0) AXLIST(st, NAX);
  const std::string tail = "=>  =>  NOT EVEN PSEUDO " + w.SYSNAME;
  // The difference from NFOUND0 picks the wording: 7 found and 5 left prints the line for two
  // deleted deltas.
  if (NAX == NFOUND0)
    to_both(st, {"", std::string(11, ' ') + "=>  " + tail, ""});
  else if (NAX == NFOUND0 - 1)
    to_both(st, {"  AFTER DELETING THE LAGERST DELTA:  " + tail, ""});
  else
    to_both(st, {"  AFTER DELETING THE TWO LAGERST DELTAS:  " + tail, ""});
}

// The lattice letter of the conventional rows from their determinant (made positive): 1 P,
// 3 R, 4 F, 2 the face or body the rows centre.
char centring_from_determinant(VoskarnState& st, float det) {
  LpWork& w = st.lpwork;
  char CLAT = 'P';
  if (det < 0.0f) {
    // Reversing one row changes the sign of the determinant and makes the axes right-handed.
    w.MCONV[2] = negated(w.MCONV[2]);
    det = -det;
  }
  w.IDET = round_clamped(det, 0, 1 << 30);
  switch (w.IDET) {
    case 1:
      break;
    case 3:
      CLAT = 'R';
      break;
    case 4:
      CLAT = 'F';
      break;
    case 2: {
      static constexpr struct {
        char letter;
        Vec3 v;
      } kCentrings[] = {{'A', {0, 1, 1}}, {'B', {1, 0, 1}}, {'C', {1, 1, 0}}, {'I', {1, 1, 1}}};
      CLAT = ' ';
      // The letters are tried in the order A, B, C, I, and the first whose half vector is a
      // lattice vector wins.
      for (const auto& c : kCentrings)
        if (ROWDOT(w.MCONV, c.v, 2) == 0) {
          CLAT = c.letter;
          break;
        }
      // The listing gets its message before the throw, which ends the classification.
      if (CLAT == ' ') {
        to_listing(st, {"", "", " THERE IS SOMETHING WRONG IN TYPE ANALYSIS"});
        throw SolutionRefused{"STOPPED: \"WRONG DETERMINANT!\"",
                              "THERE IS SOMETHING WRONG IN TYPE ANALYSIS (WRONG DETERMINANT!)"};
      }
      break;
    }
    default:
      break;
  }
  return CLAT;
}

// Standard settings: an A or B centring is moved onto C by reordering the rows.
char centre_on_c(Mat3& M, int32_t NAX, char CLAT) {
  // Swapping a' and c' moves (0,1/2,1/2) to (1/2,1/2,0) and keeps b' as the twofold axis;
  // reversing b' restores the handedness lost by the swap.
  if (NAX < 3 && CLAT == 'A') {
    std::swap(M[0], M[2]);
    M[1] = negated(M[1]);
    return 'C';
  }
  if (NAX == 3 && CLAT == 'A') {
    // A cyclic exchange keeps the handedness, so no sign changes.
    M = Mat3{M[1], M[2], M[0]};
    return 'C';
  }
  if (NAX == 3 && CLAT == 'B') {
    // Exchanging b' and c' moves (1/2,0,1/2) to (1/2,1/2,0); the reversed a' keeps the determinant
    // positive.
    M = Mat3{negated(M[0]), M[2], M[1]};
    return 'C';
  }
  return CLAT;
}

// The input, reduced and conventional cells side by side, and the cells kept for the
// running summary.
void list_cells(VoskarnState& st, const SystemName& sys, char CLAT, const Cell10& conv) {
  const LpWork& w = st.lpwork;
  static const Layout kHeader(
      "(13X,'LAT0',1X,'LATT',3X,'A',7X,'B',7X,'C',7X,'ALFA',4X,'BET',5X,'GAM',7X,'VOL')");
  static const Layout kInput("('  INPUT CELL   ',5X,A1,3(1X,F7.3),3(2X,F6.2),1X,F9.2)");
  static const Layout kReduced("(1X,' REDUC CELL   ',5X,A1,3(1X,F7.3),3(2X,F6.2),1X,F9.2)");
  static const Layout kConv("('  CONV. CELL   ',A1,4X,A1,3(1X,F7.3),3(2X,F6.2),1X,F9.2)");
  const Cell10& in = w.CELLIN;
  const Cell10& red = w.CELLRED;
  to_both(st, {"", kHeader.line({}), " " + std::string(79, '-'),
               kInput.line({w.input_letter, in[0], in[1], in[2], in[3], in[4], in[5], in[6]}),
               kReduced.line({'P', red[0], red[1], red[2], red[3], red[4], red[5], red[6]}),
               kConv.line({sys.letter, CLAT, conv[0], conv[1], conv[2], conv[3], conv[4], conv[5], conv[6]}),
               " " + std::string(79, '-')});
  // Element 6 of a cell is its volume, which the result block keeps apart from the six cell
  // constants.
  if (st.lpres.SUMMODE) {
    LpRes& r = st.lpres;
    std::copy_n(red.begin(), 6, r.RCELL.begin());
    r.RVOL = red[6];
    r.RLAT = 'P';
    std::copy_n(conv.begin(), 6, r.CCELL.begin());
    r.CVOL = conv[6];
    r.CSYS = sys.letter;
    r.CLAT = CLAT;
    r.system = sys.system;
  }
}

}  // namespace

bool LPCLASS(VoskarnState& st, int32_t NAX, int32_t NFOUND0, float AMAX, float AMIN, float& MAXDELTA) {
  LpWork& w = st.lpwork;
  w.conv_letter = 'P';
  MAXDELTA = 0.0f;
  for (int32_t i = 1; i <= NAX; ++i) MAXDELTA = std::max(MAXDELTA, column(w, i, 7));

  bool fits = false;
  const SystemName sys = assign_system(w, NAX, AMAX, AMIN, fits);
  w.SYSNAME = sys.name;
  w.SYSNAME.resize(12, ' ');
  st.lpres.SYSCODE = sys.code;

  const float det = DET3(w.MCONV);
  // Rows that span no cell (too few perpendicular rows in the table) fit no system.
  if (fits && std::fabs(det) < 0.5f) fits = false;
  if (!fits) {
    report_no_fit(st, NAX, NFOUND0);
    return false;
  }

  // MCONV is passed by reference, so the reordering works on rows whose sign
  // centring_from_determinant has already corrected.
  const char CLAT = centre_on_c(w.MCONV, NAX, centring_from_determinant(st, det));
  w.conv_letter = CLAT;

  if (NAX != 0) AXLIST(st, NAX);

  // The older transformation stands on the right because it acts first. This happens only after a
  // fit, so a failed attempt leaves w.T ready for another call.
  w.T = matmul(w.MCONV, w.T);
  float tdet = 0.0f;
  INV3(w.T, w.TINV, tdet);
  // A delta equal to METR still counts as metrical, and so does a cell without axes, whose
  // MAXDELTA is 0.
  w.VERDICT = MAXDELTA > w.METR ? "PSEUDO    " : "METRICALLY";
  to_both(st, classification_records(w, MAXDELTA));

  // Works on a copy, so w.G0 stays as it was. The cell follows from that metric in a single step
  // through the combined w.T.
  Mat3 G = w.G0;
  MATPROD(G, w.T);
  Cell10 conv{};
  METCELL(conv, G, w.DTOR);
  conv[6] = CELLVOL(unit_cell_of(conv, w.DTOR));
  list_cells(st, sys, CLAT, conv);
  w.CELLW = conv;
  w.classified = true;
  if (w.VERDICT == "METRICALLY") to_both(st, {" " + std::string(79, '='), ""});
  // Pseudo symmetry returns true as well; w.VERDICT tells it from metrical.
  return true;
}

}  // namespace halvorin::voskarn
