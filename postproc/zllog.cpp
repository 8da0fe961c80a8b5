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

// Records of the pass's table from the listing.  False when the second pass finds no
// second table (the normal end).
bool read_table(ZllogState& st, Console& console) {
  postproc::Listing& l = st.listing;
  const std::string suffix = scan_suffix(st.ISCAN);
  Table& t = st.table;
  std::string record;
  if (!l.find(38, "MOST PROBABLE", record)) {
    if (st.ISCAN == 2) return false;
    postproc::eof_exit(l.name(), suffix);
  }
  static const Layout kCount("(33X,I3)");
  int32_t announced = 0;
  postproc::read_fields(l, kCount, record, {&announced}, suffix);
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
  return true;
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
  if (!l.find(1, "1THIS PROGRAM", record) || !l.next(record) || !l.next(record) || !l.next(record))
    postproc::eof_exit(shown(".ZLO"), scan_suffix(1));
  st.DESCR = cols(record, 21, 100);
  st.NDESC = postproc::trim_title(st.DESCR, st.DSET);

  ReplacementFile log, sum;
  // Neither output may be the listing or the short listing the run reads.
  auto read_files = [&] {
    std::vector<std::string> files{name(".ZLO")};
    if (st.short_open) files.push_back(name(".ZLS"));
    return files;
  };
  Table& t = st.table;
  for (st.ISCAN = 1; st.ISCAN <= 2; ++st.ISCAN) {
    if (!read_table(st, console)) break;
    if (st.ISCAN == 1) st.short_open = st.short_listing.open(name(".ZLS"));
    read_short_cells(st);
    if (st.ISCAN == 1) {
      postproc::open_output(log, name(".ZLG"), read_files(), shown(".ZLG"), scan_suffix(1));
      log.put(postproc_start_records(PROGRAM, "ZLLOG", "v1.2"));
      log.put(st.DESCR.substr(0, static_cast<size_t>(4 * st.NDESC)));
      static const Layout kScan1("(I3,' \"most probable\" solutions reported (scan 1):')");
      log.put(kScan1.line({t.NMOST}));
      st.V1 = t.NMOST > 0 ? t.V[0] : 0.0f;
    } else {
      static const Layout kScan2(
          "(' Indexing re-run with zones resorted',/,I3,' \"most probable\" solutions reported (scan 2):')");
      log.put(kScan2.write({t.NMOST}));
    }
    LISTER_E(log, true, false, 0, 0, 0, 0, ' ', INDXPROG, 0, t.QCELL[0], t.DCELL[0], st.DESCR);
    if (st.ISCAN == 1) postproc::open_output(sum, name(".ZLM"), read_files(), shown(".ZLM"), scan_suffix(1));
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
    static const Layout kScan("(' solutions processed (scan',I2,')')");
    console.put(count_record(t.NMOST, 5, kScan.line({st.ISCAN})));
  }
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
