// POSIX process code for run_powershell: posix_spawnp, both pipes drained with poll, a time bound.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>
#include <thread>

#include "powershell/runner.h"

extern char** environ;

namespace onvela::powershell {
namespace {

using Clock = std::chrono::steady_clock;

// More standard output than this is read and dropped: no script of ours prints anything close.
constexpr size_t kMaxOutputBytes = 16u << 20;

std::string os_error(int err) { return std::generic_category().message(err); }

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

struct Pipe {
  Fd read, write;
};

// Close-on-exec, so that children started elsewhere in the process never hold our pipe ends.
bool open_pipe(Pipe& p) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  p.read.reset(fds[0]);
  p.write.reset(fds[1]);
  return true;
}

// Starts the child in its own process group, so the time bound can stop its descendants too.
Result<pid_t> spawn(const std::string& program, const std::vector<std::string>& args, int out_fd,
                    int err_fd) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err_fd, STDERR_FILENO);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (const int sig : {SIGPIPE, SIGCHLD, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2}) {
    sigaddset(&defaults, sig);
  }
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return Error{os_error(rc)};
  return pid;
}

int millis_until(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(left);
}

// Reads both pipes to their end at once; false when the deadline came first.
bool drain(int out_fd, int err_fd, std::string& out, Clock::time_point deadline) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  char buf[65536];
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    const int wait_ms = millis_until(deadline);
    if (wait_ms == 0) return false;
    const int ready = ::poll(fds, 2, wait_ms);
    if (ready < 0 && errno != EINTR) return false;
    for (int i = 0; ready > 0 && i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0 && i == 0 && out.size() < kMaxOutputBytes) out.append(buf, static_cast<size_t>(n));
      if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) fds[i].fd = -1;  // poll skips it
    }
  }
  return true;
}

std::uint32_t exit_code_of(int status) {
  if (WIFEXITED(status)) return static_cast<std::uint32_t>(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return 128u + static_cast<std::uint32_t>(WTERMSIG(status));
  return 1;
}

// Waits for the child until the deadline (a child that closed its pipes may still be running):
// 0 once reaped, ETIMEDOUT at the deadline, else the wait's errno.
int wait_until(pid_t pid, Clock::time_point deadline, int& status) {
  auto nap = std::chrono::milliseconds(1);
  for (;;) {
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return 0;
    if (r < 0 && errno != EINTR) return errno;
    if (Clock::now() >= deadline) return ETIMEDOUT;
    std::this_thread::sleep_for(nap);
    nap = std::min(nap * 2, std::chrono::milliseconds(20));
  }
}

// Kills the child's whole process group and reaps the child, so no zombie is left.
void kill_and_reap(pid_t pid) {
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

Result<ChildOutput> run_child(const std::string& program, const std::vector<std::string>& args,
                              std::chrono::milliseconds bound) {
  Pipe out, err;
  if (!open_pipe(out) || !open_pipe(err)) return Error{os_error(errno)};
  const auto deadline = Clock::now() + bound;
  auto pid = spawn(program, args, out.write.get(), err.write.get());
  if (!pid) return Error{pid.error()};
  out.write.reset();
  err.write.reset();

  ChildOutput result;
  int status = 0;
  const int waited = drain(out.read.get(), err.read.get(), result.out, deadline)
                         ? wait_until(pid.value(), deadline, status)
                         : ETIMEDOUT;
  if (waited == ETIMEDOUT) {
    kill_and_reap(pid.value());
    return Error{timed_out_text(bound)};
  }
  if (waited != 0) return Error{os_error(waited)};
  result.exit_code = exit_code_of(status);
  return result;
}

}  // namespace onvela::powershell
