#include "postproc/drlog.h"

#include <iostream>

#include "lib/cell/unit_cell.h"
#include "lib/runtime/format.h"
#include "lib/runtime/stop.h"
#include "lib/summary/lister.h"
#include "lib/summary/pedigree.h"
#include "lib/summary/runlog.h"

namespace halvorin::drlog {

using postproc::cols;
using postproc::key_at;

namespace {

constexpr std::array<Mode, 2> kModes{{
    {"DR", "DRUSO90", "DRUSO90/log ", ""},
    {"ND", "N_DRUSO", "N_DRUSO/log ", " (in N-DRUSO mode)"},
}};

constexpr std::array<std::string_view, 6> kHeaders{" ** CUBIC TEST *", " ** TETRAGONAL T", " ** HEXAGONAL TE",
                                                   " ** ORTHORHOMBIC", " ** MONOCLINIC T", " ** TRICLINIC TE"};
constexpr std::array<std::string_view, 6> kCodes{"Cub", "Tet", "Hex", "Ort", "Mon", "Tri"};

void BANNER(Console& console, std::string_view note) {
  console.put(" ");
  console.put(" DRLOG v2.1, 17May02" + std::string(note));
}

void BLANKLN(Console& console) { console.put(" "); }

// Every dataset block of the output begins with the version line, then its own title.
bool block_start(std::string_view record) { return key_at(record, 1, " VERSION JANUARY 1990"); }

// The next record of the block in hand; false at the end of the file or at the start of the
// next block, which is left for the scan to find.
bool next_in_block(postproc::Listing& in, std::string& record) {
  if (!in.next(record)) return false;
  if (!block_start(record)) return true;
  in.backspace();
  return false;
}

// Reads on to `key` within the block in hand: a solution cut short at the end of its block
// must not take its values from the next block.
bool find_in_block(postproc::Listing& in, int first, std::string_view key, std::string& record) {
  while (next_in_block(in, record))
    if (key_at(record, first, key)) return true;
  return false;
}

// One solution as the output gives it, before it is stored.
struct Found {
  std::array<float, 6> P{0, 0, 0, 90, 90, 90};
  float PVOL = 0;
  int32_t MTEST = 0, NUNIND = 0;
  bool refined = true;
};

// The three records of a refined cell ("   A =" and the two after it) and the M-TEST record
// that follows; false when the block ends first.
bool read_refined(postproc::Listing& in, Found& f) {
  static const Layout kEdgeAngle("(6X,F10.6,21X,F10.6)");
  static const Layout kTest("(8X,I5,23X,I5)");
  std::string record;
  if (!find_in_block(in, 1, "   A =", record)) return false;
  for (size_t k = 0; k < 3; ++k) {
    if (k > 0 && !next_in_block(in, record)) return false;
    postproc::read_fields(in, kEdgeAngle, record, {&f.P[k], &f.P[k + 3]});
  }
  if (!find_in_block(in, 1, " M-TEST=", record)) return false;
  postproc::read_fields(in, kTest, record, {&f.MTEST, &f.NUNIND});
  f.refined = true;
  return true;
}

// The two records of a cell that was not refined ("  A=" and the angles with the volume).
bool read_not_refined(postproc::Listing& in, Found& f) {
  static const Layout kEdges("(4X,F7.3,4X,F7.3,4X,F7.3)");
  static const Layout kAngles("(4X,F7.3,4X,F7.3,4X,F7.3,14X,F7.2)");
  std::string record;
  if (!find_in_block(in, 1, "  A=", record)) return false;
  postproc::read_fields(in, kEdges, record, {&f.P[0], &f.P[1], &f.P[2]});
  if (!next_in_block(in, record)) return false;
  postproc::read_fields(in, kAngles, record, {&f.P[3], &f.P[4], &f.P[5], &f.PVOL});
  f.MTEST = 0;
  f.NUNIND = 0;
  f.refined = false;
  return true;
}

enum class Kind { fresh, further };

// Stores a solution of the block: a fresh one takes the next row, a further refinement
// replaces the row of the solution in hand.  False when the block's table is full.
bool complete(Block& b, Console& console, int sys, const Found& f, Kind kind) {
  Solutions& s = b.sol;
  if (kind == Kind::fresh || s.NSOLS == 0) {
    if (s.NSOLS == NSOLMX) {
      static const Layout kFull("(' ** DRLOG can''t process any more solutions: max',I5)");
      console.put(kFull.line({NSOLMX}));
      s.NSOLOVR = true;
      return false;
    }
    ++s.NSOLS;
    ++s.counter[static_cast<size_t>(sys)];
    kind = Kind::fresh;
  }
  const auto n = static_cast<size_t>(s.NSOLS - 1);
  s.DCELL[n] = f.P;
  s.M20[n] = f.MTEST;
  s.I20[n] = b.I20MAX - f.NUNIND;
  const cell::UnitCell u = cell::unit_cell(f.P, cell::kDegreesPerRadian7);
  s.QCELL[n] = u.powder;
  s.V[n] = f.refined ? u.volume : f.PVOL;
  if (kind == Kind::fresh) s.APEDIG[n] = SPEDIG6(kCodes[static_cast<size_t>(sys)], s.counter[static_cast<size_t>(sys)]);
  static const Layout kSolution("(' Solution',I3,':  ',A,', M20 =',I5,A)");
  const std::string_view tail = !f.refined ? " (Not refined)" : kind == Kind::further ? " (Further refined)" : "";
  console.put(kSolution.line({s.NSOLS, s.APEDIG[n], f.MTEST, tail}));
  return true;
}

// The solutions of one block.  True when the next block's version line has been read, false
// at the end of the file.
bool scan_block(postproc::Listing& in, Block& b, Console& console) {
  std::string record;
  int sys = 0;
  bool announced = false;  // " NOT REFINED UNIT CELL " was written: its cell follows at once
  Found pending;           // that cell, read where the output writes it
  bool in_hand = false;    // a solution of this system was stored and may be refined further
  bool repeat_follows = false;  // after a not-refined solution: its repeated refinement
  bool full = false;            // the block's table is full: the rest of the block is passed over
  while (in.next(record)) {
    if (block_start(record)) return true;
    if (full) continue;
    const std::string key = cols(record, 1, 16);
    bool header = false;
    for (size_t i = 0; i < kHeaders.size(); ++i)
      if (key == kHeaders[i]) {
        sys = static_cast<int>(i);
        header = true;
      }
    if (header) {
      announced = in_hand = repeat_follows = false;
      continue;
    }
    Found f;
    if (key == "   NUMBER OF SIN") {
      if (!read_refined(in, f)) continue;
      const Kind kind = repeat_follows && in_hand ? Kind::further : Kind::fresh;
      repeat_follows = false;
      full = !complete(b, console, sys, f, kind);
      in_hand = true;
    } else if (key == " NOT REFINED UNI") {
      // The output writes the unrefined cell right after this record, before " THIS MAY BE".
      if (!read_not_refined(in, pending)) continue;
      announced = true;
    } else if (key == " THIS MAY BE THE") {
      if (announced) {
        announced = false;
        full = !complete(b, console, sys, pending, Kind::fresh);
        in_hand = repeat_follows = true;
      } else {
        if (!read_refined(in, f)) continue;
        // Without a first-stage cell of this system there is no solution to refine further.
        full = !complete(b, console, sys, f, in_hand ? Kind::further : Kind::fresh);
        in_hand = true;
      }
    }
  }
  return false;
}

void summary_lines(const DrlogState& st, Block& b, Unit& unit, bool with_description) {
  const Solutions& s = b.sol;
  postproc::for_each_ranked(s.IMSORT, s.V, s.NSOLS, [&](size_t, size_t k, float ratio) {
    LISTER_D(unit, false, with_description, s.I20[k], s.M20[k], s.V[k], ratio, 'P', st.mode->INDXPROG,
             s.APEDIG[k], s.QCELL[k], s.DCELL[k], b.DESCR);
  });
}

// Each block under its own title, with its own count, heading and ranking.
void write_log(DrlogState& st, Unit& log) {
  log.put(postproc_start_records(st.mode->program, "DRLOG", "v1.2"));
  for (Block& b : st.blocks) {
    const Solutions& s = b.sol;
    log.put(b.DESCR.substr(0, static_cast<size_t>(4 * b.NDESC)));
    static const Layout kReported(
        "(I3,' solutions reported (up to ',I2,' obs lines, ','max cell side =',F5.1,', max volume =',F8.1,')')");
    log.put(kReported.line({s.NSOLS, b.IOBS, b.CEM, b.VOL}));
    if (s.NSOLS > 0) {
      LISTER_D(log, true, false, 0, 0, 0, 0, 'P', st.mode->INDXPROG, "", s.QCELL[0], s.DCELL[0], b.DESCR);
      summary_lines(st, b, log, false);
      if (s.NSOLOVR) {
        static const Layout kOnly("('DRLOG could only store the first',I5,' solutions')");
        log.put(kOnly.line({NSOLMX}));
      }
    }
  }
  static const Layout kNoTimes("('(',A,' does not report elapsed times)')");
  log.put(kNoTimes.line({st.mode->program}));
  log.put(postproc_finish_record("DRLOG"));
}

// The observed lines and the search limits of a block, after its title.  False when the
// block ends first.
bool read_lines_and_limits(postproc::Listing& in, Block& b) {
  std::string record;
  // The observed lines stand between the title and the first record after them; the echo
  // of the trial-print option may stand there too and is no line.
  for (;;) {
    if (!next_in_block(in, record)) return false;
    const std::string key = cols(record, 1, 8);
    if (key == " STOP LI" || key == " LINE NU") break;
    if (key_at(record, 1, " PRINT ALL TRIALS WITH IQ GE")) continue;
    ++b.IOBS;
  }
  b.I20MAX = std::min(b.IOBS, 20);
  if (!find_in_block(in, 1, " MAX CEL", record)) return false;
  static const Layout kLimits("(15X,F5.1,17X,F10.1)");
  postproc::read_fields(in, kLimits, record, {&b.CEM, &b.VOL});
  return true;
}

// The heading of the output's first block: the title (its second record), the observed lines
// and the search limits; an output that ends first is no DRUSO90 output.
void read_first_heading(DrlogState& st, Block& b, Console& console) {
  postproc::Listing& in = st.input;
  std::string record;
  if (!in.next(record) || !in.next(record)) postproc::eof_exit(in.name());
  b.DESCR = postproc::title80(record);
  postproc::show_title(console, in.name(), b.DESCR);
  b.NDESC = postproc::trim_title(b.DESCR, st.DSET);
  if (!read_lines_and_limits(in, b)) postproc::eof_exit(in.name());
}

// The heading of a later block, its version line read.  A block that ends before its search
// limits is one that DRUSO90 refused (and stopped on): it has no solutions to report.
bool read_later_heading(DrlogState& st, Block& b, Console& console) {
  postproc::Listing& in = st.input;
  std::string record;
  if (!next_in_block(in, record)) return false;
  b.DESCR = postproc::title80(record);
  if (!read_lines_and_limits(in, b)) return false;
  postproc::show_title(console, in.name(), b.DESCR);
  b.NDESC = postproc::trim_title(b.DESCR, st.DSET);
  return true;
}

void clear(Solutions& s) {
  s.DCELL.assign(NSOLMX, {0, 0, 0, 90, 90, 90});
  s.QCELL.assign(NSOLMX, {});
  s.V.assign(NSOLMX, 0.0f);
  s.I20.assign(NSOLMX, 0);
  s.M20.assign(NSOLMX, 0);
  s.APEDIG.assign(NSOLMX, std::string());
  s.KEY.assign(NSOLMX, 0);
  s.IMSORT.assign(NSOLMX, 0);
}

void rank(Solutions& s) {
  if (s.NSOLS <= 0) return;
  // I20 first, then M(20): a key of 64 bits holds any M(20) without mixing the two.
  for (size_t i = 0; i < static_cast<size_t>(s.NSOLS); ++i)
    s.KEY[i] = static_cast<int64_t>(s.I20[i]) * 100000000LL + s.M20[i];
  MATSORT<int64_t>(s.KEY, s.IMSORT, s.NSOLS);
}

}  // namespace

const Mode* mode_of(std::string_view argument) {
  const std::string_view two = argument.substr(0, 2);
  for (const Mode& m : kModes)
    if (two == m.INDX2) return &m;
  return nullptr;
}

void LOGMAIN(const Arguments& args, Console& console) {
  DrlogState st;
  const std::string mode_arg = args.count() >= 2 ? args.at(2).value_or("") : std::string("DR");
  st.mode = mode_of(mode_arg);
  if (st.mode == nullptr) {
    BANNER(console, "");
    BLANKLN(console);
    static const Layout kUnknown("('** DRLOG: Unrecognised mode (arg %2) = \"',A2,'\" **')");
    error_stop(kUnknown.line({mode_arg.substr(0, 2)}));
  }
  BANNER(console, st.mode->note);
  const auto dataset = args.at(1);
  if (!dataset) {
    BLANKLN(console);
    error_stop("** DRLOG: Dataset name not supplied as arg %1 **");
  }
  if (!valid_dataset_name(*dataset)) {
    BLANKLN(console);
    error_stop("** DRLOG: Invalid dataset name in arg %1 **");
  }
  st.DSET = *dataset;
  const std::string stem = st.DSET + "." + std::string(st.mode->INDX2);
  const std::string input = stem + "O", logname = stem + "G", summary = stem + "M";
  const std::string flag = std::string(st.mode->INDX2) + "LOG.LNK";

  postproc::Listing& in = st.input;
  // The input is checked before the flag file is made: a missing input leaves no file.
  if (!in.open(input)) postproc::open_exit(input);
  FlagFile flag_file;
  postproc::hold_flag_file(flag_file, flag, "DRLOG", flag);
  st.blocks.emplace_back();
  clear(st.blocks.back().sol);
  read_first_heading(st, st.blocks.back(), console);
  bool more = scan_block(in, st.blocks.back(), console);
  while (more) {
    Block b;
    clear(b.sol);
    if (!read_later_heading(st, b, console)) {
      // Cut short by the next block's version line: go on with that block.
      std::string record;
      more = in.next(record) && block_start(record);
      continue;
    }
    st.blocks.push_back(std::move(b));
    more = scan_block(in, st.blocks.back(), console);
  }
  in.close();
  int32_t total = 0;
  for (Block& b : st.blocks) {
    rank(b.sol);
    total += b.sol.NSOLS;
  }

  postproc::write_log_and_summary(
      {input}, logname, [&](Unit& log) { write_log(st, log); }, summary, [&](Unit& sum) {
        for (Block& b : st.blocks) summary_lines(st, b, sum, true);
      });
  console.put(solutions_processed(total));
}

int run_drlog(const Arguments& args, std::istream& in, std::ostream& out) {
  Console console(in, out);
  return run_program(console, [&] { LOGMAIN(args, console); });
}

}  // namespace halvorin::drlog
