// The six crystal-system searches: each fixes its system's constants, builds its internal
// index table (every index triple of its quadratic form up to the index sum 1000, with the
// duplicate marker and the lattice-centring mask), places the lines with given indices and
// runs the manager, once per arrangement of the given indices.
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "exhaustive/pbmain.h"
#include "exhaustive/pbsearch.h"
#include "lib/runtime/format.h"
#include "lib/runtime/stop.h"

namespace halvorin::pemb {

using halvorin::Layout;
using halvorin::OutItem;

namespace {

// Constants of one crystal system. The builder of the system, entry_terms and print_table share
// its layout, so terms must equal the number of values the builder appends per entry; a larger
// number would compare or print slots that append left at zero.
struct SystemTable {
  int32_t npar;
  // Not the same numbering as ISYS: row 3 holds 5, row 4 holds 3 and row 5 holds 4, so the two
  // cannot be exchanged.
  int32_t isysr;
  std::array<float, 3> ang;
  float fsym;
  // At most 15 characters: prepare_system pads or cuts it to 15, which the headings print as five
  // groups of three.
  const char* sysnam;
  int32_t terms;        // terms stored per entry
  int32_t per_row;      // entries per row of the printed table
  const char* heading;  // printed table heading
  Flag flag;
};

// By ISYS: 1 cubic, 2 tetragonal, 3 hexagonal, 4 orthorhombic, 5 monoclinic, 6 triclinic.
const SystemTable& system_table(int32_t isys) {
  // Row 0 is a filler so that ISYS indexes the array directly; a number outside 1..6 gets the
  // triclinic row, as the default branches of entry_terms and prepare_system do.
  static const SystemTable kSystems[7] = {
      {},
      {1, 1, {90, 90, 90}, 1.0f / 32.0f, "CUBIC", 3, 7, "(/,'SYSTEM  ',5A3,'INTERNAL INDEX TABLE',/)", kCubic},
      {2, 2, {90, 90, 90}, 1.0f / 16.0f, "TETRAGONAL", 3, 7, "(/,'SYSTEM  ',5A3,' INTERNAL INDEX TABLE ',/)",
       kTetragonal},
      {2, 5, {90, 90, 120}, 1.0f / 24.0f, "HEXAGONAL", 3, 7, "(/,'SYSTEM  ',5A3,'INTERNAL INDEX TABLE',/)",
       kHexagonal},
      {3, 3, {90, 90, 90}, 1.0f / 8.0f, "ORTHORHOMBIC", 3, 7, "(/,'SYSTEM  ',5A3,' INTERNAL INDEX TABLE ',/)",
       kOrthorhombic},
      {4, 4, {90, 90, 90}, 1.0f / 4.0f, "MONOCLINIC", 4, 6, "(/,'SYSTEM  ',5A3,' INTERNAL INDEX TABLE ',/)",
       kMonoclinic},
      {6, 6, {90, 90, 90}, 1.0f / 2.0f, "TRICLINIC", 6, 4, "(/,'SYSTEM  ',5A3,'. INTERNAL INDEX TABLE ',/)",
       kTriclinic},
  };
  return kSystems[isys >= 1 && isys <= 6 ? isys : 6];
}

// ------------------------------------------------------------------ the index table

class TableBuilder {
 public:
  // Building starts the one table in Search over again, so entry numbers taken from an earlier
  // system lose their meaning. TABLE_BUILD counts the builds.
  explicit TableBuilder(Search& S) : S_(S) {
    S_.NTAB = 0;
    ++S_.TABLE_BUILD;
  }
  bool full() const { return S_.NTAB >= kMaxTable; }
  // Must run before the entries of sum s are appended. They then lie from IFIRST(s) up to
  // IFIRST(s+1)-1, and a sum without entries has the same start as the next: in the cubic table
  // IFIRST(7) and IFIRST(8) are both 7. Once the table is full, later sums get its last position.
  void start_sum(int32_t s) { S_.IFIRST[s] = std::min(S_.NTAB + 1, kMaxTable); }
  // Appends an entry; false when the table is full.  The sums go on after that, so every
  // IFIRST(s) names a position inside the table.
  bool append(std::initializer_list<int32_t> terms, int32_t dup, int32_t cen) {
    if (full()) return false;
    const int32_t m = ++S_.NTAB;
    // Clears the slots beyond the terms of this system, which would otherwise keep values of the
    // table built before.
    S_.ITAB[m].fill(0);
    int32_t j = 1;
    for (int32_t t : terms) S_.ITAB[m][j++] = t;
    S_.IDUP[m] = dup;
    S_.ICEN[m] = cen;
    return true;
  }

