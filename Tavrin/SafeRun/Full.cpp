#include "Tavrin/SafeRun/Full.hpp"

#include "Tavrin/Exception.hpp"
#include "Tavrin/SafeRun/Object.hpp"

namespace Tavrin::SafeRun::Full {

Map run(const RunOptions& options) {
  Map out{{"stdout", Value("")}, {"stderr", Value("")}};
  if (options.program.empty()) {
    out.set("message", Value("No program was given to run."));
    return out;
  }
  try {
    Options opts;
    opts.program = options.program;
    opts.args = options.args;
    // Fed while the outputs are drained, under the runner's time-out: a program that writes
    // before it reads cannot block both sides. A program need not read all of its input: one
    // that ends early closes the pipe, and what it wrote still counts.
    opts.stdin_ = &options.stdin;
    opts.stdin_may_close = true;
    opts.max_captured = MAX_KEPT_OUTPUT;
    Object run(std::move(opts));
    out.set("stdout", Value(run.stdout_()));
    out.set("stderr", Value(run.stderr_()));
    const std::string line = run.command_line();
    if (run.CHILD_ERROR().value_or(0) == 0) {
      out.set("message", Value("Executed " + line));
    } else {
      out.set("message", Value("The command “" + line + "” failed: " + run.terse_autopsy()));
    }
  } catch (const std::exception& e) {
    out.set("message", Value("The command “" + options.program + "” could not run: " + get_string(e)));
  }
  return out;
}

}  // namespace Tavrin::SafeRun::Full
