// An account home with a few entries, and a call frame that lets the account use the file
// manager.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include "Tavrin/API/Fileman.hpp"
#include "Tavrin/Local.hpp"
#include "Tavrin/ProcessState.hpp"
#include "Tavrin/SafeDir/Home.hpp"
#include "Tavrin/Shared.hpp"
#include "tests/support/Fixture.hpp"

namespace Tavrin::Test {

// Builds a small account home below a fixture root and points the library's process-wide settings
// at it, so that calls made through the API act for account "u". Tests inherit from it beside the
// gtest class and rely on the entries and contents written here. Process state is reset both
// before the home is filled and on destruction, so nothing remembered about one home carries over
// to the next.
class FilemanHome {
 public:
  FilemanHome() {
    reset_process_state();
    make_dirs(home + "/docs");
    make_dirs(home + "/public_html/images");
    make_dirs(home + "/.hiddendir/inner");
    write_file(home + "/b", "bee");
    write_file(home + "/A", "a");
    make_dirs(home + "/c");
    write_file(home + "/.x", "hidden");
    write_file(home + "/empty", "");
    write_file(home + "/.htaccess", "");
    write_file(home + "/Tom & Jerry.txt", "x");
    write_file(home + "/public_html/index.html", "<p>");
    write_file(home + "/.hiddendir/shown.txt", "x");
    ::symlink((home + "/docs").c_str(), (home + "/docs-link").c_str());
    ::symlink((home + "/c").c_str(), (home + "/docs/c-link").c_str());
  }
  ~FilemanHome() { reset_process_state(); }

  // Declaration order matters: home is made from root and the guard below copies home, so root has
  // to come first.
  FixtureRoot root;
  std::string home = root.path("/home/u");
  Local<std::function<SafeDir::Home::Context()>> home_guard{
      SafeDir::Home::settings.provider,
      SafeDir::Home::fixed({.homedir = home, .abshomedir = home, .uid = "1000"})};
  // Starts from the default checks and replaces those that would ask about the real account: every
  // role and feature is granted, and demo mode is off.
  Local<API::Account::Checks> checks{API::Account::checks, [] {
                                       auto c = API::Account::default_checks();
                                       c.user = [] { return std::string("u"); };
                                       c.load_current_user = [](const std::string&) { return Map{}; };
                                       c.has_role = [](const std::string&) { return true; };
                                       c.has_feature = [](const std::string&, const std::string&) {
                                         return true;
                                       };
                                       c.is_demo = [](const std::string&) { return false; };
                                       return c;
                                     }()};
  // Read through this at each lookup, so a test may set it at any time; until then the cookie is
  // absent.
  std::optional<std::string> cookie_value;
  Local<std::function<std::optional<std::string>(std::string_view)>> cookie{
      API::Fileman::settings.cookie,
      [this](std::string_view name) { return name == "showdotfiles" ? cookie_value : std::nullopt; }};
};

}  // namespace Tavrin::Test
