/*
 * Runs one indexing job from locked folder to closed outputs: it reads and checks the deck, echoes
 * it, makes the searches that IORT, IMON and IZE ask for and then calls the final stage. One
 * JarvState passes through every step and carries modes, lines, best merit and output units. The
 * echo step does more than print: it rewrites the special mode values and fills the line tables,
 * so it has to come before the search control. Searches work on QOBS, which is reloaded from QSAVE
 * before the monoclinic search and before each triclinic case. Whether anything was searched is
 * kept in flags and turned into a failed stop only after the final stage.
 */
#include "indexspace/jvmain.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "indexspace/handover.h"
#include "indexspace/lineprep.h"
#include "indexspace/opa.h"
#include "indexspace/orthscan.h"
#include "indexspace/triclinic.h"
#include "lib/runtime/outputs.h"
#include "lib/runtime/stop.h"
#include "lib/summary/runlog.h"
#include "lib/summary/stamps.h"
#include "lib/runtime/print_clock.h"

namespace halvorin::jarv {

namespace {

constexpr const char* kInputName = "JARV.DAT";


// Reads the clock on each call, so the result should be built once and reused wherever the time
// stamps have to agree.
std::vector<std::string> banner(const JarvState& st) {
  const auto& id = st.id;
  return {"****  Powder-Indexing Program JARV - Automatic Search in Index Space ****",
          "",
          "Heuristic search for the unit cell in index space (NUQ program),",
          "followed by GAPK cell refinement and evaluation adapted from ZEL version 6.",
          "",
          "Orthorhombic, monoclinic and triclinic searches in index space,",
          "candidate evaluation by de Wolff's figure of merit M20,",
          "least-squares refinement, ranking and summary lines by the GAPK stage,",
          "adapted to the Halvorin suite.",
          "",
          id.VERSION + " Halvorin build " + id.BUILDDATE + "    [Run on " + DATENOW() + " at " + TIMENOW() + "]"};
}

std::vector<std::string> calibration_notice() {
  // The box is 63 characters wide behind a 7-blank margin: a side is a star, 61 blanks and a star.
  // The question line has to keep that width for its right edge to line up.
  const std::string stars = std::string(7, ' ') + std::string(63, '*');
  const std::string side = std::string(7, ' ') + "*" + std::string(61, ' ') + "*";
  return {"",
          stars,
          side,
          std::string(7, ' ') + "*    Are your data calibrated?  With an internal standard?    *",
          side,
          stars,
          "",
          "Finding the unit cell depends largely on the quality of the input data.",
          "",
          "Random errors of up to 0.03 degrees 2Theta can usually be tolerated, but a ",
          "systematic (2Theta zero) error of 0.02 degrees is likely to be fatal.",
          "",
          "Check your input lines against their higher orders, for example by using",
          "the self-calibration facility in KORV."};
}

// The mode line of the search choice: units 6 and 7, console.
struct ModeText {
  std::string file, console;
};
// Expects IORT=3 to have been rewritten to 0 and 0 already. IORT=2 is matched without looking at
// IMON, because search_control returns after the orthorhombic search in that mode.
ModeText mode_text(int32_t IORT, int32_t IMON) {
  if (IORT == 1 && IMON == 1)
    return {"Orthorhombic & monoclinic searches, then triclinic if no solutions in monoclinic",
            " Orthorhombic & monoclinic searches, then triclinic if no monoclinic solutions"};
  if (IORT == 2) {
    const std::string t = "Orthorhombic search only (higher systems treated as orthorhombic)";
    return {t, " " + t};
  }
  if (IORT == 0 && IMON == 2) return {"Monoclinic search only", " Monoclinic search only"};
  if (IORT == 0 && IMON == 0)
    return {"Triclinic search only (i.e. forced search in triclinic)", " Triclinic search only (i.e. forced search)"};
  if (IORT == 1 && IMON == 2) {
    const std::string t = "Orthorhombic and monoclinic searches only (omitting triclinic)";
    return {t, " " + t};
  }
  if (IORT == 0 && IMON == 1) {
    const std::string t = "Monoclinic search, then triclinic if no solutions in monoclinic";
    return {t, " " + t};
  }
  if (IORT == 1 && IMON == 0) {
    const std::string t = "Orthorhombic & triclinic searches, omitting monoclinic";
    return {t, " " + t};
  }
  // Reached by pairs with no mode of their own, such as IORT=1 with IMON=3; the numbers are
  // printed as they stand and the run goes on.
  static const Layout kOther("('Unexpected search combination (IORT=',I2,', IMON=',I2,')')");
  const std::string t = kOther.line({IORT, IMON});
  return {t, " " + t};
}

// The base-line choices of the monoclinic and triclinic searches read lines
// up to 12: with fewer lines that search is skipped, with a message.
void skipped_for_lines(JarvState& st, const std::string& search) {
  static const Layout kSkip("(/,A,' search skipped: it needs at least',I3,' d-values')");
  // Console layouts put a blank in front of the text, which the file layouts do not; this holds
  // for the paired layouts further down too.
  static const Layout kSkipCon("(/,1X,A,' search skipped: it needs at least',I3,' d-values')");
  st.units.put(OUT, kSkip, {search, kBaseLineChoiceLines});
  st.units.put(SHT, kSkip, {search, kBaseLineChoiceLines});
  st.units.put(CON, kSkipCon, {search, kBaseLineChoiceLines});
}

// The parameters as read, the search mode they choose, the thresholds and the title.
void echo_search_choice(JarvState& st) {
  Opa& o = st.opa;
  static const Layout kInput(
      "(/,'INPUT PARAMETER',/,' IORT=',I2,'   IUNAB=',I2,'  IZE=',I1,5X,'NLM=',I1,5X,'IM=',I1,6X,'ITA=',I1,5X,"
      "'HM4=',I1,5X,'KM4=',I1,5X,'LM4=',I1,5X,'H4MAX=',I1,'   K4MAX=',I1,'   L4MAX=',I1)");
  // Printed before the modes are rewritten, so the listing shows IORT= 3 or IZE=0 as the deck gave
  // them.
  st.units.put(OUT, kInput,
               {o.IORT, o.IUNAB, o.IZE, o.NLM, o.IM, o.ITA, o.HM4, o.KM4, o.LM4, o.H4MAX, o.K4MAX, o.L4MAX});
  // IORT=3 is shorthand for triclinic only. It becomes IORT=0 and IMON=0, overriding any IMON in
  // the deck, so the later code needs no test for 3.
  if (o.IORT == 3) {
    o.IMON = 0;
    o.IORT = 0;
  }
  const ModeText mode = mode_text(o.IORT, o.IMON);
  st.units.put(OUT, std::vector<std::string>{"", mode.file});
  st.units.put(SHT, std::vector<std::string>{"", mode.file});
  st.units.put(CON, std::vector<std::string>{"", mode.console});
  static const Layout kMom("('MOM=',I3,'   ITEST=',I2,'  TILI=',F8.2,7X,'IQW=',F4.1,'  IMON=',I2)");
  // This record comes after the rewrite of IORT=3 and before the default for IQW: such a deck
  // lists IMON= 0, and an IQW left at -1.0 is listed as -1.0.
  st.units.put(OUT, kMom, {o.MOM, o.ITEST, o.TILI, o.IQW, o.IMON});
  static const Layout kPass("(/,'JARV-search solutions passed to GAPK if Merit > ',F6.2)");
  static const Layout kKept("('Refined solutions retained by GAPK   if Merit > ',F6.2)");
  for (int32_t u : {OUT, SHT}) {
    st.units.put(u, kPass, {o.I20});
    st.units.put(u, kKept, {o.FOMMIN});
  }
  // Zero or a negative IQW means "same as I20": with the initial values, -1.0 becomes 7.0.
  if (o.IQW <= 0.0f) o.IQW = o.I20;
  static const Layout kTitle6("(/,/,20A4)"), kTitle7("(/,20A4)"), kTitleCon("(/,1X,20A4)");
  // The title formats take twenty items of four characters, so the 80-character title is cut into
  // 20 words first.
  const std::vector<std::string> title_words = words(st.run.TITLE, 20, 4);
  const std::vector<OutItem> title_items(title_words.begin(), title_words.end());
  st.units.put(OUT, kTitle6.write(title_items));
  st.units.put(SHT, kTitle7.write(title_items));
  st.units.put(CON, kTitleCon.write(title_items));
  st.run.IZEALL = 0;
  // IZE=0 asks for all triclinic cases. IZEALL remembers that, and IZE becomes the number of the
  // first case, which triclinic_cases then counts up.
  if (o.IZE == 0) {
    st.run.IZEALL = 1;
    o.IZE = 1;
  }
}

// The lines of the parameter list: their count, Q-values and the input in
// descending order. Returns whether the input was out of that order.
bool take_lines(JarvState& st) {
  Opa& o = st.opa;
  LineData& ln = st.lines;
  ln.NLINE = 0;
  // The list ends at the first value below 1.0e-5, so a zero in the middle drops everything behind
  // it. The same test keeps the divisions below away from zero.
  for (int32_t i = 1; i <= kMaxLines && o.D[i] >= 1.0e-5f; ++i) ln.NLINE = i;
  // NQ cannot exceed the lines present: the initial 20 becomes 15 for a list of 15.
  if (o.NQ > ln.NLINE) o.NQ = ln.NLINE;
  static const Layout kUnind6("(/,I1,' unindexed lines in first',I3,' permitted during ','primary search')");
  static const Layout kUnindCon("(/,I2,' unindexed lines in first',I3,' permitted during ','primary search')");
  st.units.put(OUT, kUnind6, {o.LUFM, o.NQ});
  st.units.put(SHT, kUnind6, {o.LUFM, o.NQ});
  st.units.put(CON, kUnindCon, {o.LUFM, o.NQ});
  // For d = 4.0 the reciprocal is 0.25 and Q is 0.0625. QSAVE keeps a second copy from which QOBS
  // can be restored between searches.
  for (int32_t i = 1; i <= ln.NLINE; ++i) {
    ln.RECD[i] = 1.0f / o.D[i];
    ln.QOBS[i] = ln.RECD[i] * ln.RECD[i];
    ln.QSAVE[i] = ln.QOBS[i];
  }
  ln.FEHL = o.FEHL;

  // The input lines, largest d first: the deck of the final stage carries
  // them, and the evaluation of triclinic cells takes its first two lines.
  for (int32_t i = 1; i <= ln.NLINE; ++i) ln.DINPUT[i] = o.D[i];
  bool reordered = false;
  // Has to run before the sort, which would remove the evidence. Equal neighbours count as
  // ordered: 5.0, 5.0, 4.0 gives false.
  for (int32_t i = 1; i < ln.NLINE; ++i)
    if (ln.DINPUT[i + 1] > ln.DINPUT[i]) reordered = true;
  // Only DINPUT is sorted here; D, RECD and QOBS keep the order of the input.
  std::stable_sort(ln.DINPUT.begin(), ln.DINPUT.begin() + ln.NLINE, [](float a, float b) { return a > b; });
  // A line that does not exist gets Q = 0, so a list of one or no line causes no division by zero.
  for (int32_t i = 1; i <= 2; ++i)
    ln.QFIRST[i] = i <= ln.NLINE ? 1.0f / (ln.DINPUT[i] * ln.DINPUT[i]) : 0.0f;
  return reordered;
}

// The parameter table, with lines 1 to 6 overprinted beside it and the rest
// of the line table below.
void print_parameter_table(JarvState& st, bool reordered) {
  const Opa& o = st.opa;
  const LineData& ln = st.lines;
  // The '+' in column one is Fortran carriage control for printing over the previous record. Each
  // line_over call therefore has to follow directly on the parameter record it belongs to.
  static const Layout kLine("('+',74X,I3,F9.3,2F11.5)");
  auto line_over = [&](int32_t i) {
    // Short lists still print six rows, with zeros for the missing lines.
    const bool have = i <= ln.NLINE;
    st.units.put(OUT,
                 kLine.write({i, have ? o.D[i] : 0.0f, have ? ln.RECD[i] : 0.0f, have ? ln.QOBS[i] : 0.0f}));
  };
  static const Layout kP1(
      "(/,/,'NUMBER OF D-VALUES USED TO VERIFY THE UNIT CELL',10('.'),I3,15X,'INPUT D-VALUES (OBS)',/,"
      "'NUMBER OF INCORRECT LINES ALLOWED',25('.'),I2,24X,'D',8X,'1/D',9X,'Q',/,'ALLOWED ERROR (QO-QC)/QO',30('.'),"
      "F6.3)");
  st.units.put(OUT, kP1, {o.NQ, o.LUFM, o.FEHL});
  line_over(1);
  static const Layout kP2("('NUMBER OF REFINEMENTS',37('.'),I2)");
  st.units.put(OUT, kP2, {o.ITER});
  line_over(2);
  static const Layout kP3("(/,'VOLUME PER FORMULA UNIT',19('.'),F8.3,' +-',F7.3)");
  st.units.put(OUT, kP3, {o.V1Z, o.VD1Z});
  line_over(3);
  static const Layout kP4("('MAXIMUM NUMBER OF FORMULA UNITS PER CELL ALLOWED',10('.'),I2)");
  st.units.put(OUT, kP4, {o.NZMAX});
  line_over(4);
  static const Layout kP5("(I2,' Q-VALUES ARE PRINTED OUT IF M20 IS GREATER THAN',8('.'),I2)");
  // I20 is rounded to a whole number for the I2 field, 9.6 to 10. The clamp keeps huge values
  // inside the int32_t range, since converting a float outside it is undefined.
  st.units.put(OUT, kP5, {o.MQW, static_cast<int32_t>(std::trunc(std::clamp(o.I20 + 0.5f, -1.0e9f, 1.0e9f)))});
  line_over(5);
  static const Layout kP6("('WAVELENGTH',40('.'))");
  st.units.put(OUT, kP6, {});
  // The wavelength is printed over its dotted label only when it is positive; the initial -1.0
  // leaves the label bare.
  if (o.WLENG > 0.0f) {
    static const Layout kWave("('+',49X,F10.6)");
    st.units.put(OUT, kWave, {o.WLENG});
  }
  line_over(6);
  static const Layout kRest("(75X,I3,F9.3,2F11.5)");
  for (int32_t i = 7; i <= ln.NLINE; ++i) st.units.put(OUT, kRest, {i, o.D[i], ln.RECD[i], ln.QOBS[i]});
  if (reordered) {
    const std::string t = "The input d-values are not in descending order: they are taken largest first.";
    st.units.put(OUT, std::vector<std::string>{"", t});
  }
}

}  // namespace

void echo_parameters(JarvState& st) {
  echo_search_choice(st);
  const bool reordered = take_lines(st);
  print_parameter_table(st, reordered);
  // Number of lines up to the twentieth, fewer for a short list: 25 lines give 20, 15 give 15.
  // search_control uses it to pick Q20.
  st.lines.NL20 = std::min(20, st.lines.NLINE);
}

void triclinic_cases(JarvState& st) {
  Opa& o = st.opa;
  // IZE=0 was already turned into 1 by the echo step, so 0 is rejected here although the message
  // counts it as a valid input.
  if (o.IZE < 1 || o.IZE > 4) {
    static const Layout kSkip("(/,'Triclinic search skipped: IZE =',I3,' is not a case from 0 to 4')");
    static const Layout kSkipCon("(/,' Triclinic search skipped: IZE =',I3,' is not a case from 0 to 4')");
    st.units.put(OUT, kSkip, {o.IZE});
    st.units.put(SHT, kSkip, {o.IZE});
    st.units.put(CON, kSkipCon, {o.IZE});
    return;
  }
  if (st.lines.NLINE < kBaseLineChoiceLines) {
    skipped_for_lines(st, "Triclinic");
    return;
  }
  for (;;) {
    if (o.IUNAB > 0) QSORTR(o.NQ, &st.lines.QSAVE[0], kMaxLines, 1);
    // Each case starts from the saved Q-values, so changes an earlier search made to QOBS do not
    // carry over.
    for (int32_t i = 1; i <= st.lines.NLINE; ++i) st.lines.QOBS[i] = st.lines.QSAVE[i];
    // A finished result ends the triclinic search at once, even when all cases were asked for.
    if (TRICASE(st) == SearchEnd::finished) return;
    if (st.run.IZEALL != 1) return;
    // IZE moves on before the two stop tests, so after a return from them it names the next case,
    // 5 after the last one. A best M20 of 12.0 stops a list of 25 lines, but with 19 lines the
    // cases go on.
    ++o.IZE;
    if (st.run.BESTM20 >= 12.0f && st.lines.NLINE >= 20) return;
    if (o.IZE > 4) return;
  }
}

void search_control(JarvState& st) {
  Opa& o = st.opa;
  LineData& ln = st.lines;
  // Comes before the early return below, so it also runs when no search follows.
  TMPINIT(st);
  if (ln.NLINE < kMinSearchLines) {
    static const Layout kFew("(/,'Only',I3,' d-values given: the searches need at least',I3,' - no search')");
    st.units.put(OUT, kFew, {ln.NLINE, kMinSearchLines});
    st.units.put(SHT, kFew, {ln.NLINE, kMinSearchLines});
    static const Layout kFewCon("(/,' Only',I3,' d-values given: the searches need at least',I3,' - no search')");
    st.units.put(CON, kFewCon, {ln.NLINE, kMinSearchLines});
    st.run.too_few_lines = true;
    return;
  }
  // The check above guarantees at least 8 lines, so NL20 is a valid index here; an empty list
  // would have read the unused element 0.
  ln.Q20 = ln.QOBS[ln.NL20];
  if (o.IUNAB > 0) {
    // The limit is 90 % of TILI counted from the start of the job: 7200 gives T0 + 6480. With
    // IUNAB=0 TLIM is not set here.
    st.run.TLIM = 0.9f * o.TILI + st.run.T0;
    // Works on QSAVE, so the prepared lines reach QOBS only through the later reloads; the
    // orthorhombic search is entered without one.
    LINEPREP(&ln.QSAVE[0], o.FEHL, o.NQ);
  }
  if (o.IORT > 0) {
    // Applies from IORT=4 up. An undefined IORT drops only this search, whereas an undefined IMON
    // below also gives up the triclinic cases.
    if (o.IORT > 2) {
      st.units.put(SHT, Layout("(/,'Omitting orthorhombic search:  undefined IORT =',I3)"), {o.IORT});
      st.units.put(CON, Layout("(/,' Omitting orthorhombic search:  undefined IORT =',I3)"), {o.IORT});
    } else {
      st.units.put(SHT, std::vector<std::string>{"", "Starting orthorhombic search"});
      st.units.put(CON, std::vector<std::string>{"", " Starting orthorhombic search"});
      st.run.searched = true;
      ORTHSCAN(st, o.V1Z, o.VD1Z, o.NZMAX, o.ITA);
      if (o.IORT == 2) return;
    }
  }
  if (o.IMON > 0) {
    if (o.IMON > 2) {
      st.units.put(SHT, Layout("(/,'Omitting monoclinic/triclinic searches:  undefined ','IMON =',I3)"), {o.IMON});
      st.units.put(CON, Layout("(/,' Omitting monoclinic/triclinic searches:  undefined ','IMON =',I3)"), {o.IMON});
      return;
    }
    if (ln.NLINE < kBaseLineChoiceLines) {
      skipped_for_lines(st, "Monoclinic");
    } else {
      for (int32_t i = 1; i <= ln.NLINE; ++i) ln.QOBS[i] = ln.QSAVE[i];
      st.units.put(SHT, std::vector<std::string>{"", "Starting monoclinic search"});
      st.units.put(CON, std::vector<std::string>{"", " Starting monoclinic search"});
      st.run.searched = true;
      if (MONO(st, o.V1Z, o.VD1Z, o.NZMAX, o.NQ, o.MOM, o.IUNAB, ln.Q20) == SearchEnd::finished) return;
      // The comparison is strict, unlike the one in triclinic_cases: an M20 of exactly 12.0 still
      // goes on to the triclinic cases when IMON=1.
      if (st.run.BESTM20 > 12.0f && ln.NLINE >= 20) return;
    }
    // IMON=2 stops here even if the monoclinic search was skipped for lack of lines.
    if (o.IMON == 2) return;
  }
  triclinic_cases(st);
}

void read_deck(JarvState& st, RecordSource& input) {
  std::string rec;
  if (!input.next(rec)) error_stop(eof_error(input.name()));
  // Pads or cuts the record to exactly 80 characters, the width that the title formats need.
  rec.resize(80, ' ');
  st.run.TITLE = rec;
  read_opa(st, input);
  check_opa(st, input.name());
}

void JVMAIN(JarvState& st) {
  const auto& id = st.id;
  // Built once, so listing, short listing and console carry the same run time.
  const std::vector<std::string> b = banner(st);
  st.units.put(OUT, b);
  st.units.put(SHT, b);
  st.units.put(CON, "");
  for (const auto& r : b) st.units.put(CON, r.empty() ? r : " " + r);
  st.units.put(LOG, run_start_records(id.PROGNAME, id.VERSION));
  st.run.T0SEC = SECNOW();
  st.units.put(OUT, calibration_notice());
  st.units.put(SHT, calibration_notice());
  // T0 has to be taken before search_control, which adds it to the time limit.
  st.run.T0 = JOBTIME(0.0f);
  st.units.put(LOG, st.run.TITLE);
  echo_parameters(st);
  search_control(st);
  // Called for failed runs too, so the final stage is done before either stop below.
  ENDRUN(st);
  // A list whose d-values end too soon searched nothing: the run failed, and says so last.
  if (st.run.too_few_lines) {
    refused_stop("** Too few d-values: no search was made **");
  }
  // So did a list whose every search asked for was skipped or left out (an undefined mode or
  // case, too few lines for a base-line choice): the messages above say why.
  if (!st.run.searched) refused_stop("** No search asked for could run: no search was made **");
}

void run_jarv(Arguments& args, Console& console, int32_t eval_threads) {
  JarvState st;
  st.run.EVAL_THREADS = eval_threads;
  st.units.bind(CON, &console);
  const auto dataset = args.at(1);
  if (!dataset || !valid_dataset_name(*dataset)) error_stop("No valid dataset name supplied as arg %1");
  // The flag file stays locked for the whole run: a second run in this folder
  // is refused before it touches an output.
  const std::string flag_name = st.id.PCODE + "LOG.LNK";
  // Declared before the input and output files and therefore destroyed after them.
  FlagFile flag;
  flag.acquire_or_stop(flag_name, st.id.PROGNAME, "** " + st.id.INDXPROG + " unable to open flagfile");

  // The whole deck is read and checked before any output is opened, so a bad
  // title or parameter list leaves the previous run's outputs as they were.
  InputFile input;
  input.open_or_stop(kInputName);
  read_deck(st, input);

  OutputSet files;
  files.input(kInputName);
  files.input(flag_name);
  const std::vector<std::pair<std::string, UnitNo>> outputs = {{"JARV.OUT", OUT}, {"JARV.SHT", SHT},
                                                                {"JARV.LOG", LOG}, {"JARV.SUM", SUM},
                                                                {"JARV.TMP", TMP}, {"JARV.REF", REF}};
  // The unit table keeps addresses of streams that belong to files, so files has to stay alive
  // while JVMAIN writes.
  for (const auto& [name, unit] : outputs) st.units.bind(unit, &files.add(name));
  files.open_or_stop();
  JVMAIN(st);
  // Checked close before the stop message: a late write error is an error stop.
  files.close();
}

}  // namespace halvorin::jarv
