#include "Tavrin/SafeRun/Spawn.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "Tavrin/ProgramPath.hpp"

extern char** environ;

namespace Tavrin::SafeRun::Spawn {

Settings settings;

std::vector<char*> to_c_vector(const std::vector<std::string>& items) {
  std::vector<char*> out;
  out.reserve(items.size() + 1);
  for (const auto& s : items) out.push_back(const_cast<char*>(s.c_str()));
  out.push_back(nullptr);
  return out;
}

namespace {

// posix_spawn reports both a failed start (no process) and a failed exec; only the first kind
// means that nothing could have run.
bool is_resource_error(int err) {
  return err == EAGAIN || err == ENOMEM || err == ENOSYS;
}

struct Attr {
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  Attr() {
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_init(&actions);
  }
  ~Attr() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
};

}  // namespace

Result spawn_open3(const Options& options, const std::string& program, const std::vector<std::string>& argv,
                   const std::vector<std::string>* env) {
  Result r;
  const ProgramPath::Found found = ProgramPath::find_program(program, std::getenv("PATH"));
  if (found.path.empty()) {
    r.error = found.error ? found.error : ENOENT;
    r.exec_failed = true;
    return r;
  }
  Attr a;
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  sigset_t empty, defaults;
  sigemptyset(&empty);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&a.attr, &empty);
  posix_spawnattr_setsigdefault(&a.attr, &defaults);
  if (options.new_process_group) {
    flags |= POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setpgroup(&a.attr, 0);
  }
  posix_spawnattr_setflags(&a.attr, flags);
  // A descriptor already in its place is duplicated onto itself, which clears its close-on-exec
  // flag in the child.
  const int fds[3] = {options.in, options.out, options.err};
  for (int target = 0; target < 3; ++target) {
    if (fds[target] >= 0) posix_spawn_file_actions_adddup2(&a.actions, fds[target], target);
  }
  std::vector<char*> cargv = to_c_vector(argv);
  std::vector<char*> cenv;
  if (env) cenv = to_c_vector(*env);
  pid_t pid = -1;
  int rc =
      ::posix_spawn(&pid, found.path.c_str(), &a.actions, &a.attr, cargv.data(), env ? cenv.data() : environ);
  if (rc == 0) {
    r.pid = pid;
    return r;
  }
  r.error = rc;
  r.exec_failed = !is_resource_error(rc);
  return r;
}

}  // namespace Tavrin::SafeRun::Spawn
