/*
 * Holds the dialogue steps that surround a conversion: finding the input file, asking for title
 * and wavelength, choosing a dataset name and writing the records. The questions go through the
 * console prompt, and an answer that cannot be used leads back to the question. pick_input settles
 * on a name that probe has found; save_dialogue is given the input's name so that it can refuse it
 * as output. A run is ended by throwing ProgramStop, in terminate and fault, so the code after
 * such a call relies on its not returning.
 */
#include "convert/frame.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "convert/interrupt.h"
#include "convert/korvfile.h"
#include "lib/runtime/stop.h"

namespace halvorin::convert {

namespace fs = std::filesystem;

std::string upper(std::string_view s) {
  std::string u(s);
  // toupper is undefined for negative values, which a plain char above 127 can be; hence the cast.
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

bool ends_with_nocase(std::string_view s, std::string_view tail) {
  // The length is compared first: with a tail longer than s the subtraction would wrap around.
  return s.size() >= tail.size() && upper(s.substr(s.size() - tail.size())) == upper(tail);
}

std::string Frame::ask(std::string_view question) { return con_.prompt(question); }

// Joins the arguments with single blanks, so the borders between them are lost: "A B" as one
// argument and A, B as two give the same text.
std::string Frame::command_line(const Arguments& args) {
  std::string cmd;
  for (size_t i = 1; i <= args.count(); ++i) {
    if (!cmd.empty()) cmd += ' ';
    cmd += *args.at(i);
  }
  return cmd;
}

// The whole line has to be the request: "/h" counts, "/h QZ" does not.
bool Frame::usage_request(std::string_view command_line) {
  const std::string u = upper(command_line);
  return u == "/?" || u == "/H" || u == "-?" || u == "-H";
}

// Tries the name exactly as given first, and searches the folder only when that is no regular
// file. The result is the spelling found on disk, which can differ from the one asked for.
std::optional<std::string> Frame::probe(const std::string& name) {
  if (name.empty()) return std::nullopt;
  std::error_code ec;
  if (fs::is_regular_file(name, ec)) return name;
  // Names typed in another letter case than the file's are found in the working folder.
  if (name.find('/') != std::string::npos) return std::nullopt;
  const std::string want = upper(name);
  std::optional<std::string> found;
  for (fs::directory_iterator it(".", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string n = it->path().filename().string();
    if (upper(n) == want && fs::is_regular_file(it->path(), ec)) {
      // The order of a directory scan is unspecified, so the smallest name wins: of "qz.dif" and
      // "Qz.dif", a search for "QZ.DIF" gives "Qz.dif".
      if (!found || n < *found) found = n;
    }
  }
  return found;
}

std::vector<std::string> Frame::matching_files(std::string_view extension) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(".", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string n = it->path().filename().string();
    // A separate error code, since a failed check of one entry would otherwise end the loop
    // through ec.
    std::error_code ec2;
    // The name must be longer than the extension, so a file called just ".DIF" is not listed.
    if (n.size() > extension.size() && ends_with_nocase(n, extension) && fs::is_regular_file(it->path(), ec2))
      names.push_back(n);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The first round uses the command line's name, if there is one, without listing files or asking.
// When it is not found, command is cleared and the following rounds are interactive.
std::string Frame::pick_input(const PickerTexts& t, std::string command) {
  std::string name = command;
  for (;;) {
    if (command.empty()) {
      // Preset here because an empty answer leaves the inner loop without touching name.
      name = std::string(t.default_file);
      for (auto l : t.list_heading) print(l);
      const auto files = matching_files(t.extension);
      for (const auto& f : files) print(f);
      if (files.empty()) {
        for (auto l : t.none_present) print(l);
        if (t.stop_when_none) terminate(1, !t.udi);
      }
      for (;;) {
        for (auto l : t.ask_lines) print(l);
        std::string answer = ask(t.prompt);
        while (!answer.empty() && (answer.back() == ' ' || answer.back() == '\t')) answer.pop_back();
        // An answer of blanks only is already empty after the loop above; the npos case keeps
        // erase in range for it.
        answer.erase(0, answer.find_first_not_of(" \t") == std::string::npos ? answer.size()
                                                                              : answer.find_first_not_of(" \t"));
        if (upper(answer) == "QUIT") {
          empty();
          terminate(0, !t.udi);
        }
        if (answer.empty()) {
          // Without a default, ENTER selects nothing and the question is put again.
          if (t.default_file.empty()) continue;
          print(" " + std::string(t.default_file));
          break;
        }
        name = answer;
        break;
      }
    }
    // The file the user named is the file read; the other spelling of the name is tried
    // only when nothing of the name exists, else a file beside it would be converted
    // instead.  A name that exists and is no file (a folder, a FIFO, a dangling link) cannot
    // be read: an open error.
    auto probe_readable = [](const std::string& n) {
      std::error_code ec;
      // symlink_status looks at the link itself and is_regular_file at its target. A link to a
      // regular file therefore passes, while a dangling one exists but is no file and ends in the
      // error.
      if (!n.empty() && std::filesystem::exists(std::filesystem::symlink_status(n, ec)) &&
          !std::filesystem::is_regular_file(n, ec))
        error_stop(open_error(n));
      return Frame::probe(n);
    };
    const bool has_extension = name.size() > t.extension.size() && ends_with_nocase(name, t.extension);
    // With the extension ".DIF", "qz.dif" gives the stem "qz"; "qz" is its own stem.
    const std::string stem = has_extension ? name.substr(0, name.size() - t.extension.size()) : name;
    std::string bare, extended = name;
    std::optional<std::string> found;
    if (t.udi) {
      // The name is a dataset name: only its UDI file is read, never a file of the bare name.
      empty();
      // The extension is put on afresh, so a name typed with or without it leads to the same file.
      extended = stem + std::string(t.extension);
      found = probe_readable(extended);
    } else if (has_extension) {
      found = probe_readable(name);
      if (t.bare_fallback) {
        bare = stem;
        if (!found) found = probe_readable(bare);
      }
    } else if (!ends_with_nocase(name, t.extension)) {
      // For "QZ" the file QZ is tried before QZ.DIF, both of which the message below names on
      // failure.
      bare = name;
      extended = name + std::string(t.extension);
      found = probe_readable(name);
      if (!found) found = probe_readable(extended);
    } else {
      // Reached only when the name is nothing but the extension, which leaves no stem to try.
      found = probe_readable(name);
    }
    if (found) {
      if (!t.udi) {
        empty();
        print(std::string(t.found_text) + *found);
      }
      return *found;
    }
    if (t.udi) {
      print("** No dataset " + extended + " exists in current directory" + "  -  Command ignored **");
      print("Try again using a different name.");
    } else {
      empty();
      empty();
      print("** Neither " + bare + " nor " + extended + " present in the current directory");
      print("** Please try again, or type QUIT to exit");
      empty();
    }
    // An empty command sends the next round to the listing and the question; otherwise the same
    // name would be tried forever.
    command.clear();
  }
}

namespace {

bool yes(const std::string& a) { return !a.empty() && (a[0] == 'Y' || a[0] == 'y'); }

// A dataset name becomes a file name and a quoted string of the dataset file.
bool acceptable_dataset_name(const std::string& name) {
  return valid_dataset_name(name) && name.find('"') == std::string::npos;
}

constexpr std::string_view kInvalidName =
    "  ** Invalid dataset name - 1 to 8 characters, no blank, slash, backslash or double quote **";
constexpr std::string_view kQuoteInTitle = "  ** A title cannot hold a double quote - please type it again **";
// The ruler is 69 characters wide, the title length announced: marks at 1, 10, 20 and so on to 60,
// then 69.
constexpr std::string_view kTitleRuler = "!--------!---------!---------!---------!---------!---------!--------!";

std::string f9_6(double v) {
  char b[64];
  std::snprintf(b, sizeof b, "%9.6f", v);
  return b;
}

}  // namespace

// Reads the number at the start of the text and ignores what follows: "1.54 A" gives 1.54. At
// least one digit is needed before or after the point, so "." and "abc" give nothing.
std::optional<double> leading_number(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  std::string num;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) num += text[i++];
  size_t digits = 0;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) num += text[i++], ++digits;
  if (i < text.size() && text[i] == '.') {
    num += text[i++];
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) num += text[i++], ++digits;
  }
  if (digits == 0) return std::nullopt;
  // The exponent is collected apart and joined only if it has digits: "2E" is 2. A Fortran D
  // becomes e, which strtod understands: "1.5D1" is read as "1.5e1", 15.
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd')) {
    std::string e = "e";
    size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) e += text[j++];
    size_t ed = 0;
    while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) e += text[j++], ++ed;
    if (ed > 0) num += e;
  }
  const double v = std::strtod(num.c_str(), nullptr);
  if (!std::isfinite(v)) return std::nullopt;  // an overflowing number is no number
  return v;
}

