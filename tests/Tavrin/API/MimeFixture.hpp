// An account set up through the real account context, with three document roots (the main
// domain, a subdomain and an addon domain), every feature of the MIME interface, and the
// installed web server for the configuration test.
#pragma once

#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "Tavrin/API.hpp"
#include "Tavrin/HttpUtils/Htaccess.hpp"
#include "Tavrin/HttpUtils/Version.hpp"
#include "Tavrin/Local.hpp"
#include "Tavrin/ProcessState.hpp"
#include "Tavrin/Seams.hpp"
#include "Tavrin/Tavrin.hpp"
#include "tests/support/Fixture.hpp"

namespace Tavrin::Test {

// Builds one complete account, alice, under a temporary root and points the process-wide settings
// at it. The constructor clears the global state, sends the passwd lookups to the root's own
// passwd file, writes the domain and feature files, makes the document roots and finally loads the
// account. Member initialisers run before that body, so the overrides and the environment snapshot
// are made before the body changes anything. The destructor's body then clears the state again
// while the overrides still exist. Tests seed a file with put(), run a call and compare what
// htaccess() returns.
class MimeAccount {
 public:
  // The account's uid: our own, or (as root) that of the system's unprivileged user, whom the
  // document roots are handed to (the runner of the configuration test looks the uid up).
  static uid_t account_uid() {
    // Without root we cannot give files to another user, so the account takes our own uid.
    if (::geteuid() != 0) return ::geteuid();
    const passwd* pw = ::getpwnam("nobody");
    return pw ? pw->pw_uid : 65534;
  }

  explicit MimeAccount(const std::string& extra_user_file = "") {
    // Both resets come first, so nothing cached by an earlier test survives into this account.
    reset_process_state();
    _reset_account_context();
    const std::string passwd = root.path("/etc/passwd");
    // The path is captured by value because the lambda is called long after this constructor has
    // returned.
    context_settings.getpwnam_noshadow = [passwd](std::string_view name) {
      return entry(passwd, [&](const PasswdEntry& e) { return e.user == name; });
    };
    context_settings.getpwuid_noshadow = [passwd](uid_t uid) {
      return entry(passwd, [&](const PasswdEntry& e) { return e.uid == uid; });
    };
    context_settings.gethostname = [] { return std::string("server.example"); };
    root.server_config();
    root.write("/etc/tavrin/httpdpaths.cfg",
               "bin_httpd=/usr/sbin/apache2\ndir_modules=/usr/lib/apache2/modules\n");
    // The uid also serves as the gid. Everything below builds its paths on home, so this must come
    // before it.
    home =
        root.add_account("alice", account_uid(), account_uid(), "DNS=example.com\n" + extra_user_file).home;
    root.write("/var/tavrin/features/default", "mime=1\nhandlers=1\nredirects=1\nhotlink=1\n");
    // Access and modification time both go back 100 seconds, which makes this file older than
    // those written after it.
    struct timeval tv[2] = {{now() - 100, 0}, {now() - 100, 0}};
    ::utimes(root.path("/var/tavrin/features/default").c_str(), tv);
    // other.org belongs to bob, so the table also holds a domain outside this account.
    root.write("/etc/userdomains",
               "example.com: alice\nsub.example.com: alice\naddon.org: alice\nother.org: bob\n");
    ud("main",
       "main_domain: example.com\n"
       "parked_domains:\n  - parked.net\n"
       "addon_domains:\n  addon.org: addon.example.com\n"
       "sub_domains:\n  - sub.example.com\n  - addon.example.com\n");
    ud("example.com", "documentroot: " + home + "/public_html\n");
    ud("sub.example.com", "documentroot: " + home + "/sub\n");
    ud("addon.example.com", "documentroot: " + home + "/addon\n");
    // For example line("sub.example.com", "sub", "/sub") gives "sub.example.com:
    // alice==root==sub==example.com==", then the home and "/sub".
    auto line = [&](const std::string& d, const std::string& type, const std::string& r) {
      return d + ": alice==root==" + type + "==example.com==" + home + r + "\n";
    };
    // Five domains share three roots: parked.net uses the main one, and addon.org the one of
    // addon.example.com. Keep these in step with the documentroot lines above.
    root.write("/var/tavrin/userdata/alice/dcache",
               line("example.com", "main", "/public_html") + line("parked.net", "parked", "/public_html") +
                   line("addon.org", "addon", "/addon") + line("sub.example.com", "sub", "/sub") +
                   line("addon.example.com", "sub", "/addon"));
    // The order matters, as tests take roots[0] for the main domain and roots[1] for the
    // subdomain.
    for (const char* r : {"/public_html", "/sub", "/addon"}) {
      make_dirs(home + r);
      write_file(home + r + "/index.html", "x");
      roots.push_back(home + r);
    }
    if (::geteuid() == 0)
      for (const auto& r : roots)
        for (const auto& p : {r, r + "/index.html"}) (void)::chown(p.c_str(), account_uid(), account_uid());
    // Not in roots and made after the chown loop, so a test that needs it owned by the account
    // must hand it over itself.
    make_dirs(home + "/tmp");
    inittn(std::string("alice"));
  }
  ~MimeAccount() {
    _reset_account_context();
    reset_process_state();
    // A variable that was unset before is removed again, not left empty.
    for (const auto& [name, value] : saved_env_) value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
  }

