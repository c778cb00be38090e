// Tavrin::SafeRun::Object: runs one external program to completion and describes how it ended.
//
// The caller names the program and its arguments (never a shell command line) and says, for
// each of the child's standard input, output and error, whether it is connected straight to a
// descriptor, fed or captured by the parent through a pipe, or forwarded to a stream. The
// constructor starts the child (posix_spawn, or fork when code must run in the child), feeds
// its input, collects its output under the overall and per-read time-outs, kills the child's
// whole process group when a time-out fires, reaps it and records its wait status. Nothing runs
// any more when the constructor returns.
//
// One thread only: when code must run in the child, the forked child allocates memory, builds
// strings and calls setenv between fork and exec. That is safe only because the library runs
// in a single thread (no other thread can hold the allocator's or the environment's lock at
// the fork); a process that starts threads must not use this runner, nor Tavrin::ForkAsync.
//
//   Tavrin::SafeRun::Object run({.program = "/usr/bin/file", .args = {"--", path}, .timeout = 10});
//   if (run.CHILD_ERROR() != 0) ... run.autopsy() ... run.stderr_()
//
// `stdin`, `stdout` and `stderr` are macros of the C library, so the options and accessors of
// those names carry a trailing underscore.
#pragma once

#include <sys/types.h>

#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Tavrin/ChildErrorStringifier.hpp"
#include "Tavrin/Handle.hpp"

namespace Tavrin::SafeRun {

// Called in the parent with the write end of the child's input; writes what it wants.
using InputFunction = std::function<void(int fd)>;
// What the child reads: the null device (monostate or an empty text), a descriptor or an OS
// handle it reads directly, a stream or an in-memory handle the parent copies in, a function,
// a text or a text held by the caller.
using Input =
    std::variant<std::monostate, int, std::istream*, InputFunction, std::string, const std::string*, Handle*>;
// Where the child's output or error goes: captured (monostate), a descriptor or an OS handle the
// child writes directly, or a stream or an in-memory handle the parent forwards to as the data
// arrives.
using Output = std::variant<std::monostate, int, std::ostream*, Handle*>;

struct Options {
  std::string program;            // path or name (searched in PATH); must not be empty
  std::vector<std::string> args;  // the arguments after the program
  // Overall time-out in seconds for collecting output (0: none); undefined takes the default.
  std::optional<double> timeout;
  // Longest wait in seconds for any output (0: none); undefined takes the default.
  std::optional<double> read_timeout;
  Input stdin_;
  Output stdout_;
  Output stderr_;
  // The child may end, or close its input, before it has read all of it: the rest of a text,
  // stream or handle input is then dropped instead of raising a write error.
  bool stdin_may_close = false;
  // At most this many bytes of each captured output are kept; the rest is read and dropped, and
  // the kept text ends with a line that says how many bytes were dropped.
  std::optional<std::size_t> max_captured;
  // Runs in the child just before the program is executed; forces the forking path.
  std::function<void()> before_exec;
  // Called in the parent with the child's process id right after the start.
  std::function<void(pid_t)> after_fork;
  // Gives the child the parent's environment unchanged (passwords and session secrets included:
  // the caller asks for them by name here). Otherwise the child gets the safe environment list.
  bool keep_env = false;
  // USER and HOME for the child; each missing one comes from the effective user's entry.
  std::optional<std::string> user;
  std::optional<std::string> homedir;
};

class Object : public ChildErrorStringifier {
 public:
  static constexpr double DEFAULT_TIMEOUT = 3600;
  static constexpr double DEFAULT_READ_TIMEOUT = 0;
  static constexpr std::size_t INPUT_CHUNK = 131072;
  struct Settings {
    // Seconds the killer gives a timed-out child between SIGTERM and SIGKILL.
    double SAFEKILL_TIMEOUT = 1;
  };
  static Settings settings;

  // Runs the program (see the file comment). Raises on bad options and plumbing failures; a
  // failure while feeding the input kills and reaps the child first. A non-zero exit status
  // is not an error here.
  explicit Object(Options options);
  // Runs, then die_if_error(): the object when the child ended with status 0.
  static Object new_or_die(Options options);

  // The captured output and error; they raise when that stream was not captured. After a
  // merged run both refer to the same text.
  const std::shared_ptr<std::string>& stdout_r() const;
  const std::shared_ptr<std::string>& stderr_r() const;
  const std::string& stdout_() const { return *stdout_r(); }
  const std::string& stderr_() const { return *stderr_r(); }

  pid_t child_pid() const { return _child_pid; }
  // The seconds of the time-out that fired, else undefined.
  std::optional<double> timed_out() const { return _timed_out_after; }
  std::optional<std::string> program() const override;
  const std::vector<std::string>& args() const { return _args; }
  // The program and its arguments joined by blanks (as shown in messages).
  std::string command_line() const;

  // ProcessFailed::Timeout after a time-out, else the base's exception.
  ExceptionPtr to_exception() const override;

 protected:
  Map _extra_error_args_for_die_if_error() const override;
  std::vector<Phrase> _additional_phrases_for_autopsy() const override;
  Phrase _ERROR_PHRASE() const override;
  Phrase _SIGNAL_PHRASE() const override;

 private:
  struct Run;
  friend struct Run;

  std::string _program;
  std::vector<std::string> _args;
  pid_t _child_pid = 0;
  std::optional<double> _timed_out_after;
  std::shared_ptr<std::string> _stdout;
  std::shared_ptr<std::string> _stderr;
};

}  // namespace Tavrin::SafeRun
