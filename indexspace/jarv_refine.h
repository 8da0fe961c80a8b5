// JARV's refinement stage on the generated deck: its reader, refinement,
// reduction, cell and symmetry routines over the zone-family engine.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "lib/zone/deck.h"
#include "lib/zone/refine.h"
#include "lib/zone/stage_reader.h"
#include "lib/zone/state.h"

namespace halvorin::jarv {

struct JarvState;

inline constexpr int32_t kGapkRows = 500;  // lattice table of the stage
inline constexpr float kGapkMerit = 7.0f;  // merit limit of the print-out

// Units of the stage, numbered as JARV's files.
inline constexpr int32_t kGOut = 6, kGSht = 7, kGLog = 8, kGSum = 9, kGTmp = 10;

// The stage's own fields beside the engine's blocks.
// The parameter card of the deck is the stage card (TOL2, TOL3, WAVEL, WMOL, DOBS, TOLG, ...).
struct GapkState : zone::EngineState, zone::StageCard {
  GapkState() : zone::EngineState(kGapkRows) { INP = 11; }
  zone::Deck deck;
  // Run values of JARV.
  float FOMMIN = 9.0f;
  std::string INDXPROG;
  int32_t running = 0;           // the lattice running number of REFPAR
};

// Reads the problem of the deck: the number of lattices stored, or -1 when the
// stage is to end.
int32_t READER(GapkState& gs);

// One refinement cycle (ICYCLE 1..5) or the print pass (ICYCLE 0) of WORK.
void REFPAR(GapkState& gs, int32_t N);
// The combined list of observed and calculated lines (calc[0..NC-1]).
void OBSCALC(GapkState& gs, int32_t NC, zone::CalcList& calc);

// Reduction of WORK to the standard form.
void NORM3(GapkState& gs);
// Direct cell of WORK (left in WORK[1..6]) and its volume; prints with IPRINT.
void UNTCEL(GapkState& gs, float WMOL, float DOBS, float& V, int32_t IPRINT, int32_t I);
// Higher-symmetry hints of WORK with its volume.
void SYMCHK(GapkState& gs, float V);

// The stage on the deck held in st.hand.deck.
void GAPKRUN(JarvState& st, float WLENG);

}  // namespace halvorin::jarv
