#include "postproc/mdlog.h"

#include <iostream>

#include "lib/cell/unit_cell.h"
#include "lib/runtime/format.h"
#include "lib/runtime/stop.h"
#include "lib/summary/lister.h"
#include "lib/summary/pedigree.h"
#include "lib/summary/runlog.h"

namespace halvorin::mdlog {

using postproc::cols;
using postproc::key_at;

namespace {

constexpr std::string_view INDXONLY = "MERDAN91";
constexpr std::string_view INDXPROG = "MERDAN91/log";
constexpr std::string_view FLAGFILE = "MDLOG.LNK";

// A merit printed as asterisks did not fit F7.1: it is larger than any that did.
constexpr float kMeritBeyondField = 1.0e7f;

struct System {
  std::string_view header;  // columns 21-28 of the system's heading record
  std::string_view code;    // pedigree code
  int direct_column;        // where "DIRECT" stands on its cell record
};

constexpr std::array<System, 6> kSystems{{
    {" C U B I", "Cub", 7},
    {"T E T R ", "Tet", 7},
    {"H E X A ", "Hex", 7},
    {"O R T H ", "Ort", 3},
    {"M O N O ", "Mon", 2},
    {"T R I C ", "Tri", 2},
}};
enum SystemIndex { kCub, kTet, kHex, kOrt, kMon, kTri, kNone };

int system_of(std::string_view record) {
  const std::string key = cols(record, 21, 28);
  for (size_t i = 0; i < kSystems.size(); ++i)
    if (key == kSystems[i].header) return static_cast<int>(i);
  return kNone;
}

// The producer lists a refined cell a second time, unrefined, after this warning.
bool announces_repeat(std::string_view record) { return key_at(record, 15, "THE NEXT SOLUTION IS SAME"); }

int32_t& counter_of(Solutions& s, int sys) {
  switch (sys) {
    case kCub: return s.NCUB;
    case kTet: return s.NTET;
    case kHex: return s.NHEX;
    case kOrt: return s.NORT;
    case kMon: return s.NMON;
    default: return s.NTRI;
  }
}

// Title words from MERDAN91's input file; a missing or unreadable file leaves the title open.
void title_from_input(MdlogState& st, Console& console, const std::string& name) {
  InputFile in;
  std::string record;
  if (!in.open(name) || !in.next(record)) return;
  st.DESCR = postproc::title80(record);
  postproc::show_title(console, name, st.DESCR);
  st.LTITLE = true;
}

void title_from_listing(MdlogState& st, Console& console) {
  postproc::Listing& l = st.log.INDVO;
  std::string record;
  if (!l.find(8, "--------", record) || !l.next(record)) postproc::eof_exit(l.name());
  st.DESCR = cols(record, 10, 73) + std::string(16, ' ');
  postproc::show_title(console, l.name(), st.DESCR);
  st.LTITLE = true;
}

// The observed lines of the input-data block: theta, 2-theta and Q are listed with three
// decimals (point in column 18), d values with four (point in column 17).
void count_lines(MdlogState& st, Console& console) {
  postproc::Listing& l = st.log.INDVO;
  std::string record;
  auto fail = [&] {
    st.IOBS = 20;
    console.put(list_record({"No success counting observed lines:  20 assumed"}));
    l.rewind();
  };
  if (!l.find(37, "INPUT DA", record)) return fail();
  int point = 18;
  for (;;) {
    if (!l.next(record)) return fail();
    if (key_at(record, 15, "D VALUES")) point = 17;
    if (cols(record, point, point) == ".") break;
  }
  st.IOBS = 1;
  for (;;) {
    if (!l.next(record)) return fail();
    if (cols(record, point, point) != ".") break;
    ++st.IOBS;
  }
  console.put(count_record(st.IOBS, 4, " observed lines counted"));
}

// The cell of the system's "DIRECT" record (triclinic: the record after it); false at the
// end of the listing.  A heading of another system met on the way becomes the system in hand.
bool read_cell(MdlogState& st, int& sys, std::array<float, 6>& cell) {
  postproc::Listing& l = st.log.INDVO;
  std::string record;
  for (;;) {
    if (!l.next(record)) return false;
    const int other = system_of(record);
    if (other != kNone) {
      sys = other;
      continue;
    }
    if (key_at(record, kSystems[static_cast<size_t>(sys)].direct_column, "DIRECT")) break;
  }
  static const Layout kCubicCell("(31X,F9.5)");
  static const Layout kAxialCell("(31X,F9.5,4X,F9.5)");
  static const Layout kOrthoCell("(27X,F9.5,4X,F9.5,4X,F9.5)");
  static const Layout kMonoCell("(23X,F7.4,3X,F7.4,3X,F7.4,6X,F7.3)");
  static const Layout kTricCell("(3X,F7.4,3X,F7.4,3X,F7.4,6X,F7.3,5X,F7.3,5X,F7.3)");
  float a = 0, b = 0, c = 0, al = 90, be = 90, ga = 90;
  switch (sys) {
    case kCub:
      postproc::read_fields(l, kCubicCell, record, {&a});
      cell = {a, a, a, 90, 90, 90};
      break;
    case kTet:
    case kHex:
      postproc::read_fields(l, kAxialCell, record, {&a, &c});
      cell = {a, a, c, 90, 90, sys == kHex ? 120.0f : 90.0f};
      break;
    case kOrt:
      postproc::read_fields(l, kOrthoCell, record, {&a, &b, &c});
      cell = {a, b, c, 90, 90, 90};
      break;
    case kMon:
      postproc::read_fields(l, kMonoCell, record, {&a, &b, &c, &be});
      cell = {a, b, c, 90, be, 90};
      break;
    default:
      if (!l.next(record)) return false;
      postproc::read_fields(l, kTricCell, record, {&a, &b, &c, &al, &be, &ga});
      cell = {a, b, c, al, be, ga};
      break;
  }
  return true;
}

void store(MdlogState& st, Console& console, int sys, const std::array<float, 6>& cell, float merit) {
  Solutions& s = st.sol;
  const auto n = static_cast<size_t>(s.NSOLS);
  ++s.NSOLS;
  const int32_t count = ++counter_of(s, sys);
  s.DCELL[n] = cell;
  s.M20[n] = merit;
  const halvorin::cell::UnitCell u = halvorin::cell::unit_cell(cell, halvorin::cell::kDegreesPerRadian7);
  s.QCELL[n] = u.powder;
  s.V[n] = u.volume;
  s.APEDIG[n] = SPEDIG6(kSystems[static_cast<size_t>(sys)].code, count);
  static const Layout kSolution("(' Solution',I3,':  ',A,', M20 =',F7.1)");
  console.put(kSolution.line({s.NSOLS, s.APEDIG[n], merit}));
}

void scan_solutions(MdlogState& st, Console& console) {
  postproc::Listing& l = st.log.INDVO;
  std::string record;
  bool repeat = false;
  while (l.next(record)) {
    if (announces_repeat(record)) {
      repeat = true;
      continue;
    }
    int sys = system_of(record);
    if (sys == kNone) continue;
    std::array<float, 6> cell{};
    if (!read_cell(st, sys, cell)) break;
    int32_t I20 = 0;
    float merit = -1.0f;
    M20SCAN(st, I20, merit);
    if (merit < 0.0f) {
      if (l.at_end()) break;
      // The next system heading came first: only this solution has no merit.
      static const Layout kNoMerit("(' ** No M( record after a ',A,' cell: solution dropped')");
      console.put(kNoMerit.line({kSystems[static_cast<size_t>(sys)].code}));
      repeat = false;
      continue;
    }
    if (repeat) {
      // The unrefined second listing of the solution just stored is not a new solution.
      repeat = false;
      continue;
    }
    if (st.sol.NSOLS == NSOLMX) {
      static const Layout kFull("(' ** MDLOG can''t process any more solutions: max',I5)");
      console.put(kFull.line({NSOLMX}));
      st.sol.NSOLOVR = true;
      break;
    }
    store(st, console, sys, cell, merit);
  }
}

// Seconds from the record keyed at `first`; 0 when the listing has no such record, and
// `found` tells the two apart (a time read as 0.000 is still a time the listing gave).
float elapsed(postproc::Listing& l, int first, std::string_view key, const Layout& value, bool& failed, bool& found) {
  std::string record;
  float seconds = 0;
  found = false;
  l.rewind();
  if (!l.find(first, key, record)) return 0;
  if (!value.read_record(record, {&seconds}).ok()) failed = true;
  found = !failed;
  return failed ? 0.0f : seconds;
}

void scan_times(MdlogState& st, Console& console) {
  postproc::Listing& l = st.log.INDVO;
  static const Layout kOrthValue("(66X,F9.3)");
  static const Layout kMonoValue("(64X,F9.3)");
  static const Layout kTotalValue("(37X,F11.4)");
  bool failed = false;
  st.TORT = elapsed(l, 36, "DOWN TO ORTH", kOrthValue, failed, st.TORT_read);
  if (failed) return;
  if (st.TORT_read) {
    static const Layout k("(' Elapsed time in ',A,' down to orthorhombic:',F9.3)");
    console.put(k.line({INDXONLY, st.TORT}));
  }
  st.TMON = elapsed(l, 36, "DOWN TO MONO", kMonoValue, failed, st.TMON_read);
  if (failed) return;
  if (st.TMON_read) {
    static const Layout k("(' Elapsed time in ',A,' down to monoclinic:',F11.3)");
    console.put(k.line({INDXONLY, st.TMON}));
  }
  st.TTOT = elapsed(l, 8, "T O T A ", kTotalValue, failed, st.TTOT_read);
  if (failed) postproc::read_exit(l.name());
  if (st.TTOT_read) {
    static const Layout k("(' Total elapsed time in ',A,' read as:',F16.3)");
    console.put(k.line({INDXONLY, st.TTOT}));
  }
}

void summary_lines(MdlogState& st, Unit& unit, bool with_description) {
  Solutions& s = st.sol;
  const int32_t I20 = std::min(st.IOBS, 20);
  postproc::for_each_ranked(s.IMSORT, s.V, s.NSOLS, [&](size_t i, size_t k, float ratio) {
    LISTER(unit, false, with_description, I20, s.M20[i], s.V[k], ratio, 'P', INDXPROG, s.APEDIG[k], s.QCELL[k],
           s.DCELL[k], st.DESCR);
  });
}

void write_log(MdlogState& st, Unit& log) {
  Solutions& s = st.sol;
  log.put(postproc_start_records(INDXONLY, "MDLOG", "v2.1"));
  log.put(st.DESCR.substr(0, static_cast<size_t>(4 * st.NDESC)));
  if (s.NSOLS > 0) {
    static const Layout kReported("(I3,' solutions reported:')");
    log.put(kReported.line({s.NSOLS}));
    LISTER(log, true, false, 0, 0, 0, 0, 'P', INDXPROG, "", s.QCELL[0], s.DCELL[0], st.DESCR);
    summary_lines(st, log, false);
    if (s.NSOLOVR) {
      static const Layout kOnly("('MDLOG could only store the first',I5,' solutions')");
      log.put(kOnly.line({NSOLMX}));
    }
  } else {
    log.put("No valid solutions were reported");
  }
  static const Layout kOrt("('Elapsed time in ',A,' down to orthorhombic:',F9.3,' sec')");
  static const Layout kNoOrt("('(',A,' did not report the elapsed time down to ','orthorhombic)')");
  static const Layout kMon("('Elapsed time in ',A,' down to monoclinic:',F11.3,' sec')");
  static const Layout kNoMon("('(',A,' did not report the elapsed time down to ','monoclinic)')");
  static const Layout kTot("('Total elapsed time reported by ',A,':',F15.3,' sec')");
  static const Layout kNoTot("('(',A,' did not report a total elapsed time)')");
  // A time read as 0.000 is reported as read: "did not report" would say the listing lacks it.
  // A negative time down to a system is no elapsed time.
  log.put(st.TORT_read && st.TORT >= 0.0f ? kOrt.line({INDXONLY, st.TORT}) : kNoOrt.line({INDXONLY}));
  log.put(st.TMON_read && st.TMON >= 0.0f ? kMon.line({INDXONLY, st.TMON}) : kNoMon.line({INDXONLY}));
  log.put(st.TTOT_read ? kTot.line({INDXONLY, st.TTOT}) : kNoTot.line({INDXONLY}));
  log.put(postproc_finish_record("MDLOG"));
}

}  // namespace

void M20SCAN(MdlogState& st, int32_t& I20, float& AM20) {
  postproc::Listing& l = st.log.INDVO;
  AM20 = -1.0f;
  std::string record;
  while (l.next(record)) {
    if (system_of(record) != kNone || announces_repeat(record)) {
      l.backspace();
      return;
    }
    if (!key_at(record, 21, " M( ")) continue;
    // The merit stands in F7.1 at columns 30-36, so a merit of 1000 or more is read whole.
    static const Layout kI20("(24X,I2)");
    static const Layout kMerit("(29X,F7.1)");
    if (!kI20.read_record(record, {&I20}).ok()) I20 = 0;
    if (cols(record, 30, 36).find('*') != std::string::npos) {
      AM20 = kMeritBeyondField;
      return;
    }
    float m = -1.0f;
    if (kMerit.read_record(record, {&m}).ok()) AM20 = m;
    return;
  }
}

void MDLMAIN(const Arguments& args, Console& console) {
  MdlogState st;
  console.put(std::vector<std::string>{" ", " MDLOG v2.1, 4Jun02"});
  const auto dataset = args.at(1);
  if (!dataset || !valid_dataset_name(*dataset)) error_stop("No valid dataset name supplied as arg %1");
  st.DSET = *dataset;
  const std::string mdd = st.DSET + ".MDD", mdo = st.DSET + ".MDO", mdg = st.DSET + ".MDG", mdm = st.DSET + ".MDM";
  Solutions& s = st.sol;
  s.DCELL.assign(NSOLMX, {0, 0, 0, 90, 90, 90});
  s.QCELL.assign(NSOLMX, {});
  s.V.assign(NSOLMX, 0.0f);
  s.M20.assign(NSOLMX, 0.0f);
  s.APEDIG.assign(NSOLMX, std::string());
  s.IMSORT.assign(NSOLMX, 0);

  // The listing is checked before the flag file is made: a missing listing leaves no file.
  postproc::Listing& l = st.log.INDVO;
  if (!l.open(mdo)) postproc::open_exit(mdo);
  FlagFile flag;
  postproc::hold_flag_file(flag, std::string(FLAGFILE), "MDLOG", FLAGFILE);
  title_from_input(st, console, mdd);
  if (!st.LTITLE) title_from_listing(st, console);
  st.NDESC = postproc::trim_title(st.DESCR, st.DSET);
  count_lines(st, console);
  scan_solutions(st, console);
  scan_times(st, console);
  l.close();
  if (s.NSOLS > 0) MATSORTD(s.M20, s.IMSORT, s.NSOLS);

  // The title file is read too, so neither output may be it.
  std::vector<std::string> inputs{mdo};
  if (file_exists(mdd)) inputs.push_back(mdd);
  postproc::write_log_and_summary(
      inputs, mdg, [&](Unit& log) { write_log(st, log); }, mdm,
      [&](Unit& sum) { summary_lines(st, sum, true); });
  console.put(solutions_processed(s.NSOLS));
}

int run_mdlog(const Arguments& args, std::istream& in, std::ostream& out) {
  Console console(in, out);
  return run_program(console, [&] { MDLMAIN(args, console); });
}

}  // namespace halvorin::mdlog
