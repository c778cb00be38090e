#include "Tavrin/SafeRun/Full.hpp"

#include <unistd.h>

#include <cerrno>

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
    // A program need not read all of its input: one that ends early closes the pipe, and
    // what it wrote still counts.
    const std::string* input = &options.stdin;
    opts.stdin_ = InputFunction([input](int fd) {
      std::size_t done = 0;
      while (done < input->size()) {
        const ssize_t n = ::write(fd, input->data() + done, input->size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
    });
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
