#include "exhaustive/pbmain.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "exhaustive/pbdriver.h"
#include "exhaustive/pbsearch.h"
#include "exhaustive/progress.h"
#include "lib/runtime/format.h"
#include "lib/runtime/stop.h"
#include "lib/summary/runlog.h"
#include "lib/summary/stamps.h"
#include "lib/runtime/print_clock.h"

namespace halvorin::pemb {

using halvorin::Layout;

namespace {

constexpr std::string_view kDeckName = "PEMB.DAT";
constexpr std::string_view kListingName = "PEMB.OUT";
constexpr std::string_view kRestartName = "PEMB.RST";

// Detaches the state from the files of the run however PBMAIN ends, so a state that
// outlives the run never points at closed units.
struct DetachOnExit {
  PembState& st;
  ~DetachOnExit() {
    st.io.units = halvorin::UnitTable{};
    st.io.deck = nullptr;
    st.io.rewind_deck = nullptr;
    st.io.write_restart = nullptr;
  }
};

// The input deck read record by record, so a deck of any length takes no more memory than
// its longest record.  A record ends at LF; a CR before the LF and a Ctrl-Z that ends the
// file are dropped.  The deck can be started again from its first record.
class DeckFile : public halvorin::RecordSource {
 public:
  bool open(const std::string& name) {
    name_ = name;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(name, ec)) return false;
    in_.open(name, std::ios::binary);
    return static_cast<bool>(in_);
  }
  void open_or_stop(const std::string& name) {
    if (!open(name)) halvorin::error_stop(halvorin::open_error(name));
  }
  void rewind() {
    in_.clear();
    in_.seekg(0);
    pos_ = 0;
  }
  bool next(std::string& record) override {
    if (!std::getline(in_, record)) {
      if (in_.bad()) halvorin::error_stop(halvorin::read_error(name_, pos_ + 1));
      return false;
    }
    const bool last = in_.eof() || in_.peek() == std::char_traits<char>::eof();
    if (last && !record.empty() && record.back() == '\x1a') {
      record.pop_back();
      // a Ctrl-Z alone on the last line is the end mark, not a record
      if (record.empty()) return false;
    }
    if (!record.empty() && record.back() == '\r') record.pop_back();
    ++pos_;
    return true;
  }
  const std::string& name() const override { return name_; }
  int32_t record_number() const override { return pos_; }

 private:
  std::ifstream in_;
  std::string name_;
  int32_t pos_ = 0;
};

// The records of a regular file, or none (absent, unreadable, not a regular file).
std::vector<std::string> read_if_regular(const std::string& name) {
  std::vector<std::string> records;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(name, ec)) return records;
  halvorin::InputFile f;
  if (!f.open(name)) return records;
  std::string r;
  while (f.next(r)) records.push_back(r);
  return records;
}

std::vector<std::string> banner(const PembState& st) {
  const RunId& id = st.runid;
  return {
      "Quelmo X-RAY POWDER DIAGRAM INDEXING ROUTINE, (Base release 1Feb74)",
      "",
      "Exhaustive assignment of indices to the basic lines, crystal system by crystal system,",
      "from cubic down to triclinic, with figure-of-merit traps and a restart file,",
      "adapted to the KORV2RUN system: fixed file names, run log and summary lines.",
      "",
      id.PVERS + ", exhaustive index search of the Halvorin suite, " + id.PDATE + "    [Run on " +
          halvorin::DATENOW() + " at " + halvorin::TIMENOW() + "]",
  };
}

}  // namespace

void OVERPR(PembState& st) { st.io.units.put(kConsole, "+"); }

void CPUZERO(PembState& st, int32_t& ticks) { ticks = st.processor_clock ? st.processor_clock() : 0; }