  // A missing file reads as an empty string too, so a test that cares about the difference must
  // check existence separately.
  std::string htaccess(const std::string& docroot) const {
    std::ifstream in(HttpUtils::Htaccess::htaccess_path(docroot));
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void put(const std::string& docroot, const std::string& text) const {
    write_file(HttpUtils::Htaccess::htaccess_path(docroot), text);
    if (::geteuid() == 0)
      (void)::chown(HttpUtils::Htaccess::htaccess_path(docroot).c_str(), account_uid(), account_uid());
  }
  void ud(const std::string& file, const std::string& yaml) {
    root.write("/var/tavrin/userdata/alice/" + file, yaml);
  }

  // Declared first and therefore destroyed last, after the overrides below.
  FixtureRoot root;
  std::string home;
  // Main domain, subdomain, addon domain (sorted as the account's root list is).
  std::vector<std::string> roots;
  Local<ContextSettings> settings{context_settings};
  // Code that asks through the seams sees the account's uid even when the process is root; this
  // class calls ::geteuid() directly to learn the real one.
  Local<std::function<uid_t()>> euid{seams.geteuid, [] { return account_uid(); }};
  Local<std::function<uid_t()>> ruid{seams.getuid, [] { return account_uid(); }};
  Local<decltype(HttpUtils::Version::settings.run_version)> version{
      HttpUtils::Version::settings.run_version, [](const std::string&, const std::string&) {
        return std::optional<std::string>("Server version: Apache/2.4.62 (Debian)\n");
      }};

 private:
  // The account set-up exports these; they come back when the fixture ends.
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_env_ = [] {
    std::vector<std::pair<const char*, std::optional<std::string>>> out;
    for (const char* name : {"HOME", "USER", "TMPDIR"}) {
      const char* v = std::getenv(name);
      out.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
    return out;
  }();

  // Scans the file from the top on each lookup and returns the first match, or nullopt when no
  // line fits.
  static std::optional<PasswdEntry> entry(const std::string& passwd,
                                          const std::function<bool(const PasswdEntry&)>& match) {
    std::ifstream in(passwd);
    std::string l;
    while (std::getline(in, l)) {
      std::vector<std::string> f;
      std::stringstream ss(l);
      std::string part;
      while (std::getline(ss, part, ':')) f.push_back(part);
      // An empty field in the middle counts, but getline yields none after a final colon, so a
      // line with an empty shell has six fields and is skipped.
      if (f.size() < 7) continue;
      PasswdEntry e{
          f[0], static_cast<uid_t>(std::stoul(f[2])), static_cast<gid_t>(std::stoul(f[3])), f[4], f[5], f[6]};
      if (match(e)) return e;
    }
    return std::nullopt;
  }
};

}  // namespace Tavrin::Test
