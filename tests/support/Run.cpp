/*
 * Starts a program behind three pipes, feeding its input and collecting both outputs in one poll
 * loop, so that neither side waits forever on a full pipe. The loop ends when both outputs reach
 * end of file or the deadline passes; then the child is reaped and its exit code or signal
 * recorded.
 */
#include "tests/support/Run.hpp"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace Tavrin::Test {

namespace {
// The monotonic clock keeps the deadline unaffected by changes to the system time.
double now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}
}  // namespace

std::map<std::string, std::string> current_environment() {
  std::map<std::string, std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string kv = *e;
    auto eq = kv.find('=');
    if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  return env;
}

RunResult run_program(const RunOptions& o) {
  if (o.argv.empty()) throw std::invalid_argument("run_program: empty argv");
  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC))
    throw std::runtime_error("pipe");
  std::vector<std::string> envs;
  for (const auto& [k, v] : o.env) envs.push_back(k + "=" + v);
  std::vector<char*> argv, envp;
  for (const auto& a : o.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // envp points into the strings of envs, so envs must be complete first: growing it could move
  // them.
  for (auto& e : envs) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    // dup2 leaves close-on-exec off on 0, 1 and 2, while the original pipe ends vanish at exec.
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // An ignored signal stays ignored across exec, so the default is restored for the program.
    signal(SIGPIPE, SIG_DFL);
    if (!o.cwd.empty() && chdir(o.cwd.c_str()) != 0) _exit(126);
    // The gid is changed before the uid, while the child still has the right to do it.
    if (o.gid && (setgroups(0, nullptr) != 0 || setgid(*o.gid) != 0)) _exit(125);
    if (o.uid && setuid(*o.uid) != 0) _exit(125);
    if (o.alarm_seconds) alarm(o.alarm_seconds);  // a pending alarm survives exec
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  // The parent must drop its copies of the write ends, or reading the outputs would never reach
  // end of file.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  RunResult r;
  std::size_t written = 0;
  int in_fd = in[1];
  if (o.stdin_data.empty() && !o.stall_stdin) {
    close(in_fd);
    in_fd = -1;
  } else {
    // Input larger than the pipe must not block the parent while the child waits for its output to
    // be read.
    fcntl(in_fd, F_SETFL, O_NONBLOCK);
  }
  int out_fd = out[0], err_fd = err[0];
  int held_fd = -1;  // standard input kept open after the data, for a stalled body
  double deadline = now() + o.timeout_seconds;
  auto sigpipe = signal(SIGPIPE, SIG_IGN);
  while (out_fd >= 0 || err_fd >= 0) {
    pollfd fds[3];
    int n = 0;
    if (out_fd >= 0) fds[n++] = {out_fd, POLLIN, 0};
    if (err_fd >= 0) fds[n++] = {err_fd, POLLIN, 0};
    if (in_fd >= 0) fds[n++] = {in_fd, POLLOUT, 0};
    double left = deadline - now();
    if (left <= 0) {
      r.timed_out = true;
      kill(pid, SIGKILL);
      break;
    }
    // The added millisecond keeps a remainder such as 0.0004 s from becoming a zero timeout and a
    // busy loop.
    int rc = poll(fds, n, static_cast<int>(left * 1000) + 1);
    if (rc < 0 && errno != EINTR) break;
    for (int i = 0; i < n && rc > 0; ++i) {
      if (!fds[i].revents) continue;
      char buf[65536];
      if (fds[i].fd == in_fd) {
        ssize_t w = write(in_fd, o.stdin_data.data() + written, o.stdin_data.size() - written);
        if (w > 0) written += static_cast<std::size_t>(w);
        // A child that closed its input causes EPIPE; the rest of the data is then counted as
        // written.
        if (w < 0 && errno != EAGAIN && errno != EINTR) written = o.stdin_data.size();
        // With stall_stdin and no data, the zero-byte write already satisfies this, and the
        // descriptor moves to held_fd, out of the poll set but still open.
        if (written >= o.stdin_data.size()) {
          if (o.stall_stdin)
            held_fd = in_fd;
          else
            close(in_fd);
          in_fd = -1;
        }
        continue;
      }
      ssize_t got = read(fds[i].fd, buf, sizeof buf);
      if (got > 0) {
        (fds[i].fd == out_fd ? r.out : r.err).append(buf, static_cast<std::size_t>(got));
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        // End of file or a real error retires this stream by setting its descriptor to -1.
        close(fds[i].fd);
        (fds[i].fd == out_fd ? out_fd : err_fd) = -1;
      }
    }
  }
  signal(SIGPIPE, sigpipe);
  for (int fd : {in_fd, out_fd, err_fd, held_fd})
    if (fd >= 0) close(fd);
  int status = 0;
  // After a timeout this reaps the killed child, so signal normally reads SIGKILL and exit_code
  // stays -1.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  return r;
}

}  // namespace Tavrin::Test
