// DRUSO90: trial-and-error indexing with base lines, cubic down to triclinic.
//
// The whole state of a run lives in one object of type Druso, made of one struct per
// named block.  Every routine takes the state by reference, so a test can run any
// routine on a fresh state.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "lib/runtime/format.h"
#include "lib/runtime/console.h"
#include "lib/runtime/unit.h"
#include "lib/runtime/unit_table.h"

namespace halvorin::druso {

// Fixed table sizes.
constexpr int32_t kMaxLines = 100;   // observed lines
constexpr int32_t kMaxTest = 20;     // integer test lines
constexpr int32_t kMaxCand = 10;     // candidate table (orthogonal phases use 5)
constexpr int32_t kMaxOrthCand = 5;
constexpr int32_t kMaxEq = 270;      // equation list of the refinement
constexpr int32_t kMaxZ = 100;       // density table
constexpr int32_t kMaxIndex = 25;    // largest h, k or l limit: index determinants stay in 32 bits
constexpr int32_t kIntSlots = 54;
constexpr int32_t kRealSlots = 9;
constexpr int32_t kFirstReal = 55;

// Output units as the listings number them: console, output file, condensed output file.
enum UnitNo : int32_t { CON = 6, OUT = 7, CND = 9 };

// Crystal-system codes of ISYS.
enum System : int32_t { CUBIC = 1, TETRAGONAL = 2, ORTHORHOMBIC = 3, HEXAGONAL = 4,
                        MONOCLINIC = 5, TRICLINIC = 6 };

// Where the cards come from, and the keyboard. The program connects them to its files and
// terminal; tests connect in-memory text.
struct Sink {
  RecordSource* input = nullptr;
  // Keyboard poll: the character code of a waiting key, or 0.  Never waits.
  std::function<int32_t()> key;
};

// The keyword fields of one dataset block (keyword cards, defaults filled in).
struct Keywords {
  int32_t OH1 = 2, OK1 = 2, OL1 = 2, OS1 = 3;
  int32_t OH2 = 2, OK2 = 2, OL2 = 2, OS2 = 4;
  int32_t OH3 = 2, OK3 = 2, OL3 = 2, OS3 = 4;
  int32_t KH = 4, KK = 4, KL = 4, KS = 6;
  int32_t THH = 4, THK = 4, THL = 4, THS = 4;
  int32_t MERIT = 10, NIX = 1, LIST = 0, OMIT = 0, SELECT = 0, USE = 0, IQ = 0, MONO = 0;
  int32_t MH1 = 2, MK1 = 2, ML1 = 2, MH2 = 2, MK2 = 2, ML2 = 2, MH3 = 2, MK3 = 2, ML3 = 2;
  int32_t MS1 = 2, MS2 = 3, MS3 = 3;
  int32_t MH4 = 2, MK4 = 2, ML4 = 2, MS4 = 4;
  int32_t CHOICE = 0, CONTINUE = 0, MONOGAM = 1, MONOSET = 0, MRESONE = 0, MRESTWO = 0;
  int32_t VCRIT = 0, IDIV = 1, SHORT = 1, TRIC = 0;
  float D1 = 0.0002f, SSQTL = 0.05f, D2 = 0.0004f, CEM = 25.0f, VOL = 2000.0f;
  float WAVE = 1.5405981f, DENS = 0.0f, EDENS = 0.2f, MOLW = 0.0f;
};

// Observed lines (sin^2 theta) with their notes, and the list as read.
struct LineBlock {
  std::array<float, kMaxLines> SSTOBS{};
  std::array<std::string, kMaxLines> LINTXT{};
  int32_t NOBS = 0;
  // The list before any line is skipped (after the higher-order adjustment).
  std::array<float, kMaxLines> SSTALL{};
  std::array<std::string, kMaxLines> LINTXO{};
  int32_t NALL = 0;
  int32_t NSKIP = 0;  // lines skipped so far by the running higher-order check
};

// Integer test data and derived limits of the trials.
struct TestBlock {
  std::array<int32_t, kMaxTest> ISST{};
  int32_t ITOP = 0;          // test-line ceiling
  int32_t ID1 = 0, ID2 = 0, ISSQTL = 0;
  float SMIN = 0;            // smallest sin^2 theta unit WAVE^2/(4 CEM^2)
  float SMIN3 = 0;           // WAVE^2/(3 CEM^2)
  float SMINW = 0;           // the driver's working copy
  float ZMIN = 0;            // Z minimum kept for the hexagonal phase
  float COSLIM = 0;          // 4 cos^2(MONO)
  float WL6 = 0;             // WAVE^6/64
  std::array<float, 4> DETV{};  // determinants of 500..2000 A^3
  float DVOL = 0;            // lower determinant bound of the current volume
  float DCUR = 0;            // bound D of the maximum volume of the running phase
  float VMAX = 0;            // that maximum volume
  bool density = false;
  bool density_full = false;
  int32_t NDW = 0;
  std::array<float, kMaxZ> DWLO{}, DWHI{};
};

// Run and pass fields read between the phases.
struct RunBlock {
  int32_t ISYS = CUBIC, ISYSTR = CUBIC;
  int32_t TRICSW = 1, NEGVOL = 0, VSTATE = 0, VPASS = 0;
  float VFULL = 0, VCUR = 0;
  int32_t SOLACC = 0, REFST = 1;
  int32_t NMON020 = 0, NMONZONE = 0, NMONGEN = 0, NTRICOK = 0;
  int32_t MONSTG = 0, TRSTAGE = 1, SOLFND = 0;
  bool phase_ended = false;  // first-call flag of the end-of-trials control
  int32_t NREAD = 0;         // lines read from the block
};

// Candidate table shared by every trial phase.
struct CandBlock {
  std::array<std::array<float, 7>, kMaxCand> CANDQ{};
  std::array<int32_t, kMaxCand> CANDN{};
  int32_t NCAND = 0;
};

// Least-squares refinement.
struct RefineBlock {
  std::array<float, 6> QPAR{};
  int32_t NCYC = 3;
  std::array<float, kMaxEq> EQV{};
  std::array<int32_t, kMaxEq> EQH{}, EQK{}, EQL{}, EQSGL{};
  int32_t NEQ = 0;
  int32_t NC20 = 0, NC30 = 0, NCALL = 0;
  float SST20 = 0, SST30 = 0;
  std::array<std::array<float, 6>, 6> normal{};
  std::array<float, 6> rhs{};
  float S = 0;
  int32_t NSGL = 0;
  std::array<float, 6> cell{};   // a b c (A), alpha beta gamma (degrees)
  std::array<float, 6> sigma{};
  float V = 0;
  int32_t evalpass = 0;          // evaluation pass counter, kept between calls
  int32_t ref_isys = CUBIC;      // system of the refinement in hand
};

// Monoclinic trials: the position of the general test, its volume limit and the
// dominant-zone table.
constexpr int32_t kMaxZones = 25;
struct MonoBlock {
  int32_t step = 0;          // base-line set step of the general test (0 before it starts)
  float DMIN = 0;            // determinant bound of the general test
  float VSUM = 0;            // volumes of the cells accepted since the last limit update
  int32_t VCNT = 0;
  bool nearly_complete = false;
  std::array<std::array<float, 3>, kMaxZones> ZONES{};  // larger, smaller coefficient, U
  int32_t NZONE = 0;
};

// Triclinic trials: the volume limit, the zone table of the dominant-zone test, and the
// position of the general trials, kept so that a resumed stage continues where it stopped.
struct TricBlock {
  float TVLIM = 0, TVSUM = 0;
  int32_t TVCNT = 0;
  std::array<std::array<float, 4>, kMaxZones> ZT{};  // Za, Zb, Zf, Zw
  int32_t NZT = 0;
  std::array<float, 5> S{}, SOLD{};
  float FIRST = 0;
  std::array<int32_t, 5> N{};
  std::array<std::array<float, 6>, 6> M{}, MSAVE{};
  std::array<float, 6> V{}, VSAVE{}, W{};
  int32_t setk = 0;          // set counter of NEXTSET6
  bool assigned = false;     // an assignment is in hand (the odometer has started)
};

// The keyword item that ended a keyword card with an error, and the record it ended on.
struct KeywordFault {
  std::string item;
  int32_t record = 0;
};

struct Druso {
  Keywords kw;
  LineBlock ln;
  TestBlock ts;
  RunBlock run;
  CandBlock cand;
  RefineBlock ref;
  MonoBlock mono;
  TricBlock tric;
  Sink io;
  KeywordFault keyfault;
  UnitTable units;  // CON, OUT and CND
};

// ---- frame (main program) -------------------------------------------------------------
void CELLMAIN(Console& console);
void run_blocks(Druso& st);          // the dataset loop of CELLMAIN
void start_second_pass(Druso& st);

// ---- input reader ---------------------------------------------------------------------
void RDINPUT(Druso& st);
void reset_block(Druso& st);
void KEYCARD(Druso& st, std::array<int32_t, kIntSlots>& intslots,
             std::array<float, kRealSlots>& realslots, int32_t& status);
void NUMFLD(std::string_view text, int32_t& kind, float& realval, int32_t& intval);
void DIGIDX(char ch, int32_t& digit, int32_t& error);
std::array<int32_t, kIntSlots> default_int_slots();
std::array<float, kRealSlots> default_real_slots();
void slots_to_keywords(const std::array<int32_t, kIntSlots>& ints,
                       const std::array<float, kRealSlots>& reals, Keywords& kw);

// ---- higher-order check and base-line sets -------------------------------------------
void HIORDER(Druso& st, int32_t& use, int32_t& iq);
void ORTSETS(int32_t& i1, int32_t& i2, int32_t& i3, int32_t& step, int32_t select);
void MONSETS(Druso& st, int32_t& i1, int32_t& i2, int32_t& i3, int32_t& i4, int32_t& step,
             int32_t select, int32_t monoset);

// ---- trial driver -----------------------------------------------------------------------
void SYMTESTS(Druso& st);
int32_t KEYHIT(Druso& st);
void poll_stop_key(Druso& st);
int32_t NEXTORD(int32_t hmax, int32_t kmax, int32_t lmax, int32_t summax, int32_t mode,
                int32_t& h, int32_t& k, int32_t& l);
int32_t NEXTHKL(int32_t hmax, int32_t kmax, int32_t lmax, int32_t summax, int32_t mode,
                int32_t& h, int32_t& k, int32_t& l);
int32_t NEXTHK(int32_t hmax, int32_t kmax, int32_t summax, int32_t mode, int32_t& h,
               int32_t& k);
bool SOLVE2(int32_t h1, int32_t k1, int32_t l1, int32_t h2, int32_t k2, int32_t l2,
            int32_t mode, float S1, float S2, float& X, float& Z, float Xmin, float Zmin);
bool SOLVEZ2(int32_t h1, int32_t k1, int32_t h2, int32_t k2, float S1, float S2, float& X,
             float& Y, float min);
int32_t ZONEGAP(const Druso& st, float X, float Y);
int32_t FASTIDX1(const Druso& st, float X, float Z, int32_t phase);
int32_t FASTIDX3(const Druso& st, float X, float Y, float Z);
void KEEPBEST(Druso& st, int32_t phase, int32_t K, float X, float Y, float Z);
bool density_window(const Druso& st, float det);
int32_t scaled(float x);  // round(x * 100000) by truncating x*100000 + 0.5, range-checked

// Phases of the lower symmetries (monoclinic and triclinic trials).
void monoclinic_phase(Druso& st);
void triclinic_phase(Druso& st);

// ---- end-of-trials control ---------------------------------------------------------------
int32_t NEXTPHAS(Druso& st);
void DIFFAN(Druso& st);

// ---- refinement ---------------------------------------------------------------------------
void REFCELL(Druso& st);
int32_t nparams(int32_t isys);
bool CALCLINE(const std::array<float, 6>& q, int32_t isys, int32_t hmax, int32_t kmax,
              int32_t lmax, int32_t& h, int32_t& k, int32_t& l, float& sstc);
bool MATCHOBS(const Druso& st, float sstc, float& sstm);
bool equivalent(int32_t isys, int32_t h1, int32_t k1, int32_t l1, int32_t h2, int32_t k2,
                int32_t l2);
bool EQUIVCHK(const RefineBlock& rb, float value, int32_t h, int32_t k, int32_t l,
              int32_t isys);
void STOREQ(RefineBlock& rb, float value, int32_t h, int32_t k, int32_t l, int32_t isys);
bool INVERT6(std::array<std::array<float, 6>, 6>& a, int32_t n, std::array<float, 6>& b);
// Direct cell from the parameters: a b c in A and alpha beta gamma in degrees; false when
// the parameters give no cell inside the limits.
bool DIRCELL(const std::array<float, 6>& q, float wave, int32_t isys, std::array<float, 6>& cell,
             float cem, float vlim, float& v);
void REDCELL(Druso& st, std::array<float, 6>& cell);

// ---- indexed-line table ----------------------------------------------------------------
struct LineListResult {
  int32_t MTEST = 0;
  int32_t NUNTST = 0;
  int32_t GOOD = 0;
};
LineListResult LINELIST(Druso& st, bool prt7, bool prt9);
// F(N) + 0.5 as the table prints it, held to the largest figure when the mean 2-theta
// difference is 0 (or the figure would not fit).
double figure_f(int32_t n, double mean2th, int32_t nc);

}  // namespace halvorin::druso
