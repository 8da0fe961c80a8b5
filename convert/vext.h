// VEXT: one list of observed powder lines to the input deck of a chosen indexing program
// (CARDS.OUT), with a listing of every converted line (VEXT.OUT).
#pragma once

#include <cstdint>
#include <cstdio>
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
  // The pass-through records are copied from the input when the deck is written, so a
  // long run of them is never held in memory: where they start and how many there are.
  int64_t pass_through_offset = 0;
  int32_t pass_through_record = 0;  // record number before the first of them
  int32_t pass_through_count = 0;
  int32_t NPK = 0;
  float TWOTH[kMaxLines]{}, DSP[kMaxLines]{}, QV[kMaxLines]{}, DDSP[kMaxLines]{};
  std::string ICOD[kMaxLines];
  int32_t line_record[kMaxLines]{};  // the input record each line was read from
};

// The input read one record at a time (never the whole file at once): a record ends at LF,
// a CR before the LF and a Ctrl-Z at the end of the file are dropped.  Only a regular file
// is opened, and opening never blocks.
class RecordReader : public RecordSource {
 public:
  RecordReader() = default;
  RecordReader(const RecordReader&) = delete;
  RecordReader& operator=(const RecordReader&) = delete;
  ~RecordReader() override;
  bool open(const std::string& name);
  bool next(std::string& record) override;
  const std::string& name() const override { return name_; }
  int32_t record_number() const override { return record_; }
  // The byte position of the next record, and a return to one taken earlier.
  int64_t offset() const { return offset_; }
  void seek(int64_t offset, int32_t record_number);

 private:
  std::FILE* file_ = nullptr;
  std::string name_;
  int64_t offset_ = 0;
  int32_t record_ = 0;
};

// A deck value too wide for its field: no deck is written.
struct DeckRefusal {
  std::string message;
};

// Reads VEXT.DAT's records, fills the state and the listing; stops on the rejection, on a
// list that leaves no line and on read errors.  `listing` receives the VEXT.OUT records.
void read_and_convert(RecordReader& input, VextState& st, std::vector<std::string>& listing);
// The records of CARDS.OUT ahead of the pass-through records: the title and TIRNGAPK's two.
std::vector<std::string> deck_head(const VextState& st);
// The generated deck of the selected target (after the pass-through records).
std::vector<std::string> deck(const VextState& st);

// The whole program on the fixed files of the working folder.
void VXMAIN(Console& console);

}  // namespace halvorin::convert::vext
