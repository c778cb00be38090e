#include "Tavrin/ApacheConf/Check.hpp"

#include "Tavrin/Autodie.hpp"
#include "Tavrin/Config/Httpd/QX4.hpp"
#include "Tavrin/ConfigFiles/Apache.hpp"
#include "Tavrin/LoadModule.hpp"
#include "Tavrin/Rlimit.hpp"
#include "Tavrin/Seams.hpp"

namespace Tavrin::ApacheConf::Check {

namespace {

// A define, syntax-test mode, and the file to test instead of the main configuration.
const std::vector<std::string> kTestOptions = {"-DSSL", "-t", "-f"};
// Processes a directive before the file is read.
constexpr const char* kDirectiveOption = "-C";
// The packaging keeps its module loading in one folder of includes.
constexpr const char* kQx4IncludeStart = "Include \"";
constexpr const char* kQx4IncludeEnd = "/conf.modules.d/*.conf\"";
// Without a process model the server refuses every configuration, so one is loaded when the
// modules folder has it. The module is named by the path tested for, since the server root need
// not hold the modules folder.
constexpr const char* kMpmModule = "/mod_mpm_prefork.so";
constexpr const char* kMpmLoad = "LoadModule mpm_prefork_module ";

}  // namespace

std::vector<std::string> _arguments(std::string_view path) {
  std::vector<std::string> args = kTestOptions;
  args.emplace_back(path);
  LoadModule::load_named_module("Tavrin::Config::Httpd::QX4");
  auto paths = ConfigFiles::apache_paths_facade();
  if (Config::Httpd::QX4::is_qx4()) {
    args.emplace_back(kDirectiveOption);
    args.push_back(kQx4IncludeStart + paths->dir_base() + kQx4IncludeEnd);
  } else if (std::string mpm = paths->dir_modules() + kMpmModule; Autodie::exists(mpm)) {
    args.emplace_back(kDirectiveOption);
    args.push_back(kMpmLoad + mpm);
  }
  return args;
}

SafeRun::Object check_path(std::string_view path) {
  std::vector<std::string> args = _arguments(path);
  if (seams.geteuid() == 0) {
    LoadModule::load_named_module("Tavrin::Rlimit");
    Rlimit::set_rlimit_to_infinity();
  }
  return SafeRun::Object(
      {.program = ConfigFiles::apache_paths_facade()->bin_httpd(), .args = std::move(args)});
}

}  // namespace Tavrin::ApacheConf::Check
