#include "convert/frame.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "convert/interrupt.h"
#include "convert/korvfile.h"
#include "lib/runtime/stop.h"

namespace halvorin::convert {

namespace fs = std::filesystem;

std::string upper(std::string_view s) {
  std::string u(s);
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

bool ends_with_nocase(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && upper(s.substr(s.size() - tail.size())) == upper(tail);
}

std::string Frame::ask(std::string_view question) { return con_.prompt(question); }

std::string Frame::command_line(const Arguments& args) {
  std::string cmd;
  for (size_t i = 1; i <= args.count(); ++i) {
    if (!cmd.empty()) cmd += ' ';
    cmd += *args.at(i);
  }
  return cmd;
}

bool Frame::usage_request(std::string_view command_line) {
  const std::string u = upper(command_line);
  return u == "/?" || u == "/H" || u == "-?" || u == "-H";
}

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
    std::error_code ec2;
    if (n.size() > extension.size() && ends_with_nocase(n, extension) && fs::is_regular_file(it->path(), ec2))
      names.push_back(n);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string Frame::pick_input(const PickerTexts& t, std::string command) {
  auto strip = [&](std::string name) {
    if (t.strip_extension && name.size() > t.extension.size() && ends_with_nocase(name, t.extension))
      name.resize(name.size() - t.extension.size());
    return name;
  };
  std::string name = strip(command);
  for (;;) {
    if (command.empty()) {
      name = std::string(t.default_file);
      for (auto l : t.list_heading) print(l);
      const auto files = matching_files(t.extension);
      for (const auto& f : files) print(f);
      if (files.empty()) {
        for (auto l : t.none_present) print(l);
        if (t.stop_when_none) terminate(1);
      }
      for (;;) {
        for (auto l : t.ask_lines) print(l);
        std::string answer = ask(t.prompt);
        while (!answer.empty() && (answer.back() == ' ' || answer.back() == '\t')) answer.pop_back();
        answer.erase(0, answer.find_first_not_of(" \t") == std::string::npos ? answer.size()
                                                                              : answer.find_first_not_of(" \t"));
        if (upper(answer) == "QUIT") {
          empty();
          terminate(0);
        }
        if (answer.empty()) {
          if (t.default_file.empty()) continue;
          print(" " + std::string(t.default_file));
          break;
        }
        name = strip(answer);
        break;
      }
    }
    std::string bare, extended = name;
    std::optional<std::string> found = probe(name);
    if (!found && !ends_with_nocase(name, t.extension)) {
      bare = name;
      extended = name + std::string(t.extension);
      found = probe(extended);
    }
    if (found) {
      empty();
      print(std::string(t.found_text) + *found);
      return *found;
    }
    empty();
    empty();
    print("** Neither " + bare + " nor " + extended + " present in the current directory");
    print("** Please try again, or type QUIT to exit");
    empty();
    command.clear();
  }
}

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

void Frame::write_output(const std::string& name, const std::vector<std::string>& records, int line) {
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
  if (!ok) fault(61, line);
}

}  // namespace halvorin::convert
