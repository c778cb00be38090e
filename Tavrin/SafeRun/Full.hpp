// Tavrin::SafeRun::Full: runs a program to its end with a text on its standard input and gives
// back everything it wrote, for callers that want one record rather than a runner object.
#pragma once

#include <string>
#include <vector>

#include "Tavrin/Value.hpp"

namespace Tavrin::SafeRun::Full {

struct RunOptions {
  std::string program;            // the program's path (no shell is involved)
  std::string stdin;              // written to the program's standard input
  std::vector<std::string> args;  // the arguments after the program
};

// Runs the program, waits for it and returns {stdout, stderr, message}. The message begins
// with "Executed " when the program ran and exited with status 0; otherwise it describes what
// went wrong (start failure, exit status, signal). Never raises for a failing program.
Map run(const RunOptions& options);

}  // namespace Tavrin::SafeRun::Full
