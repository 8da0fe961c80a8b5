/*
 * Runs an executable as a child process, feeds its standard input, collects its output, errors and
 * exit status under one deadline, and gives tests a folder to run it in and ways to compare what
 * it leaves. run_executable works in two stages: a poll loop moves data until both output pipes
 * end, then a wait loop reaps the child. The file helpers build on read_file, which gives an empty
 * string for a file it cannot open, so a caller that cares whether the file exists must ask
 * separately.
 */
#include "testsupport/harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace halvorin::testsupport {

namespace {

// Shared by all ScratchDir objects of the process; together with the process id it keeps their
// folder names apart.
std::atomic<unsigned> scratch_counter{0};

// Sets the descriptor to -1, which the poll loop reads as "finished", so a second call does
// nothing.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

// ---------------------------------------------------------------- files

std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const fs::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

std::vector<std::string> split_records(const std::string& text) {
  std::vector<std::string> records;
  size_t start = 0;
  // A text ending in LF leaves start at text.size(), so "a\n" gives one record and no empty one
  // after it, while "a\n\nb" gives "a", "" and "b".
  while (start < text.size()) {
    const size_t nl = text.find('\n', start);
    if (nl == std::string::npos) {
      records.push_back(text.substr(start));
      break;
    }
    records.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return records;
}

std::vector<std::string> split_crlf_records(const std::string& text) {
  std::vector<std::string> records = split_records(text);
  // At most one CR goes from each record, and the last record loses its CR even when no LF follows
  // it.
  for (auto& r : records)
    if (!r.empty() && r.back() == '\r') r.pop_back();
  return records;
}

std::string columns(const std::string& record, size_t first, size_t last) {
  if (first < 1 || last < first)
    throw std::out_of_range("columns " + std::to_string(first) + "-" + std::to_string(last) + " is no range");
  // substr would quietly return fewer characters here, so the length is checked first. For "I20
  // Merit" (10 characters), columns 6-10 pass and give substr(5, 5), "Merit"; 6-11 throw.
  if (record.size() < last)
    throw std::out_of_range("record of " + std::to_string(record.size()) + " characters has no columns " +
                            std::to_string(first) + "-" + std::to_string(last) + ": \"" + record + "\"");
  return record.substr(first - 1, last - first + 1);
}

bool holds_at(const std::string& record, size_t first, std::string_view text) {
  // The order of the tests matters: first - 1 would wrap round for 0, and compare throws when its
  // start lies beyond the record's end.
  return first >= 1 && record.size() >= first - 1 + text.size() && record.compare(first - 1, text.size(), text) == 0;
}

std::vector<std::string> read_records(const fs::path& file) { return split_records(read_file(file)); }

bool same_bytes(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  // Two missing files would both read as empty and compare equal without this test.
  if (!fs::exists(a, ec) || !fs::exists(b, ec)) return false;
  return read_file(a) == read_file(b);
}

FolderSnapshot snapshot_folder(const fs::path& folder) {
  FolderSnapshot snap;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    // The status of the entry itself, not of a link's target, so a link is recorded as a link and
    // a dangling one does no harm. Folders are not descended into: a change inside a subfolder
    // does not show.
    const auto st = e.symlink_status();
    if (fs::is_symlink(st)) {
      snap[name] = "-> " + fs::read_symlink(e.path()).string();
    } else if (fs::is_regular_file(st)) {
      snap[name] = read_file(e.path());
    } else if (fs::is_directory(st)) {
      snap[name] = "<folder>";
    } else {
      snap[name] = "<special>";
    }
  }
  return snap;
}

std::vector<std::string> changed_entries(const FolderSnapshot& before, const FolderSnapshot& after) {
  std::vector<std::string> changed;
  // This pass finds removed and changed names, the next one added names; the sort then merges the
  // two groups into one order.
  for (const auto& [name, content] : before) {
    auto it = after.find(name);
    if (it == after.end() || it->second != content) changed.push_back(name);
  }
  for (const auto& [name, content] : after)
    if (!before.count(name)) changed.push_back(name);
  std::sort(changed.begin(), changed.end());
  return changed;
}

// ---------------------------------------------------------------- scratch folder

ScratchDir::ScratchDir(const std::string& label) {
  const fs::path base = fs::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path p = base / ("halvorin_" + label + "_" + std::to_string(::getpid()) + "_" +
                               std::to_string(scratch_counter++));
    std::error_code ec;
    // create_directory returns false for a name that already exists, so a folder left by an
    // earlier process is never adopted; the next attempt takes a new counter value.
    if (fs::create_directory(p, ec)) {
      path_ = p;
      return;
    }
  }
  throw std::runtime_error("cannot create a scratch folder under " + base.string());
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // A test may have taken permissions away; give them back so everything can go.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    // Runs before the iterator steps into the folder, which it could not list without these
    // permissions. Links are left out because permissions would act on their target, which may lie
    // outside the scratch folder.
    if (it->is_directory(ec) && !it->is_symlink(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(path_, ec);
}

void ScratchDir::write(const std::string& name, const std::string& text) const { write_file(path_ / name, text); }
void ScratchDir::write_records(const std::string& name, const std::vector<std::string>& records) const {
  std::string text;
  for (const auto& r : records) text += r + "\n";
  write_file(path_ / name, text);
}
std::string ScratchDir::read(const std::string& name) const { return read_file(path_ / name); }
std::vector<std::string> ScratchDir::records(const std::string& name) const { return read_records(path_ / name); }
bool ScratchDir::exists(const std::string& name) const {
  std::error_code ec;
  // Looks at the entry itself, so a link whose target is missing still counts as existing.
  return fs::exists(fs::symlink_status(path_ / name, ec));
}
std::vector<std::string> ScratchDir::files() const {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(path_)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// ---------------------------------------------------------------- processes

std::vector<std::string> ProcessResult::lines() const { return split_records(output); }

ProcessResult run_executable(const std::string& executable, const std::vector<std::string>& args,
                             const RunOptions& options) {
  // Everything the child needs is prepared before fork: after it, only system calls.
  std::vector<std::string> argv_text{executable};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of argv_text, so that vector must not change or go away
  // before the exec.
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string folder = options.folder.string();
  const cpu_set_t cpus = run_cpus(options.cpus);

  // Close-on-exec drops the child's spare copies of the pipe ends; the copies dup2 makes do not
  // carry the flag. If the program kept the write end of its own input pipe, it would never see
  // end of input.
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0)
    throw std::runtime_error("cannot create pipes");
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("cannot fork");
  if (pid == 0) {
    ::dup2(in_pipe[0], 0);
    ::dup2(out_pipe[1], 1);
    ::dup2(err_pipe[1], 2);
    // The folder changes before the exec, so a relative executable path is looked up from there.
    // Status 127 reports a failed chdir as well as a failed exec.
    if (!folder.empty() && ::chdir(folder.c_str()) != 0) ::_exit(127);
    ::sched_setaffinity(0, sizeof cpus, &cpus);
    if (options.file_size_limit > 0) {
      // An ignored SIGXFSZ stays ignored across exec: a write past the limit fails instead.
      ::signal(SIGXFSZ, options.file_size_signal ? SIG_DFL : SIG_IGN);
      // Soft and hard limit are the same, so an unprivileged program cannot raise its limit again.
      struct rlimit rl {options.file_size_limit, options.file_size_limit};
      ::setrlimit(RLIMIT_FSIZE, &rl);
    }
    ::execv(executable.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  // The parent has closed its copies of the child's ends, so a read of 0 bytes below means that
  // the last writer is gone.
  int to_child = in_pipe[1], from_out = out_pipe[0], from_err = err_pipe[0];
  ::fcntl(to_child, F_SETFL, O_NONBLOCK);
  // A program that stops reading must not stop the test on a full pipe.
  struct sigaction ignore {}, previous {};
  // Comes after the fork, since an ignored signal stays ignored across exec and the program would
  // inherit it. With SIGPIPE ignored, writing to a program that closed its input fails with EPIPE
  // instead of ending the test.
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &previous);

  ProcessResult result;
  size_t written = 0;
  if (options.input.empty()) close_fd(to_child);
  // One deadline covers both the poll loop and the wait loop.
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(static_cast<long long>(options.timeout_seconds * 1000.0));
  char buf[65536];
  while (from_out >= 0 || from_err >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.timed_out = true;
      ::kill(pid, SIGKILL);
      break;
    }
    pollfd fds[3];
    nfds_t n = 0;
    if (from_out >= 0) fds[n++] = {from_out, POLLIN, 0};
    if (from_err >= 0) fds[n++] = {from_err, POLLIN, 0};
    if (to_child >= 0) fds[n++] = {to_child, POLLOUT, 0};
    const int ready = ::poll(fds, n, static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (ready < 0 && errno != EINTR) break;
    // After a poll timeout or an interrupted poll nothing is handled, and the outer loop checks
    // the deadline again.
    for (nfds_t i = 0; i < n && ready > 0; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == to_child) {
        const ssize_t w = ::write(to_child, options.input.data() + written, options.input.size() - written);
        if (w > 0) written += static_cast<size_t>(w);
        // EPIPE lands here: the rest of the input is given up by counting it as written, and the
        // next line closes the pipe. A full pipe (EAGAIN) just waits for the next poll.
        if (w < 0 && errno != EAGAIN && errno != EINTR) written = options.input.size();
        if (written >= options.input.size()) close_fd(to_child);
        continue;
      }
      const ssize_t r = ::read(fds[i].fd, buf, sizeof buf);
      if (r > 0) {
        (fds[i].fd == from_out ? result.output : result.errors).append(buf, static_cast<size_t>(r));
      } else if (r == 0 || (errno != EINTR && errno != EAGAIN)) {
        if (fds[i].fd == from_out) close_fd(from_out);
        else close_fd(from_err);
      }
    }
  }
  close_fd(to_child);
  close_fd(from_out);
  close_fd(from_err);
  // The pipes are closed when the program ends; wait for its status within what is left of
  // the time limit.
  int ws = 0;
  for (;;) {
    // Once the child has been sent SIGKILL the wait may block. Until then it only looks, because a
    // program can close its outputs and go on running.
    const pid_t done = ::waitpid(pid, &ws, result.timed_out ? 0 : WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) break;
    if (done == 0) {
      if (std::chrono::steady_clock::now() >= deadline) {
        result.timed_out = true;
        ::kill(pid, SIGKILL);
        continue;
      }
      ::usleep(2000);
    }
  }
  ::sigaction(SIGPIPE, &previous, nullptr);
  // After a timeout the status stays -1, even if the program managed to exit by itself just before
  // the kill.
  if (WIFEXITED(ws) && !result.timed_out) {
    result.status = WEXITSTATUS(ws);
  } else if (WIFSIGNALED(ws)) {
    result.signal = WTERMSIG(ws);
  }
  return result;
}

}  // namespace halvorin::testsupport
