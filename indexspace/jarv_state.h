// JARV program state: every global block of the index-space search, one struct
// per block, gathered in JarvState. Routines take the state by reference, so a
// test can run any routine on a fresh state.
//
// Tables keep the 1-based numbering of the listings: element 0 is unused, so
// QOBS[i] is line i and T[k][l] is constant l of candidate k.
// REAL fields are float, integers int32_t, the time of day double.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lib/runtime/crew.h"
#include "lib/runtime/one_based.h"
#include "lib/runtime/unit_table.h"

namespace halvorin::jarv {

inline constexpr int32_t kMaxLines = 50;    // d-values of the parameter list
inline constexpr int32_t kMaxCand = 500;    // candidate buffer
inline constexpr int32_t kCalcTable = 400;  // calculated-line table
inline constexpr int32_t kMaxCalc = 399;    // entries of it that are filled
inline constexpr int32_t kMinSearchLines = 8;        // the orthorhombic search reads lines 1-8
inline constexpr int32_t kBaseLineChoiceLines = 12;  // the monoclinic and triclinic base lines read up to 12

// Program identity.
struct Identity {
  std::string PROGNAME = "JARV";
  std::string VERSION = "v7.01b";
  std::string BUILDDATE = "10Jul02";
  std::string INDXPROG = "JARVv7.01b  ";
  std::string PCODE = "JV";
};

// The named parameter list OPA, with the values held before the read.
struct Opa {
  float FOMMIN = 9.0f;
  float WLENG = -1.0f;
  float TILI = 7200.0f;
  int32_t MOM = 3;
  int32_t IMON = 1;
  int32_t IM = 3;
  int32_t IAMT = 1;
  OneBased<float, kMaxLines> D{};
  int32_t L4MAX = 2;
  int32_t K4MAX = 2;
  int32_t H4MAX = 2;
  int32_t LM4 = 1;
  int32_t KM4 = 1;
  int32_t HM4 = 0;
  int32_t NLM = 2;
  int32_t IZE = 0;
  int32_t NZMAX = 10;
  float VD1Z = 1.0f;
  float V1Z = -1.0f;
  float FEHL = 0.01f;
  int32_t ITEST = 0;
  int32_t ITA = 0;
  int32_t MQW = 40;
  float I20 = 7.0f;
  float IQW = -1.0f;
  int32_t ITER = 1;
  int32_t LUFM = 0;
  int32_t IUNAB = 1;
  int32_t IORT = 1;
  int32_t NQ = 20;
};

// Line data shared by the driver, the searches and the evaluation (Q in 1/A^2).
struct LineData {
  int32_t NLINE = 0;
  OneBased<float, kMaxLines> RECD{};
  OneBased<float, kMaxLines> QOBS{};
  OneBased<float, kMaxLines> QSAVE{};
  OneBased<float, kMaxLines> DQ{};  // tolerance of each line of the searches
  int32_t NL20 = 0;
  float Q20 = 0.0f;
  float FEHL = 0.01f;                     // the searches' copy
  OneBased<float, 2> QFIRST{};            // first two lines of the input, largest d first
  // The input d-values sorted descending: what the deck of the final stage carries.
  OneBased<float, kMaxLines> DINPUT{};
};

// Run state of the driver.
struct RunState {
  float BESTM20 = 0.0f;
  float T0 = 0.0f;
  float TLIM = 0.0f;
  double T0SEC = 0.0;
  int32_t IZEALL = 0;
  bool too_few_lines = false;  // the list gave too few d-values for any search
  bool searched = false;       // a search (orthorhombic, monoclinic or a triclinic case) ran
  std::string TITLE = std::string(80, ' ');
  // Threads that evaluate a batch of candidates and solve the triclinic
  // assignments: 0 the machine's cores, 1 serial.
  int32_t EVAL_THREADS = 0;
};

// Candidate buffer: T[k][1..6] the constants A1..A6 of candidate k, U[k] its key 1/V^2.
struct CandidateBuffer {
  OneBased<OneBased<float, 6>, kMaxCand> T{};
  OneBased<float, kMaxCand> U{};
};

// Plane statistics of the net tests.
struct PlaneStats {
  OneBased<int32_t, 8> LISTB{};
  OneBased<int32_t, 9> HIT{};
};

// One entry of the calculated-line table.
struct CalcEntry {
  float q = 0.0f;
  int32_t h = 0, k = 0, l = 0;
};

// Which lines a reflection of Q in bin b may match (first[b]..last[b]),
// built for the lines, tolerances and QMAX it holds and kept while they stay.
struct LineLookup {
  static constexpr int32_t kBins = 2048;
  float qmax = 0.0f;
  int32_t nobs = -1;
  OneBased<float, kMaxLines> qs{}, qtol{};
  std::array<uint8_t, kBins> first{}, last{};
};
// The lookups of the last few tolerances: each refinement pass of a
// candidate narrows them, and the next candidate starts again from the first.
// A copy of the block starts with none (they are built again on demand).
struct LineLookups {
  std::unique_ptr<std::array<LineLookup, 6>> slot;
  int32_t next = 0;  // slot replaced next
  LineLookups() = default;
  LineLookups(const LineLookups&) {}
  LineLookups& operator=(const LineLookups&) { return *this; }
};

// Working data of the candidate evaluation.
struct EvalBlock {
  OneBased<float, kMaxLines> QS{};
  OneBased<float, kMaxLines> MARK0{};
  OneBased<float, kMaxLines> QTOL{};
  OneBased<float, kMaxLines> DQBEST{};
  OneBased<std::array<int32_t, 3>, kMaxLines> HKL1{};
  OneBased<std::array<int32_t, 3>, kMaxLines> HKL2{};
  OneBased<float, kMaxLines> MARK{};
  OneBased<float, kMaxLines> QI{};
  OneBased<CalcEntry, kCalcTable> CALCTAB{};
  LineLookups lookups;
};

// The run's worker threads and an evaluation block for each ([0] the
// caller's); a copy of the state starts without them.
struct Workers {
  halvorin::Crew crew;
  std::vector<std::unique_ptr<EvalBlock>> blocks;
  Workers() = default;
  Workers(const Workers&) {}
  Workers& operator=(const Workers&) { return *this; }
};

// Evaluations of the earlier batches of a search (kept by the evaluation);
// a copy of the state starts without them.
struct EvaluationMemo;
struct EarlierEvaluations {
  std::shared_ptr<EvaluationMemo> memo;
  EarlierEvaluations() = default;
  EarlierEvaluations(const EarlierEvaluations&) {}
  EarlierEvaluations& operator=(const EarlierEvaluations&) { return *this; }
};

// Hand-over to the final stage.
struct Handover {
  int32_t NSOL = 0;
  float WMOL = 0.0f;
  float DOBS = 0.0f;
  std::vector<std::string> tmp_records;  // what the scratch file holds, read back by MKDECK
  std::vector<std::string> deck;         // the deck as written, read back by the final stage
};

// Output units by number, as the listings number them: 0 console, 6 listing,
// 7 short listing, 8 run log, 9 summary file, 10 scratch file, 11 deck.
enum UnitNo : int32_t { CON = 0, OUT = 6, SHT = 7, LOG = 8, SUM = 9, TMP = 10, REF = 11 };

struct JarvState {
  Identity id;
  Opa opa;
  LineData lines;
  RunState run;
  CandidateBuffer cand;
  PlaneStats plane;
  EvalBlock eval;
  Handover hand;
  UnitTable units;  // by the numbers of UnitNo; a number with nothing bound drops its records
  // Threads and recall only: sharing work among threads and using an earlier
  // candidate's evaluation again change nothing the run computes.
  mutable Workers workers;
  EarlierEvaluations earlier;
};

}  // namespace halvorin::jarv
