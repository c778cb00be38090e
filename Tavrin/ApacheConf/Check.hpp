// Tavrin::ApacheConf::Check: the web server's own test of one configuration file.
//
// The web server program of the shared paths object runs in its configuration-test mode on the
// file; the caller judges the finished run (its error output holds the outcome).
//
//   auto run = Tavrin::ApacheConf::Check::check_path(test_file);
//   bool ok = run.stderr_().find("Syntax OK") != std::string::npos;
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Tavrin/SafeRun/Object.hpp"

namespace Tavrin::ApacheConf::Check {

// The arguments of the test run for the file.
std::vector<std::string> _arguments(std::string_view path);
// Runs the test and returns the finished run. A program that cannot be started or fails shows
// in the run, not as an exception.
SafeRun::Object check_path(std::string_view path);

}  // namespace Tavrin::ApacheConf::Check