// No number and a typed zero both come back as 0.0, so this suits only callers that treat them
// alike.
double leading_value(std::string_view text) { return leading_number(text).value_or(0.0); }

// Loops until a name is accepted whose file is either new or may be overwritten. Nothing is
// written here; the caller receives the dataset name and its file name.
SaveChoice Frame::save_dialogue(const SaveTexts& t, const std::string& proposed, const std::string& input) {
  const std::string def = upper(proposed);
  // A proposed name that is no valid dataset name is not offered: names are never cut.
  const bool has_default = !def.empty() && def != upper(t.placeholder) && acceptable_dataset_name(def);
  empty();
  print(t.udi ? "Ready to save converted dataset in KORV (v9.3+) format" : "Ready to save dataset in KORV (v9.30+) format");
  empty();
  for (;;) {
    std::string q;
    if (t.udi) {
      q = "Under what name (up to 8 chars, default same as UDI file): ";
    } else if (has_default) {
      q = "Under what name (up to 8 chars, default " + def + "): ";
    } else {
      q = "Under what name (up to 8 chars, no default): ";
    }
    const std::string a = ask(q);
    SaveChoice c;
    if (a.empty()) {
      if (!has_default) {
        if (t.udi) print(kInvalidName);
        empty();
        continue;
      }
      c.dataset = def;
      print(def);
    } else {
      if (!t.udi && upper(a) == "KORV") {
        empty();
        print("Please use a distinctive name (preferably descriptive)");
        continue;
      }
      if (!acceptable_dataset_name(a)) {
        print(kInvalidName);
        continue;
      }
      c.dataset = a;
      empty();
    }
    // The file name is upper case while the dataset keeps its typed case: "quartz" goes with
    // QUARTZ.KVD.
    c.file = upper(c.dataset) + ".KVD";
    std::error_code ec;
    // The link itself is examined, so a dangling link counts as existing and is then refused by
    // unusable_output.
    if (std::filesystem::exists(std::filesystem::symlink_status(c.file, ec))) {
      if (unusable_output(c.file, input)) {
        print(open_error(c.file));
        continue;
      }
      const std::string y = ask("Dataset of this name already exists - overwrite (Y/N, default N)? ");
      if (yes(y)) {
        print("es  -  Ok");
        return c;
      }
      print(y.empty() ? "No" : "");
      if (!t.udi) empty();
      // Declining the overwrite leads back to the name question, not out of the dialogue.
      continue;
    }
    print("Creating new KORV data file for dataset " + c.dataset);
    return c;
  }
}

