// Tavrin::SafeRun::Full: runs a program to its end with a text on its standard input and gives
// back what it wrote (a bounded part of each output), for callers that want one record rather
// than a runner object.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "Tavrin/Value.hpp"

namespace Tavrin::SafeRun::Full {

// The most kept of each of the program's outputs; the rest is read and dropped, and the kept
// text ends with a line that says so.
constexpr std::size_t MAX_KEPT_OUTPUT = 1 << 20;

struct RunOptions {
  std::string program;            // the program's path (no shell is involved)
  std::string stdin;              // written to the program's standard input
  std::vector<std::string> args;  // the arguments after the program
};

// Runs the program, feeding its input while its outputs are drained (all under the runner's
// time-out), waits for it and returns {stdout, stderr, message}. The message begins with
// "Executed " when the program ran and exited with status 0; otherwise it describes what went
// wrong (start failure, exit status, signal, time-out). Never raises for a failing program.
Map run(const RunOptions& options);

}  // namespace Tavrin::SafeRun::Full
