#include "tools/skimvoid.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <istream>
#include <ostream>

#include "lib/runtime/stop.h"

namespace halvorin::skimvoid {

namespace {

constexpr char kCtrlZ = 26;

struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

Verdict skim(const std::string& name) {
  // Only a regular file is ever opened: a FIFO or a device could block or answer reads.
  struct stat before{};
  if (::lstat(name.c_str(), &before) != 0 || !S_ISREG(before.st_mode)) return Verdict::kept;
  if (before.st_size > 1) return Verdict::kept;

  Descriptor d;
  d.fd = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (d.fd < 0) return Verdict::kept;
  struct stat opened{};
  if (::fstat(d.fd, &opened) != 0 || !S_ISREG(opened.st_mode)) return Verdict::kept;
  char bytes[2];
  const ssize_t n = ::read(d.fd, bytes, sizeof bytes);
  // Empty: no byte at all, or a lone end-of-text mark; a Ctrl-Z followed by data is content.
  const bool empty = n == 0 || (n == 1 && bytes[0] == kCtrlZ);
  if (!empty) return Verdict::kept;

  // The name must still name the file examined, else another file would go.
  struct stat now{};
  if (::lstat(name.c_str(), &now) != 0 || now.st_dev != opened.st_dev || now.st_ino != opened.st_ino ||
      !S_ISREG(now.st_mode) || now.st_size != opened.st_size)
    return Verdict::kept;
  ::close(d.fd);
  d.fd = -1;
  return ::unlink(name.c_str()) == 0 ? Verdict::erased : Verdict::erase_failed;
}

void SKIMVOID(const Arguments& args, Console& console) {
  const auto name = args.at(1);
  // No name, or a name that is no empty regular file: an end without a word.
  if (name) {
    switch (skim(*name)) {
      case Verdict::erased:
        console.line("Empty file \"" + *name + "\" erased by Skimvoid");
        break;
      case Verdict::erase_failed:
        error_stop("Error while trying to erase \"" + *name + "\"");
      case Verdict::kept:
        break;
    }
  }
  throw ProgramStop{0, ""};
}

int run_skimvoid(Arguments args, std::istream& in, std::ostream& out) {
  Console console(in, out);
  return run_program(console, [&] { SKIMVOID(args, console); });
}

}  // namespace halvorin::skimvoid
