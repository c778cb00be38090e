#include "Tavrin/SafeRun/Simple.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "Tavrin/AccessIds/ReducedPrivileges.hpp"
#include "Tavrin/Carp.hpp"
#include "Tavrin/Debug.hpp"
#include "Tavrin/Env.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/Kill/Single.hpp"
#include "Tavrin/LoadFile/ReadFast.hpp"
#include "Tavrin/ProgramPath.hpp"
#include "Tavrin/SafeRun/Detail.hpp"
#include "Tavrin/SafeRun/Spawn.hpp"

extern char** environ;

namespace Tavrin::SafeRun::Simple {

Settings settings;
State state;

namespace {

constexpr const char* kNullDevice = "/dev/null";
// Variables that change how a shell starts or splits words: never passed, even when named.
constexpr std::string_view kShellNames[] = {"ENV", "CDPATH", "IFS", "BASH_ENV"};

bool child_gets(std::string_view name) {
  for (auto n : kShellNames) {
    if (name == n) return false;
  }
  std::string n(name);
  if (Env::is_safe_env_var(n)) return true;
  for (const auto& k : settings.keep_env) {
    if (k == n) return true;
  }
  return false;
}

// The child's environment: the variables on the safe list and those the caller named.
std::vector<std::string> child_environment() {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string_view kv(*e);
    if (child_gets(kv.substr(0, kv.find('=')))) env.emplace_back(kv);
  }
  return env;
}

// The names a forked child removes from its environment; found before the fork.
std::vector<std::string> names_to_remove() {
  std::vector<std::string> remove;
  for (char** e = environ; e && *e; ++e) {
    std::string_view kv(*e);
    std::string_view name = kv.substr(0, kv.find('='));
    if (!child_gets(name)) remove.emplace_back(name);
  }
  return remove;
}

void clean_child_environment(const std::vector<std::string>& remove) {
  for (const auto& n : remove) ::unsetenv(n.c_str());
  const char* path = std::getenv("PATH");
  if (!path || !*path) ::setenv("PATH", "", 1);
}

[[noreturn]] void refuse(const std::string& text) {
  throw_raw<Exceptions::Generic>(Carp::safe_longmess(text));
}

bool executable_by_effective_user(const std::string& program) {
  std::string checked = program;
  struct stat st;
  if (::stat(program.c_str(), &st) != 0) {
    std::size_t cut = program.find_first_of(" \t\n\r\f\v<>&|;");
    if (cut != std::string::npos) checked = program.substr(0, cut);
  }
  return ::faccessat(AT_FDCWD, checked.c_str(), X_OK, AT_EACCESS) == 0;
}

Handle open_null(int flags) {
  int fd = ::open(kNullDevice, flags | O_CLOEXEC);
  if (fd < 0)
    throw_exception<Exceptions::IO::FileOpenError>({{"path", kNullDevice}, {"error", errno}, {"mode", "+<"}});
  return Handle(fd, "fd");
}

std::string read_to_end(Handle& r) {
  std::string out;
  LoadFile::ReadFast::read_all_fast(r, out);
  r.close();
  return out;
}

std::shared_ptr<std::string> fast_spawn(const Command& command, Mode mode, Handle& r, Handle& w) {
  std::vector<std::string> env = child_environment();
  Handle null;
  if (mode == NULL_STDERR || mode == NULL_STDOUT) null = open_null(O_RDWR);
  Spawn::Options so;
  so.out = mode == NULL_STDOUT ? null.fd() : w.fd();
  so.err = mode == KEEP_STDERR ? -1 : mode == NULL_STDERR ? null.fd() : w.fd();
  auto res = Spawn::spawn_open3(so, command[0], command, &env);
  w.close();
  null.close();
  if (res.pid <= 0) {
    if (!res.exec_failed) {
      state.CHILD_ERROR = -1;
      return nullptr;
    }
    // A program that could not be executed: as a spawned child that ended with 127.
    auto out = std::make_shared<std::string>(read_to_end(r));
    state.CHILD_ERROR = 127 << 8;
    return out;
  }
  auto out = std::make_shared<std::string>(read_to_end(r));
  state.CHILD_ERROR = Kill::Single::wait_for(res.pid);
  return out;
}

std::shared_ptr<std::string> fork_path(const Command& command, Mode mode, Handle& r, Handle& w) {
  // Everything the child needs is prepared before the fork.
  std::vector<char*> argv = Spawn::to_c_vector(command);
  const std::vector<std::string> remove = names_to_remove();
  // Looked up here, not by the C library in the child: its search takes an empty PATH for the
  // working folder.
  const ProgramPath::Found found = ProgramPath::find_program(command[0], std::getenv("PATH"));
  pid_t pid = ::fork();
  if (pid < 0) throw_exception<Exceptions::ProcessStartError>({{"program", command[0]}, {"error", errno}});
  if (pid == 0) {
    auto fail = [](const char* what) {
      int err = errno;
      std::string msg = std::string(what) + ": " + std::strerror(err) + "\n";
      (void)!::write(2, msg.data(), msg.size());
      ::_exit(err ? err : 127);
    };
    r.release();
    if (::dup2(w.fd(), 1) < 0) fail("Failed to redirect the output");
    clean_child_environment(remove);
    if (mode == MERGE_STDERR && ::dup2(1, 2) < 0) fail("Failed to merge the error output");
    if (mode == NULL_STDERR) {
      int fd = ::open(kNullDevice, O_WRONLY | O_CLOEXEC);
      if (fd < 0 || ::dup2(fd, 2) < 0) fail("Failed to send the error output to the null device");
    }
    if (mode == NULL_STDOUT) {
      if (::dup2(1, 2) < 0) fail("Failed to redirect the error output");
      int fd = ::open(kNullDevice, O_WRONLY | O_CLOEXEC);
      if (fd < 0 || ::dup2(fd, 1) < 0) fail("Failed to send the output to the null device");
    }
    ::signal(SIGPIPE, SIG_DFL);
    if (!found.path.empty()) ::execv(found.path.c_str(), argv.data());
    int err = found.path.empty() ? found.error : errno;
    ::_exit(err ? err : 127);
  }
  w.close();
  auto out = std::make_shared<std::string>(read_to_end(r));
  state.CHILD_ERROR = Kill::Single::wait_for(pid);
  return out;
}

}  // namespace

