/*
 * Runs the program from its argument to the closing log record. TNMAIN takes the flag file, has
 * read_problem read and check the input, and only then opens the outputs and binds them to unit
 * numbers. run writes everything through those units: the echo of the input, the search results,
 * the deck and the results of the GAPK stage. The order matters because opening truncates the
 * outputs, so refused input must stop the program before that.
 */
#include "gridsearch/tirn_driver.h"

#include <cmath>
#include <string>
#include <vector>

#include "gridsearch/tirn_deck.h"
#include "gridsearch/tirn_gapk.h"
#include "gridsearch/tirn_search.h"
#include "lib/runtime/stop.h"
#include "lib/summary/runlog.h"
#include "lib/summary/stamps.h"
#include "lib/runtime/print_clock.h"

namespace halvorin::tirngapk {
namespace {

using halvorin::Layout;

const Layout kBanner(
    "('Powder-Indexing Program TIRNGAPK - Grid-Search by ','Dichotomy, ',/,'using a basis set "
    "Q(A),Q(B),Q(C),Q(F) supplied by the user',/,/,'The search is based on TIRN by Darbel and Keshwin, "
    "1976-77;',/,'the refinement and evaluation come from ZEL v6 by Vornik.',/,/,A,' of the suite, ',A,4X,"
    "'[Run on ',A7,' at ',A8,']')");
const Layout kRetention(
    "(/,'Minimum number of observed lines for GAPK refinement ','(NOBSMIN):',I5,/,'Minimum indexed lines "
    "I20 to retain solutions in GAPK',' (I20MIN):',I5,/,'Minimum figure of merit M20 to retain solutions "
    "in GAPK',' (FOMMIN):',F6.2)");

const Layout kTitleCard("(A)");
const Layout kBasisCard("(5F11.5)");
const Layout kCountCard("(4I3,F5.0)");
const Layout kAngleCard("(2F7.2)");
const Layout kLineCard("(2F7.4)");

const Layout kEchoTitle("(/,30X,A,/,30X,60('*'))");
const Layout kEchoHead(
    "(/,45X,'Donnees Fournies a l','''','Execution',/,45X,30('*'),/,/,20X,'Distances Reticulaires "
    "Experimentales',20X,'Erreur Experimentale',/)");
const Layout kEchoLine("(33X,F10.4,36X,F10.4)");
const Layout kEchoBasis(
    "(/,/,4X,'Basis set:',2X,'Q(A) =',F10.5,2X,'Q(B) =',F10.5,2X,'Q(C) =',F10.5,2X,'Q(F) =',F10.5,1X,"
    "'(Q Units)',2X,'Wavelength =',F9.5,' A',/,19X,I2,' Observed lines',5X,'Lmin =',I2,5X,'NSPURI =',I2,"
    "'LRECTAN =',I2,5X,'FMINEQ0 =',F5.1,/,19X,'Alpha reciproque minimum =',F8.3,10X,'Beta reciproque "
    "minimum =',F8.3,/,/,55X,10('*'))");
const Layout kConsoleBasis(
    "(/,' Basis set:',2X,'Q(A)=',F9.4,2X,'Q(B)=',F9.4,2X,'Q(C)=',F9.4,2X,'Q(F)=',F9.4,/,' Wavelength "
    "=',F8.5,' A',/,/,' Searching for possible solutions')");
const Layout kFin("(/,50X,'Fin',/,50X,3('*'))");
const Layout kEnd("(/,'End of ',A,' ',A,' indexing run [',A7,' at ',A8,']',/,'   Total elapsed time for run:',F11.2,' sec')");

// Never returns, so each check in read_problem may rely on the ones above it having passed.
[[noreturn]] void refuse(const std::string& why) { halvorin::error_stop("TIRN.DAT: " + why); }

void banner(TirnState& st) {
  const auto& r = st.run;
  st.units.put(kOutUnit, kBanner, {r.VERSION, r.VERDATE, halvorin::DATENOW(), halvorin::TIMENOW()});
  // Written record by record to put a blank in front of each one, which the layouts meant for the
  // console alone already contain.
  for (const auto& rec : kBanner.write({r.VERSION, r.VERDATE, halvorin::DATENOW(), halvorin::TIMENOW()}))
    st.units.put(zone::kConsoleUnit, " " + rec);
}

}  // namespace

void read_problem(TirnState& st, halvorin::InputFile& dat) {
  auto& p = st.prob;
  std::string title;
  halvorin::read_or_stop(kTitleCard, dat, {&title});
  p.TITLE = title.substr(0, 80);
  // Cut or padded to exactly 80 characters, so that the title card of the deck has the width of
  // the parameter and line cards.
  p.TITLE.resize(80, ' ');
  halvorin::read_or_stop(kBasisCard, dat, {&p.QA, &p.QB, &p.QC, &p.QF, &p.WAVEL});
  halvorin::read_or_stop(kCountCard, dat, {&p.N, &p.LMIN, &p.NSPURI, &p.LRECTAN, &p.FMINEQ0});
  halvorin::read_or_stop(kAngleCard, dat, {&p.ALPMIN, &p.BETMIN});
  // Only a wavelength of exactly 0 takes the default; a negative one is kept and refused below.
  // This must come before the d-spacing test, which uses half the wavelength.
  if (p.WAVEL == 0.0f) p.WAVEL = 1.54056f;
  if (p.LRECTAN != 0) p.LRECTAN = 1;
  // Input the search cannot work on is refused here, before any output is written.
  if (p.N < 1 || p.N > kMaxObserved) refuse("the number of observed lines must be 1 to 50");
  for (int32_t i = 1; i <= p.N; ++i)
    halvorin::read_or_stop(kLineCard, dat, {&p.D[static_cast<size_t>(i)], &p.ERR[static_cast<size_t>(i)]});
  // Axes below the stage's lower limit of 1.0 would only give index ranges without end.
  if (!(p.QA >= 1.0f) || !(p.QB >= 1.0f) || !(p.QC >= 1.0f)) refuse("Q(A), Q(B) and Q(C) must be at least 1.0");
  // Just under the limit the search's single-precision cosine can still reach 1: no Gamma*.
  if (!(std::fabs(p.QF) < 2.0f * std::sqrt(p.QA * p.QB)) || !(std::fabs(gamma_star_cosine(p)) < 1.0f))
    refuse("|Q(F)| must be below 2*sqrt(Q(A)*Q(B))");
  // Written as a negation, like the other range tests here, so that a value that is not a number
  // is refused too.
  if (!(p.WAVEL > 0.0f)) refuse("the wavelength must be positive");
  if (p.LMIN < 0) refuse("Lmin must not be negative");
  if (p.NSPURI < 0) refuse("NSPURI must not be negative");
  for (int32_t i = 1; i <= p.N; ++i) {
    // The larger of the two limits decides. At 1.54056 half the wavelength is 0.77028, so a line
    // at 0.75 is refused; the 0.22 limit only takes over for wavelengths below 0.44.
    const float d = p.D[static_cast<size_t>(i)];
    // Below 0.22 A the scaled Q' no longer fits the box test's integers; below half the
    // wavelength no 2-theta exists.
    if (!(d >= 0.22f) || !(d > p.WAVEL / 2.0f)) refuse("line " + std::to_string(i) + " has no usable d-spacing");
    // Strictly decreasing: two lines with the same d are refused as well. The line before has
    // already passed its own checks.
    if (i > 1 && !(d < p.D[static_cast<size_t>(i - 1)]))
      refuse("the lines must stand in order of decreasing d (line " + std::to_string(i) + ")");
  }
  // The stage reads the problem back from the deck: a value its field cannot hold would stop
  // the run there, after the search and with the previous outputs gone.
  const std::string misfit = deck_misfit(p);
  if (!misfit.empty()) refuse(misfit + " does not fit its field of TIRN.REF");
}

void run(TirnState& st) {
  auto& p = st.prob;
  // A reference, not a copy: START is set further down and is read through r for the elapsed time.
  const auto& r = st.run;
  banner(st);
  for (const auto& rec : halvorin::run_start_records(r.PROGNAME, r.VERSION)) st.units.put(kLogUnit, rec);
  st.run.START = halvorin::SECNOW();
  st.units.put(kOutUnit, kRetention, {r.NOBSMIN, r.I20MIN, r.FOMMIN});
  // Echo of the input.
  st.units.put(kOutUnit, kEchoTitle, {p.TITLE});
  st.units.put(kOutUnit, kEchoHead, {});
  for (int32_t i = 1; i <= p.N; ++i)
    st.units.put(kOutUnit, kEchoLine, {p.D[static_cast<size_t>(i)], p.ERR[static_cast<size_t>(i)]});
  st.units.put(kOutUnit, kEchoBasis,
               {p.QA, p.QB, p.QC, p.QF, p.WAVEL, p.N, p.LMIN, p.NSPURI, p.LRECTAN, p.FMINEQ0, p.ALPMIN, p.BETMIN});
  st.units.put(zone::kConsoleUnit, kConsoleBasis, {p.QA, p.QB, p.QC, p.QF, p.WAVEL});
  // Line windows, search, trial cells.
  p.NSOL = 0;
  // WMOL and DOBS go onto the parameter card as zeros. They have to be set, like NSOL and NDECK,
  // before MKDECK writes the deck.
  p.WMOL = 0.0f;
  p.DOBS = 0.0f;
  p.NDECK = p.N;
  line_windows(st);
  search(st);
  // Search and listing must be finished before MKDECK, which takes the number of cells and the
  // scratch records as they then stand.
  print_trial_cells(st);
  st.units.put(kOutUnit, kFin, {});
  // The deck and the GAPK stage, also when no cell was found.
  MKDECK(st);
  GAPKRUN(st);
  // Counted from START, so the banner and the starting log records are not included.
  const float elapsed = static_cast<float>(halvorin::elapsed_seconds(r.START, halvorin::SECNOW()));
  st.units.put(kOutUnit, kEnd, {r.PROGNAME, r.VERSION, halvorin::DATENOW(), halvorin::TIMENOW(), elapsed});
  // The console gets the same closing text as the output file, but the clock is read again, so the
  // two times can differ by a second.
  for (const auto& rec : kEnd.write({r.PROGNAME, r.VERSION, halvorin::DATENOW(), halvorin::TIMENOW(), elapsed}))
    st.units.put(zone::kConsoleUnit, " " + rec);
  st.units.put(zone::kConsoleUnit, "");
  st.units.put(kLogUnit, halvorin::run_finish_record(r.PROGNAME, r.VERSION, elapsed));
}

void TNMAIN(TirnState& st, halvorin::Arguments& args, halvorin::Console& console) {
  const std::optional<std::string> dataset = args.take();
  // The name is only checked; the files below have fixed names.
  if (!dataset || !halvorin::valid_dataset_name(*dataset))
    halvorin::error_stop("No valid dataset name supplied as arg %1");
  // Taken before the input is read, so that a run that cannot get the flag stops without touching
  // a file of the dataset.
  halvorin::FlagFile flag;
  flag.acquire_or_stop("TNLOG.LNK", "TIRNGAPK", "** " + st.run.INDXPROG + " unable to open flagfile");
  halvorin::InputFile dat;
  dat.open_or_stop("TIRN.DAT");
  // Has to stay ahead of open_or_stop: after a refusal the outputs of the previous run are still
  // there.
  read_problem(st, dat);
  // Every output checked before any is truncated; all closed checked at the end.
  halvorin::OutputSet files;
  files.input("TIRN.DAT");
  files.input("TNLOG.LNK");
  // These references are used after further add calls, so the set must not move its files when it
  // grows.
  halvorin::OutputFile& out = files.add("TIRN.OUT");
  halvorin::OutputFile& tmp = files.add("TIRN.TMP");
  halvorin::OutputFile& ref = files.add("TIRN.REF");
  halvorin::OutputFile& log = files.add("TIRN.LOG");
  halvorin::OutputFile& sum = files.add("TIRN.SUM");
  files.open_or_stop();
  // All units are bound before run, which writes to the console, output and log units from its
  // first steps.
  st.units.bind(zone::kConsoleUnit, console);
  st.units.bind(kOutUnit, out);
  st.units.bind(kTmpUnit, tmp);
  st.units.bind(kRefUnit, ref);
  st.units.bind(kLogUnit, log);
  st.units.bind(kSumUnit, sum);
  run(st);
  // st belongs to the caller and outlives the files of this function, so its units must let go of
  // them before they are closed and destroyed.
  st.units.unbind_all();
  files.close();
}

}  // namespace halvorin::tirngapk
