// Tavrin::BinCheck: lets the installer check a built program without running its real work.
// Programs call process() with their first argument before their main routine.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

namespace Tavrin::BinCheck {

struct Settings {
  // The version this build was made for, and the version of the running build. A program
  // without a separate runtime compares its own build version with itself.
  std::string expected_version;
  std::string running_version;
  // Where the check results go (standard output of the program under test).
  std::FILE* out = stdout;
};
extern Settings settings;

// The switches that make a program report and exit.
inline constexpr const char* kBinCheckSwitch = "--bincheck";
inline constexpr const char* kBaseMemSwitch = "--basemem";

// Nothing for no argument, any other argument, or when running under a web server; the build check or the
// memory report (which both end the process) for their switches.
void process(const std::optional<std::string>& argument);
// Prints the success text and exits 0, or prints the running version and raises.
[[noreturn]] void bincheck();
// Prints the resident-memory lines of the process's own status file and exits 0.
[[noreturn]] void basemem();

}  // namespace Tavrin::BinCheck

namespace Tavrin::BinCheck::Optimized {
inline void _EMPTY() {}
}  // namespace Tavrin::BinCheck::Optimized