std::shared_ptr<std::string> _saferun_r(const Command& command, Mode mode) {
  if (AccessIds::ReducedPrivileges::state.PRIVS_REDUCED) {
    refuse(
        "A command cannot run while the process runs with temporarily reduced privileges; restore them "
        "first.");
  }
  if (command.empty() || command[0].empty()) refuse("No program was given to run.");
  if (command.size() == 1 && command[0].find_first_of(" \t\n") != std::string::npos) {
    refuse(
        "A whole command line was given as one text; pass the program and each argument as separate elements "
        "instead of “/bin/sh -c " +
        command[0] + "”.");
  }
  for (const auto& a : command) {
    if (a.find('\0') != std::string::npos) refuse("An argument contains a zero byte.");
  }
  if (command[0][0] == '/' && !executable_by_effective_user(command[0])) {
    state.CHILD_ERROR = -1;
    return nullptr;
  }
  int p[2];
  if (::pipe2(p, O_CLOEXEC) != 0) {
    Debug::log_warn("Failed to make a pipe: " + errno_text(errno));
    state.CHILD_ERROR = -1;
    return nullptr;
  }
  Handle r(p[0], "pipe"), w(p[1], "pipe");
  detail::SignalDisposition child_default(SIGCHLD, SIG_DFL);
  return Spawn::settings.available ? fast_spawn(command, mode, r, w) : fork_path(command, mode, r, w);
}

std::optional<std::string> _call_saferun(const Command& command, Mode mode) {
  auto r = _saferun_r(command, mode);
  if (!r) return std::nullopt;
  return std::move(*r);
}

std::optional<std::string> saferun(const Command& command) {
  return _call_saferun(command, KEEP_STDERR);
}
std::optional<std::string> saferunallerrors(const Command& command) {
  return _call_saferun(command, MERGE_STDERR);
}
std::optional<std::string> saferunnoerror(const Command& command) {
  return _call_saferun(command, NULL_STDERR);
}
std::optional<std::string> saferunonlyerrors(const Command& command) {
  return _call_saferun(command, NULL_STDOUT);
}
std::shared_ptr<std::string> saferun_r(const Command& command) {
  return _saferun_r(command, KEEP_STDERR);
}

}  // namespace Tavrin::SafeRun::Simple