 private:
  Search& S_;
};

// Takes each triple once with h <= k <= l, which the loop bounds 3h*h <= s and h*h + 2k*k <= s
// enforce. All triples of one sum share a line in a cubic lattice, so the marker is reset per sum:
// for s = 9, (0,0,3) gets 0 and (1,2,2) gets 2.
void build_cubic(Search& S) {
  TableBuilder b(S);
  for (int32_t s = 1; s <= kMaxIndexSum; ++s) {
    b.start_sum(s);
    int32_t marker = 0;
    for (int32_t h = 0; 3 * h * h <= s; ++h)
      for (int32_t k = h; h * h + 2 * k * k <= s; ++k) {
        // The added 0.5 keeps rounding from pushing the root of a perfect square below its
        // integer; the test that follows drops remainders that are no square. With s = 9, h = 1, k
        // = 2 the root of 4.5 truncates to 2 and fits.
        const auto l = static_cast<int32_t>(std::sqrt(static_cast<float>(s - h * h - k * k) + 0.5f));
        if (h * h + k * k + l * l != s) continue;
        // Mask 56 keeps only I, F and P (8 + 16 + 32), since centring a single face would not be
        // cubic.
        b.append({s, k * k, h * h}, marker, CENTEST(l, k, h, 56));
        marker = 2;
      }
  }
}

// Here h belongs to the unique axis and k <= l to the two equal ones. Entries are duplicates when
// they agree in h and in k*k + l*l, so the marker is reset for each h: for s = 25, h = 0, the pair
// (0,5) gets 0 and (3,4) gets 2.
void build_tetragonal(Search& S) {
  TableBuilder b(S);
  for (int32_t s = 1; s <= kMaxIndexSum; ++s) {
    b.start_sum(s);
    for (int32_t h = 0; h * h <= s; ++h) {
      int32_t marker = 0;
      for (int32_t k = 0; h * h + 2 * k * k <= s; ++k) {
        auto l = static_cast<int32_t>(std::sqrt(static_cast<float>(std::max(k * k, s - h * h - k * k)) + 0.5f));
        while (h * h + k * k + l * l < s) ++l;
        if (h * h + k * k + l * l != s) continue;
        // CENTEST receives l, k, h, so the unique axis comes third. Mask 61 leaves out B, which
        // exchanging the two equal axes turns into A.
        b.append({k * k + l * l, h * h, k * k}, marker, CENTEST(l, k, h, 61));
        marker = 2;
      }
    }
  }
}

// The equal axes enter as k*k + k*l + l*l, and k is not held below l, so both orders of a pair can
// appear, the later one marked as duplicate: s = 1, h = 0 gives (k,l) = (0,1) with marker 0, then
// (1,0) with 2.
void build_hexagonal(Search& S) {
  TableBuilder b(S);
  for (int32_t s = 1; s <= kMaxIndexSum; ++s) {
    b.start_sum(s);
    for (int32_t h = 0; h * h <= s; ++h) {
      int32_t marker = 0;
      for (int32_t k = 0; h * h + k * k <= s; ++k) {
        // The cross term k*l can make l smaller than the root of the remainder, so the guess is
        // half that root and the loop steps up from it. For s = 7, h = 0, k = 1 it starts at 1 and
        // ends at l = 2.
        auto l = static_cast<int32_t>(0.5f * std::sqrt(static_cast<float>(s - h * h - k * k) + 0.5f));
        while (h * h + k * k + k * l + l * l < s) ++l;
        if (h * h + k * k + k * l + l * l != s) continue;
        b.append({k * k + k * l + l * l, h * h, k * k}, marker, CENTEST(l, k, h, 61));
        marker = 2;
      }
    }
  }
}

// Orthorhombic, monoclinic and triclinic walk the same triples with h, k, l >= 0.
template <typename Append>
void walk_triples(Search& S, Append append) {
  // The walk ignores what append returns: after the table fills, the remaining sums still need
  // their IFIRST, and further appends do nothing.
  TableBuilder b(S);
  for (int32_t s = 1; s <= kMaxIndexSum; ++s) {
    b.start_sum(s);
    for (int32_t h = 0; h * h <= s; ++h)
      for (int32_t k = 0; h * h + k * k <= s; ++k) {
        auto l = static_cast<int32_t>(std::sqrt(static_cast<float>(s - h * h - k * k) + 0.5f));
        while (h * h + k * k + l * l < s) ++l;
        if (h * h + k * k + l * l != s) continue;
        append(b, h, k, l);
      }
  }
}

void build_orthorhombic(Search& S) {
  walk_triples(S, [](TableBuilder& b, int32_t h, int32_t k, int32_t l) {
    return b.append({h * h, k * k, l * l}, 0, CENTEST(h, k, l, 63));
  });
}

// Only the relative sign of h and k changes the quadratic form, through 2hk, so a second entry is
// needed just when both are nonzero: (1,2,0) gives the cross terms 4 and -4. The sign of l has no
// effect because l enters squared.
void build_monoclinic(Search& S) {
  walk_triples(S, [](TableBuilder& b, int32_t h, int32_t k, int32_t l) {
    if (!b.append({h * h, k * k, l * l, 2 * h * k}, 0, CENTEST(h, k, l, 63))) return false;
    if (h != 0 && k != 0) return b.append({h * h, k * k, l * l, -2 * h * k}, 0, CENTEST(h, -k, l, 63));
    return true;
  });
}

// A triple and its opposite have equal terms, so h stays nonnegative and each opposite pair is
// stored once. With all indices nonzero there are four sign choices; (1,1,1) yields 111, 11-1,
// 1-11 and 1-1-1 in that order.
void build_triclinic(Search& S) {
  walk_triples(S, [](TableBuilder& b, int32_t h, int32_t k, int32_t l) {
    auto add = [&](int32_t H, int32_t K, int32_t L) {
      return b.append({H * H, K * K, L * L, 2 * H * K, 2 * K * L, 2 * H * L}, 0, CENTEST(H, K, L, 63));
    };
    if (!add(h, k, l)) return false;
    // With h = k = 0 the triple (0,0,-l) is the opposite of (0,0,l) and would be stored twice.
    if (l != 0 && !(h == 0 && k == 0) && !add(h, k, -l)) return false;
    // With h = 0 the triple (0,-k,l) is the opposite of (0,k,-l), which the line above has already
    // added.
    if (h != 0 && k != 0) {
      if (!add(h, -k, l)) return false;
      if (l != 0 && !add(h, -k, -l)) return false;
    }
    return true;
  });
}

// Prints in blocks of 50 rows, each under its own heading, with entry numbers running down the
// columns: at seven entries per row, the first row shows 1, 51, 101 and so on to 301, and the next
// block starts at 351.
void print_table(PembState& st, const SystemTable& sp) {
  const Search& S = st.search;
  const Layout heading(sp.heading);
  const std::string entry_layout = "(" + std::to_string(sp.per_row) + "(I5,'.'," + std::to_string(sp.terms) + "I4))";
  const Layout row(entry_layout);
  const std::vector<std::string> groups = halvorin::words(st.params.SYSNAM, 5, 3);
  const int32_t block = 50 * sp.per_row;
  for (int32_t first = 1; first <= S.NTAB; first += block) {
    st.io.units.put(st.listu.LUOUT, heading.write({groups[0], groups[1], groups[2], groups[3], groups[4]}));
    for (int32_t r = 0; r < 50 && first + r <= S.NTAB; ++r) {
      std::vector<OutItem> items;
      for (int32_t c = 0; c < sp.per_row; ++c) {
        const int32_t m = first + r + 50 * c;
        if (m > S.NTAB || m >= first + block) break;
        items.emplace_back(m);
        for (int32_t j = 1; j <= sp.terms; ++j) items.emplace_back(S.ITAB[m][j]);
      }
      st.io.units.put(st.listu.LUOUT, row.write(items));
    }
  }
}

// ------------------------------------------------------------------ given indices

using Triple = std::array<int32_t, 3>;

// The first table entry whose stored terms equal those of the triple (cubic: the sum).
int32_t find_entry(const PembState& st, int32_t isys, const Triple& t) {
  const Search& S = st.search;
  const auto terms = entry_terms(isys, t[0], t[1], t[2]);
  const int32_t n = isys == 1 ? 1 : stored_terms(isys);
  for (int32_t m = 1; m <= S.NTAB; ++m) {
    bool same = true;
    for (int32_t j = 1; j <= n && same; ++j) same = S.ITAB[m][j] == terms[j];
    if (same) return m;
  }
  return 0;
}

// The arrangements of the given indices that the system searches, each a map of (h, k, l).
std::vector<std::function<Triple(const Triple&)>> arrangements(int32_t isys) {
  using A = std::function<Triple(const Triple&)>;
  // All six permutations, as any axis may take any of the three constants. The position in these
  // lists is what PASSSTART and CURRENT count, so reordering them would make a restart file point
  // to another arrangement.
  if (isys == 4)
    return {[](const Triple& t) { return Triple{t[0], t[1], t[2]}; }, [](const Triple& t) { return Triple{t[1], t[2], t[0]}; },
            [](const Triple& t) { return Triple{t[2], t[0], t[1]}; }, [](const Triple& t) { return Triple{t[1], t[0], t[2]}; },
            [](const Triple& t) { return Triple{t[0], t[2], t[1]}; }, [](const Triple& t) { return Triple{t[2], t[1], t[0]}; }};
  // Only h and k trade places or change relative sign, since l belongs to the axis without a cross
  // term.
  if (isys == 5)
    return {[](const Triple& t) { return Triple{t[0], t[1], t[2]}; }, [](const Triple& t) { return Triple{t[1], t[0], t[2]}; },
            [](const Triple& t) { return Triple{t[0], -t[1], t[2]}; },
            [](const Triple& t) { return Triple{-t[1], t[0], t[2]}; }};
  if (isys == 6) {
    // Nested loops, the innermost first: l negated or not; k negated or not; k and l
    // exchanged or not; the cyclic order rotated 0, 1 or 2 times.
    std::vector<A> all;
    // Gives 3*2*2*2 = 24 maps. The lambda copies the loop variables because it is called after the
    // loops have ended. Example: rot 1, swap 1, negk 0, negl 1 is the 14th map and takes (1,2,3)
    // to (2,3,1), then (2,1,3), then (2,1,-3).
    for (int32_t rot = 0; rot < 3; ++rot)
      for (int32_t swap = 0; swap < 2; ++swap)
        for (int32_t negk = 0; negk < 2; ++negk)
          for (int32_t negl = 0; negl < 2; ++negl)
            all.emplace_back([=](const Triple& t) {
              Triple r = t;
              for (int32_t i = 0; i < rot; ++i) r = Triple{r[1], r[2], r[0]};
              if (swap) std::swap(r[1], r[2]);
              if (negk) r[1] = -r[1];
              if (negl) r[2] = -r[2];
              return r;
            });
    return all;
  }
  return {[](const Triple& t) { return t; }};
}

// Searches one system from table to closing message. Each arrangement first places the given lines
// in GENT, then goes to MANAGE, or to record_pass if the suspended run had finished it. Without
// given indices there is a single pass.
void run_system(PembState& st, int32_t isys) {
  const SystemTable& sp = system_table(isys);
  prepare_system(st, isys);
  const bool ticks = isys == 5 || isys == 6;
  const Given& G = st.given;
  const auto arranged = arrangements(isys);
  const size_t passes = G.NGIV > 0 ? arranged.size() : 1;
  // A resumed system goes on with the arrangement it was suspended in; the ones before it
  // are only recorded as searched.
  size_t first = 0;
  // PASSSTART counts from 1, with 0 for a fresh start; the limit keeps it within the passes of
  // this system. It is cleared right after, so the next system begins with its first arrangement.
  if (st.lines.PASSSTART > 0) first = std::min(static_cast<size_t>(st.lines.PASSSTART), passes) - 1;
  st.lines.PASSSTART = 0;
  for (size_t a = 0; a < passes; ++a) {
    st.passes.CURRENT = static_cast<int32_t>(a) + 1;
    for (int32_t g = 1; g <= G.NGIV; ++g) {
      const Triple t = arranged[a](Triple{G.GH[g], G.GK[g], G.GL[g]});
      const int32_t m = find_entry(st, isys, t);
      if (m == 0) {
        const Layout remove(isys == 4 ? "(/,'REMOVE THE ',I2,' KNOWN LINE, PLEASE')"
                                      : "(/,'REMOVE THE ',I2,' KNOWN LINE, PLEASE.')");
        const auto records = remove.write({g});
        st.io.units.put(st.listu.LUOUT, records);
        halvorin::error_stop(records.back());
      }
      // Set for skipped arrangements too, because record_pass records the arrangement that is set
      // at that moment.
      st.search.GENT[g] = m;
      if (ticks && a >= first) OVERPR(st);
    }
    if (a < first) {
      record_pass(st);
      continue;
    }
    MANAGE(st);
  }
  // The restart records carry these flags, so a run suspended later does not search this system
  // again.
  st.params.FLAG[sp.flag] = false;
  // Judged once after all arrangements. NFOUND also counts solutions written before a suspension,
  // as prepare_system starts it from NSOLSYS.
  if (!st.search.NFOUND) {
    static const Layout kNone("(/,/,20A3,/,/,18('*'),' NO SOLUTION IN ',5A3,' SYSTEM ',1X,18('*'))");
    const std::vector<std::string> title = halvorin::words(st.deck.TITLE, 20, 3);
    const std::vector<std::string> name = halvorin::words(st.params.SYSNAM, 5, 3);
    std::vector<OutItem> items(title.begin(), title.end());
    items.insert(items.end(), name.begin(), name.end());
    st.io.units.put(st.listu.LUOUT, kNone.write(items));
  }
}

}  // namespace

int32_t CENTEST(int32_t H, int32_t K, int32_t L, int32_t MASK) {
  // Comparing the remainder with 0 also holds for the negative indices of the monoclinic and
  // triclinic tables, where an odd value leaves -1.
  auto even = [](int32_t v) { return v % 2 == 0; };
  const bool a = even(K + L), b = even(H + L), c = even(H + K);
  int32_t bits = 32;
  if (a) bits |= 1;
  if (b) bits |= 2;
  if (c) bits |= 4;
  if (even(H + K + L)) bits |= 8;
  if (a && b && c) bits |= 16;
  // Example: (1,2,3) has h+l and h+k+l even, giving 32 + 2 + 8 = 42; mask 61 removes the B bit and
  // leaves 40.
  return bits & MASK;
}

int32_t stored_terms(int32_t isys) { return system_table(isys).terms; }

// One level per constant plus NDEG more, limited by the lines read and by kMaxLevels: monoclinic
// with NDEG 11 and 30 lines gives 4 + 11 = 15.
int32_t system_levels(const PembState& st, int32_t isys) {
  return std::min({kMaxLevels, st.params.NLINE, system_table(std::clamp(isys, 1, 6)).npar + st.params.NDEG});
}

// Must agree with the number of passes run_system makes: 6 orthorhombic, 4 monoclinic, 24
// triclinic, otherwise 1.
int32_t system_passes(const PembState& st, int32_t isys) {
  return st.given.NGIV > 0 ? static_cast<int32_t>(arrangements(std::clamp(isys, 1, 6)).size()) : 1;
}

// Slot 0 is unused so that positions match ITAB, which counts from 1. The order of terms must stay
// that of the builders' append calls, or find_entry would miss given lines.
std::array<int32_t, 7> entry_terms(int32_t isys, int32_t h, int32_t k, int32_t l) {
  switch (isys) {
    case 1: return {0, h * h + k * k + l * l, k * k, h * h, 0, 0, 0};
    case 2: return {0, k * k + l * l, h * h, k * k, 0, 0, 0};
    case 3: return {0, k * k + k * l + l * l, h * h, k * k, 0, 0, 0};
    case 4: return {0, h * h, k * k, l * l, 0, 0, 0};
    case 5: return {0, h * h, k * k, l * l, 2 * h * k, 0, 0};
    default: return {0, h * h, k * k, l * l, 2 * h * k, 2 * k * l, 2 * h * l};
  }
}

void prepare_system(PembState& st, int32_t isys) {
  const SystemTable& sp = system_table(isys);
  Params& P = st.params;
  Search& S = st.search;
  P.NPAR = sp.npar;
  P.ISYSR = sp.isysr;
  S.FSYM = sp.fsym;
  // A resumed system has found what the suspended run wrote for it.
  S.NFOUND = st.sysno.NSOLSYS[std::clamp(isys, 1, 6)] > 0;
  S.NBEST = 0;
  std::string name = sp.sysnam;
  name.resize(15, ' ');
  P.SYSNAM = name;
  P.ANG.fill(0.0f);
  for (int32_t j = 1; j <= 3; ++j) P.ANG[j] = sp.ang[j - 1];
  // Drops the arrangements recorded for the previous system; run_system sets CURRENT only after
  // this.
  st.passes = Passes{};
  CPUTIME(st);
  switch (isys) {
    case 1: build_cubic(S); break;
    case 2: build_tetragonal(S); break;
    case 3: build_hexagonal(S); break;
    case 4: build_orthorhombic(S); break;
    case 5: build_monoclinic(S); break;
    default: build_triclinic(S); break;
  }
  if (isys >= 4) st.io.units.put(kConsole, "   Internal index table prepared");
  // Needs the finished table: JT(j) is the first entry of index sum LIMH(j), with the sum held
  // within 1..kMaxIndexSum so that IFIRST is read inside its range.
  for (int32_t j = 1; j <= kMaxBas; ++j) {
    const int32_t s = std::clamp(S.LIMH[j], 1, kMaxIndexSum);
    S.JT[j] = S.IFIRST[s];
  }
  if (P.FLAG[kFlagZ]) print_table(st, sp);
}

void SRCUBIC(PembState& st) { run_system(st, 1); }
void SRTETRA(PembState& st) { run_system(st, 2); }
void SRHEXA(PembState& st) { run_system(st, 3); }
void SRORTHO(PembState& st) { run_system(st, 4); }
void SRMONO(PembState& st) { run_system(st, 5); }
void SRTRIC(PembState& st) { run_system(st, 6); }

}  // namespace halvorin::pemb
