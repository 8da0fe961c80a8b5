#include "postproc/zllog.h"

#include <iostream>

#include "lib/cell/unit_cell.h"
#include "lib/runtime/clock.h"
#include "lib/runtime/format.h"
#include "lib/runtime/stop.h"
#include "lib/summary/lister.h"
#include "lib/summary/runlog.h"
#include "lib/summary/stamps.h"

namespace halvorin::zllog {

using postproc::cols;
using postproc::key_at;

namespace {

constexpr std::string_view INDXPROG = "ZEL12/log   ";
constexpr std::string_view PROGRAM = "ZEL12";

std::string scan_suffix(int32_t scan) {
  static const Layout kScan("(' (scan',I2,')')");
  return kScan.line({scan});
}

// What the listing holds next: a table of most probable solutions, the title block of the
// next problem, or its end.
enum class Next { table, problem, end };

Next read_on(postproc::Listing& l, std::string& record) {
  while (l.next(record)) {
    if (key_at(record, 38, "MOST PROBABLE")) return Next::table;
    if (key_at(record, 1, "1THIS PROGRAM")) return Next::problem;
  }
  return Next::end;
}

// The title of a problem: the third record after its "1THIS PROGRAM" record.  False when the
// listing ends first.
bool read_title(ZllogState& st) {
  postproc::Listing& l = st.listing;
  std::string record;
  if (!l.next(record) || !l.next(record) || !l.next(record)) return false;
  st.DESCR = cols(record, 21, 100);
  st.NDESC = postproc::trim_title(st.DESCR, st.DSET);
  return true;
}

// The rest of a table whose "MOST PROBABLE" record has been read: its solutions and their
// direct cells.
void read_table(ZllogState& st, Console& console, const std::string& heading) {
  postproc::Listing& l = st.listing;
  const std::string suffix = scan_suffix(st.ISCAN);
  Table& t = st.table;
  std::string record;
  static const Layout kCount("(33X,I3)");
  int32_t announced = 0;
  postproc::read_fields(l, kCount, heading, {&announced}, suffix);
  // The table holds ten solutions; a count of 0 or below lists none.
  t.NMOST = std::clamp(announced, 0, Table::kCapacity);
  if (announced > Table::kCapacity) {
    static const Layout kFull("(' ** ZLLOG can''t process any more solutions: max',I5)");
    console.put(kFull.line({Table::kCapacity}));
  }
  static const Layout kSolution("(1X,6F9.2,I8,1X,F9.1,I8,9X,A1)");
  static const Layout kCell("(1X,6F9.3,F12.2)");
  if (!l.find(5, "Q(A)", record)) postproc::eof_exit(l.name(), suffix);
  for (size_t i = 0; i < static_cast<size_t>(t.NMOST); ++i) {
    if (!l.next(record)) postproc::eof_exit(l.name(), suffix);
    std::string bl;
    std::array<float, 6>& q = t.QCELL[i];
    postproc::read_fields(l, kSolution, record,
                          {&q[0], &q[1], &q[2], &q[3], &q[4], &q[5], &t.I20[i], &t.MERIT[i], &t.IPED[i], &bl},
                          suffix);
    t.BL[i] = bl.empty() ? ' ' : bl[0];
  }
  if (!l.find(6, "A", record)) postproc::eof_exit(l.name(), suffix);
  for (size_t i = 0; i < static_cast<size_t>(t.NMOST); ++i) {
    // With a molecular weight the cell contents overprint each cell record ("+" in column
    // 1): read as a cell, such a record would give a cell of zeros and shift every later one.
    do {
      if (!l.next(record)) postproc::eof_exit(l.name(), suffix);
    } while (key_at(record, 1, "+"));
    std::array<float, 6>& d = t.DCELL[i];
    postproc::read_fields(l, kCell, record, {&d[0], &d[1], &d[2], &d[3], &d[4], &d[5], &t.V[i]}, suffix);
  }
}

// The 4-decimal cells of the short listing replace the listing's; the short listing never
// stops the run.
void read_short_cells(ZllogState& st) {
  if (!st.short_open) return;
  postproc::Listing& s = st.short_listing;
  Table& t = st.table;
  std::string record;
  if (!s.find(28, "MOST PROBABLE", record) || !s.find(5, "Q(A)", record) || !s.find(6, "A", record)) return;
  static const Layout kCell("(1X,6F9.4)");
  for (size_t i = 0; i < static_cast<size_t>(t.NMOST); ++i) {
    std::array<float, 6> d{};
    if (!s.next(record) || !kCell.read_record(record, {&d[0], &d[1], &d[2], &d[3], &d[4], &d[5]}).ok()) return;
    t.DCELL[i] = d;
  }
}

const Layout kProcessed("(' solutions processed (scan',I2,')')");
const Layout kScan1("(I3,' \"most probable\" solutions reported (scan 1):')");

// A problem ZEL12 wrote no table for (skipped, or no lattice found): its title and a count
// of none, so that every problem of the listing has its block in the log.
void write_untabled(ZllogState& st, Console& console, Unit& log) {
  for (const Untabled& p : st.untabled) {
    log.put(p.DESCR.substr(0, static_cast<size_t>(4 * p.NDESC)));
    log.put(kScan1.line({0}));
    console.put(count_record(0, 5, kProcessed.line({1})));
  }
  st.untabled.clear();
}

// The table in hand, with its count line, under its problem's title (scan 1) or as the
// problem's rerun (scan 2).
void write_table(ZllogState& st, Console& console, Unit& log, Unit& sum) {
  Table& t = st.table;
  if (st.ISCAN == 1) {
    log.put(st.DESCR.substr(0, static_cast<size_t>(4 * st.NDESC)));
    log.put(kScan1.line({t.NMOST}));
    st.V1 = t.NMOST > 0 ? t.V[0] : 0.0f;
  } else {
    static const Layout kScan2(
        "(' Indexing re-run with zones resorted',/,I3,' \"most probable\" solutions reported (scan 2):')");
    log.put(kScan2.write({t.NMOST}));
  }
  LISTER_E(log, true, false, 0, 0, 0, 0, ' ', INDXPROG, 0, t.QCELL[0], t.DCELL[0], st.DESCR);
  for (size_t i = 0; i < static_cast<size_t>(t.NMOST); ++i) {
    const auto& d = t.DCELL[i];
    const cell::UnitCell u = cell::unit_cell(d, cell::kDegreesPerRadian7);
    t.V[i] = (t.V[i] + u.volume) / 2.0f;
    const auto& q = t.QCELL[i] = u.powder;
    // Without a first solution there is no volume to compare with.
    const float ratio = st.V1 > 0.0f ? t.V[i] / st.V1 : 0.0f;
    LISTER_E(log, false, false, t.I20[i], t.MERIT[i], t.V[i], ratio, t.BL[i], INDXPROG, t.IPED[i], q, d, st.DESCR);
    LISTER_E(sum, false, true, t.I20[i], t.MERIT[i], t.V[i], ratio, t.BL[i], INDXPROG, t.IPED[i], q, d, st.DESCR);
  }
  console.put(count_record(t.NMOST, 5, kProcessed.line({st.ISCAN})));
}

}  // namespace

void ZLLMAIN(const Arguments& args, Console& console) {
  ZllogState st;
  console.put(std::vector<std::string>{" ", " ZLLOG v2.1, 13Jul02"});
  const auto dataset = args.at(1);
  if (!dataset || !valid_dataset_name(*dataset)) error_stop("No valid dataset name supplied as arg %1");
  st.DSET = *dataset;
  std::string field = st.DSET;
  field.resize(8, ' ');
  // Messages show the dataset field with its blanks ("AB      .ZLO"); the files have none.
  auto name = [&](std::string_view ext) { return st.DSET + std::string(ext); };
  auto shown = [&](std::string_view ext) { return field + std::string(ext); };
  // The listing is checked before the flag file is made: a missing listing leaves no file.
  postproc::Listing& l = st.listing;
  if (!l.open(name(".ZLO"))) postproc::open_exit(shown(".ZLO"), scan_suffix(1));
  FlagFile flag;
  postproc::hold_flag_file(flag, "ZLLOG.LNK", "ZLLOG", "ZLLOG.LNK", scan_suffix(1));
  std::string record;
  if (!l.find(1, "1THIS PROGRAM", record) || !read_title(st)) postproc::eof_exit(shown(".ZLO"), scan_suffix(1));

  ReplacementFile log, sum;
  // Neither output may be the listing or the short listing the run reads.
  auto read_files = [&] {
    std::vector<std::string> files{name(".ZLO")};
    if (st.short_open) files.push_back(name(".ZLS"));
    return files;
  };
  bool any_table = false;
  for (;;) {
    const Next next = read_on(l, record);
    if (next == Next::table) {
      // A problem has at most two tables: the second is its rerun with the zones resorted.
      st.ISCAN = ++st.tables == 1 ? 1 : 2;
      read_table(st, console, record);
      if (!any_table) st.short_open = st.short_listing.open(name(".ZLS"));
      // The short listing holds the same tables in the same order.
      read_short_cells(st);
      if (!any_table) {
        postproc::open_output(log, name(".ZLG"), read_files(), shown(".ZLG"), scan_suffix(1));
        postproc::open_output(sum, name(".ZLM"), read_files(), shown(".ZLM"), scan_suffix(1));
        log.put(postproc_start_records(PROGRAM, "ZLLOG", "v1.2"));
        any_table = true;
      }
      write_untabled(st, console, log);
      write_table(st, console, log, sum);
      continue;
    }
    if (st.tables == 0) st.untabled.push_back({st.DESCR, st.NDESC});
    // The next problem; a title block cut short holds no problem to report.
    if (next == Next::end || !read_title(st)) break;
    st.tables = 0;
  }
  // A listing without any table of most probable solutions is not one ZLLOG can read.
  if (!any_table) postproc::eof_exit(l.name(), scan_suffix(1));
  write_untabled(st, console, log);
  static const Layout kFinish("('ZLLOG run finished on ',A7,' at ',A8,' (',A5,' elapsed time not available)')");
  const ClockReading now = read_clock();
  log.put(kFinish.line({date_stamp(now), time_stamp(now), PROGRAM}));
  log.close();
  sum.close();
  if (!log.commit()) error_stop(write_error(name(".ZLG")));
  if (!sum.commit()) error_stop(write_error(name(".ZLM")));
  console.put(" ");
}

int run_zllog(const Arguments& args, std::istream& in, std::ostream& out) {
  Console console(in, out);
  return run_program(console, [&] { ZLLMAIN(args, console); });
}

}  // namespace halvorin::zllog
