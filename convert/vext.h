// VEXT: one list of observed powder lines to the input deck of a chosen indexing program
// (CARDS.OUT), with a listing of every converted line (VEXT.OUT).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lib/runtime/console.h"
#include "lib/runtime/format.h"

namespace halvorin::convert::vext {

inline constexpr int32_t kMaxLines = 100;

struct VextState {
  std::string TITLE;  // 80 characters
  int32_t IDTYPE = 0, IOPT = 0, NOPT = 0;
  int32_t IGAPN = 0, IMERD = 0, IDRUS = 0, IJARV = 0, ITOLV = 0, IGRES = 0;
  int32_t ITIRN = 0, ISOVA = 0, IKORV = 0, IPEMB = 0, IHURP = 0;
  int32_t selectors_read[6] = {0, 0, 0, 0, 0, 0};
  float TTERR = 0, WLEN = 0, PAR3 = 0, PAR4 = 0, PAR5 = 0, PAR5R = 0, FACT = 0, FACTR = 0, ZERO2T = 0;
  int32_t unused76 = 0, KSV = 0;
  std::string CODE3;  // 3 characters and a blank
  int32_t NSV = 0, ISV = 0;
  float VLOW = 0, PQ8 = 0, QLAM = 0;
  std::string TARGET;  // 8 characters
  bool XTRA = false, ICFLAG = false;
  std::vector<std::string> tirn_records;  // TIRNGAPK's two copied records
  std::vector<std::string> pass_through;
  int32_t NPK = 0;
  float TWOTH[kMaxLines]{}, DSP[kMaxLines]{}, QV[kMaxLines]{}, DDSP[kMaxLines]{};
  std::string ICOD[kMaxLines];
};

// A deck value too wide for its field: no deck is written.
struct DeckRefusal {
  std::string message;
};

// Reads VEXT.DAT's records, fills the state and the listing; stops on the rejection and
// on read errors.  `listing` receives the VEXT.OUT records.
void read_and_convert(RecordSource& input, VextState& st, std::vector<std::string>& listing);
// The deck records of the selected target.
std::vector<std::string> deck(const VextState& st);

// The whole program on the fixed files of the working folder.
void VXMAIN(Console& console);

}  // namespace halvorin::convert::vext
