#include "testsupport/terminal.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace halvorin::testsupport {

TerminalRun::TerminalRun(const std::filesystem::path& folder, const std::string& executable,
                         const std::vector<std::string>& args) {
  // Everything the child needs is prepared before fork: after it, only system calls.
  std::vector<std::string> argv_text{executable};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string where = folder.string();
  pid_ = ::forkpty(&master_, nullptr, nullptr, nullptr);
  if (pid_ == 0) {
    if (!where.empty() && ::chdir(where.c_str()) != 0) ::_exit(126);
    ::execv(executable.c_str(), argv.data());
    ::_exit(127);
  }
}

TerminalRun::~TerminalRun() {
  if (master_ >= 0) ::close(master_);
  if (pid_ > 0 && status_ < -1) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

bool TerminalRun::wait_for(const std::string& text) {
  for (int i = 0; i < 600 && console_.find(text) == std::string::npos; ++i) drain(50);
  return console_.find(text) != std::string::npos;
}

void TerminalRun::send_signal(int sig) {
  if (pid_ > 0 && status_ < -1) ::kill(pid_, sig);
}

void TerminalRun::type(const std::string& keys) {
  const ssize_t n = ::write(master_, keys.data(), keys.size());
  (void)n;
}

int TerminalRun::finish() {
  for (int i = 0; i < 600; ++i) {
    drain(50);
    int raw = 0;
    if (::waitpid(pid_, &raw, WNOHANG) == pid_) {
      drain(50);
      status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : -1;
      return status_;
    }
  }
  return -1;
}

// Waits up to `ms` for output.  Once the program has closed the terminal, poll returns at
// once with a hang-up; the wait still lasts its time, so that `finish` gives the ended
// program time to become waitable instead of spinning through its attempts.
void TerminalRun::drain(int ms) {
  pollfd p{master_, POLLIN, 0};
  if (::poll(&p, 1, ms) > 0) {
    char buf[4096];
    const ssize_t n = ::read(master_, buf, sizeof buf);
    if (n > 0) {
      console_.append(buf, static_cast<size_t>(n));
      return;
    }
    ::usleep(static_cast<useconds_t>(ms) * 1000);
  }
}

}  // namespace halvorin::testsupport