void CPUTIME(PembState& st) {
  static const Layout kCpu("('*** ELAPSED C.P.U. TIME = ',I4,' MIN. ',F8.4,' SEC. ***',/)");
  int32_t ticks = 0;
  CPUZERO(st, ticks);
  if (ticks == 0) return;
  const float seconds = st.units.TICK * static_cast<float>(ticks);
  // |ticks| < 2**31 at 1/1000 s per tick: the minutes stay far inside the integer range.
  const auto minutes = static_cast<int32_t>(seconds / 60.0f);
  const float rest = seconds - static_cast<float>(minutes) * 60.0f;
  st.io.units.put(st.listu.LUOUT, kCpu.write({minutes, rest}));
}

void listing_and_console(PembState& st, const std::vector<std::string>& records) {
  st.io.units.put(st.listu.LUOUT, records);
  for (const auto& r : records) st.io.units.put(kConsole, " " + r);
}

void PBMAIN(PembState& st, const halvorin::Arguments& args, halvorin::Console& console) {
  // The console as the run shows it: the progress marks at a bounded rate, so that a long
  // search redirected to a file leaves a small log; every other record as it comes.
  ProgressConsole shown(console, &console.output());
  DetachOnExit detach{st};
  st.io.units = halvorin::UnitTable{};
  st.io.units.bind(kConsole, &shown);
  st.runid = RunId{};
  st.runlog.INDXPROG = st.runid.PNAME + st.runid.PVERS + "  ";

  const auto dataset = args.at(1);
  if (!dataset || !halvorin::valid_dataset_name(*dataset))
    halvorin::error_stop("No valid dataset name supplied as arg %1");

  // The deck is the one input: a missing deck stops before any file of the run is touched.
  DeckFile deck;
  deck.open_or_stop(std::string(kDeckName));
  st.io.deck = &deck;
  st.io.rewind_deck = [&deck] { deck.rewind(); };
  if (halvorin::same_file(std::string(kRestartName), std::string(kDeckName)))
    halvorin::error_stop(halvorin::open_error(kRestartName));

  // The flag file, held locked for the whole run: a second run in this folder is refused
  // before it touches an output.
  const std::string flag_name = st.runid.PCODE + "LOG.LNK";
  halvorin::FlagFile flag;
  flag.acquire_or_stop(flag_name, st.runid.PNAME, "** " + st.runlog.INDXPROG + " unable to open flagfile");

  st.units = Units{};
  st.listu.LUOUT = 6;
  RunLog& log = st.runlog;
  log.LUHEAD = 1;
  log.LUBODY = 2;
  log.LUTAIL = 3;
  log.LUSUM = 4;
  // Every output is checked before any is truncated, so an output that cannot be opened
  // leaves the previous run's outputs as they were.
  halvorin::OutputSet files;
  files.input(std::string(kDeckName));
  files.input(flag_name);
  files.input(std::string(kRestartName));
  const std::vector<std::pair<std::string, int32_t>> outputs = {
      {std::string(kListingName), st.listu.LUOUT}, {"PEMB.$$$", st.units.LUSCR}, {"PEMB.CEL", st.units.LUCEL},
      {"PEMB.APL", st.units.LUAPL},  {"PEMB.LGH", log.LUHEAD}, {"PEMB.LGB", log.LUBODY},
      {"PEMB.LGT", log.LUTAIL},      {"PEMB.SUM", log.LUSUM}};
  for (const auto& [name, lu] : outputs) st.io.units.bind(lu, &files.add(name));
  // The restart file is read before it is written, and replaced only when the search ends
  // or is suspended; one that could never be read or replaced (a folder, a FIFO, a device,
  // a link to nowhere, a folder where no file can be made) is refused before any output is
  // touched.
  const std::string restart_name(kRestartName);
  std::error_code ec;
  const auto restart_status = std::filesystem::status(restart_name, ec);
  const bool dangling = std::filesystem::is_symlink(std::filesystem::symlink_status(restart_name, ec)) &&
                        !std::filesystem::exists(restart_status);
  if (dangling || (std::filesystem::exists(restart_status) && !std::filesystem::is_regular_file(restart_status)))
    halvorin::error_stop(halvorin::open_error(kRestartName));
  {
    halvorin::ReplacementFile probe;  // abandoned: leaves the file as it is and no temporary
    if (!probe.open(restart_name)) halvorin::error_stop(halvorin::open_error(kRestartName));
  }
  st.carry = CarryOver{};
  st.carry.restart = read_if_regular(restart_name);
  // A damaged restart file stops the run here, with every output as it was.
  check_restart(st.carry.restart, deck, [&deck] { deck.rewind(); });
  deck.rewind();
  // A resumed run carries the solutions of its suspended part over into its own files.
  st.carry.cel = read_if_regular("PEMB.CEL");
  st.carry.apl = read_if_regular("PEMB.APL");
  st.carry.body = read_if_regular("PEMB.LGB");
  st.carry.sum = read_if_regular("PEMB.SUM");
  files.open_or_stop();
  if (!halvorin::touch_flag_file(std::string(kRestartName)))
    halvorin::error_stop(halvorin::open_error(kRestartName));
  st.io.write_restart = [](const std::vector<std::string>& records) {
    halvorin::ReplacementFile restart;
    restart.open_or_stop(std::string(kRestartName));
    restart.put(records);
    if (!restart.commit()) halvorin::error_stop(halvorin::write_error(kRestartName));
  };

  log.TSTART = halvorin::SECNOW();
  listing_and_console(st, banner(st));
  st.io.units.put(st.listu.LUOUT, std::vector<std::string>{"STANDARD UNIT SETTINGS", ""});

  st.io.units.put(log.LUHEAD, halvorin::run_start_records(st.runid.PNAME, st.runid.PVERS));

  log.NSOL = 0;
  const std::vector<std::string> refused = PBDRIVER(st);

  const double elapsed = halvorin::elapsed_seconds(log.TSTART, halvorin::SECNOW());
  static const Layout kEndListing(
      "(/,'End of ',A,' ',A,' indexing run [',A7,' at ',A8,']',/,'   Total elapsed time for run:',F11.2,' sec')");
  static const Layout kEndConsole(
      "(/,' End of ',A,' ',A,' indexing run [',A7,' at ',A8,']',/,'    Total elapsed time for run:',F11.2,' sec',/)");
  st.io.units.put(st.listu.LUOUT,
      kEndListing.write({st.runid.PNAME, st.runid.PVERS, halvorin::DATENOW(), halvorin::TIMENOW(), elapsed}));
  st.io.units.put(kConsole,
      kEndConsole.write({st.runid.PNAME, st.runid.PVERS, halvorin::DATENOW(), halvorin::TIMENOW(), elapsed}));
  st.io.units.put(log.LUTAIL, halvorin::run_finish_record(st.runid.PNAME, st.runid.PVERS, elapsed));

  // Checked close: a write error, also in the last buffered records, is an error stop.
  files.close();
  // A refused dataset ends with its message, never as a normal end.
  if (!refused.empty()) {
    std::string message = refused.front();
    for (size_t k = 1; k < refused.size(); ++k) message += "\n" + refused[k];
    halvorin::refused_stop(message);
  }
  halvorin::stop_run();
}

int run_pemb(const halvorin::Arguments& args, std::istream& in, std::ostream& out, ProcessorClock clock,
             const Workers* workers, RunReport* report) {
  halvorin::Console console(in, out);
  auto st = std::make_unique<PembState>();
  if (clock) st->processor_clock = std::move(clock);
  if (workers) st->workers = *workers;
  const int status = halvorin::run_program(console, [&] { PBMAIN(*st, args, console); });
  if (report) {
    report->counts = st->search.counts;
    report->subtrees = st->workers.subtrees;
    report->reruns = st->workers.reruns;
    report->solutions = st->runlog.NSOL;
  }
  return status;
}

}  // namespace halvorin::pemb