std::string Frame::ask_title() {
  for (;;) {
    const std::string t = ask("New Title: ");
    // A double quote would end the title's string in the dataset file.
    if (t.find('"') == std::string::npos) return t;
    print(kQuoteInTitle);
  }
}

std::string Frame::title_editor() {
  empty();
  print("You may now input/edit up to 69 characters of descriptive title");
  empty();
  // Eleven blanks, the length of "Title:" and its five blanks, put the ruler above the title text.
  print(std::string(11, ' ') + std::string(kTitleRuler));
  print("Title:     ");
  const std::string t = ask_title();
  if (t.empty()) {
    print("** No title supplied **");
    print("Title now: ");
  } else {
    empty();
  }
  return t;
}

std::string Frame::udi_title_editor(const std::string& proposed) {
  const std::string def = proposed.substr(0, 69);
  empty();
  print("You may now input/edit up to 69 characters of descriptive title");
  print("(in order to make any changes, the entire title must be typed in)");
  print("or just press ENTER to obtain the existing title as default");
  print("(i.e. First 69 chars of title constructed from the one in the UDI file)");
  empty();
  print(std::string(11, ' ') + std::string(kTitleRuler));
  print("Title:     " + def);
  const std::string t = ask_title();
  if (t.empty()) {
    print("** no change **");
    print("Title now: " + def);
    return def;
  }
  empty();
  return t;
}

double Frame::wavelength_question() {
  double W0 = 1.5406;
  for (;;) {
    empty();
    print("At which wavelength were these peaks");
    const std::string a = ask("measured (default: CuKa1 =" + f9_6(W0) + ")?  ");
    if (a.empty()) {
      print(" ** No change **  (" + f9_6(W0) + ")");
      return W0;
    }
    const double v = leading_value(a);
    // Text without a number arrives as 0.0 and is turned down here together with zero and negative
    // values.
    if (v > 0.0) {
      empty();
      return v;
    }
    print("  ** Invalid - please try again **");
  }
}

// Does not return. Only status 0 carries the stop message; other statuses throw an empty one.
void Frame::terminate(int status, bool blank) {
  if (blank) empty();
  print("Terminating run");
  throw ProgramStop{status, status == 0 ? std::string(kStopMessage) : std::string()};
}

void Frame::fault(int number, int line) {
  print("** FAULT No." + console_number(static_cast<int64_t>(number)) + " at line" +
        console_number(static_cast<int64_t>(line)) + " **");
  empty();
  print("** Trapped by " + program_ + " **");
  empty();
  throw ProgramStop{1, std::string()};
}

// Also true for a name that does not exist, so callers must establish first that something is
// there.
bool Frame::unusable_output(const std::string& name, const std::string& input) {
  std::error_code ec;
  return !std::filesystem::is_regular_file(name, ec) || same_file(name, input);
}

void Frame::write_output(const std::string& name, const std::vector<std::string>& records, int line) {
  // Declared outside the try block, so that it outlives the ReplacementFile.
  InterruptHold hold;
  bool ok = false;
  try {
    ReplacementFile out;
    if (out.open(name)) {
      out.put(records);
      ok = out.commit();
    }
  } catch (const ProgramStop&) {
    ok = false;  // a write error: the temporary file is gone, the old file untouched
  }
  // Raised after the try block, because the handler above would swallow the ProgramStop that fault
  // throws. A failed open, put or commit all end here.
  if (!ok) fault(61, line);
  // The output is each converter's last file: the run is complete from here on.
  hold.keep_to_exit();
}

}  // namespace halvorin::convert
