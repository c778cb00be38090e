// Tavrin::SafeRun::Simple: runs a command given as an argument list (never through a shell)
// and returns its standard output as one text. No time-out and no input (the child reads the
// caller's standard input); the mode says what happens to the child's standard error. The child
// gets only the safe environment list (plus the names in settings.keep_env).
//
//   auto out = Tavrin::SafeRun::Simple::saferunnoerror({"/usr/bin/file", "-b", "--", path});
//   if (!out) ... Tavrin::SafeRun::Simple::state.CHILD_ERROR ...
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Tavrin::SafeRun::Simple {

enum Mode : int {
  KEEP_STDERR = 0,   // the caller's standard error
  MERGE_STDERR = 1,  // into the output pipe, returned with the output
  NULL_STDERR = 2,   // the null device
  NULL_STDOUT = 3,   // the error is returned in the output's place; the output goes to the null device
};

struct Settings {
  // Environment names the child gets besides the safe list of Tavrin::Env (the list the full
  // runner uses), for a caller whose program needs one of them on purpose.
  std::vector<std::string> keep_env;
};
extern Settings settings;

struct State {
  // The last child's wait status, or -1 when the command did not run.
  int CHILD_ERROR = 0;
};
extern State state;

using Command = std::vector<std::string>;

// The output text, or undefined when the command did not run.
std::optional<std::string> saferun(const Command& command);
std::optional<std::string> saferunallerrors(const Command& command);
std::optional<std::string> saferunnoerror(const Command& command);
std::optional<std::string> saferunonlyerrors(const Command& command);
// The output text held by a shared reference (null when the command did not run).
std::shared_ptr<std::string> saferun_r(const Command& command);

// The shared worker: refuses while privileges are reduced and for a one-element command line
// with blanks (both raise); an absolute program that is not executable runs nothing.
std::shared_ptr<std::string> _saferun_r(const Command& command, Mode mode = KEEP_STDERR);
std::optional<std::string> _call_saferun(const Command& command, Mode mode);

}  // namespace Tavrin::SafeRun::Simple
