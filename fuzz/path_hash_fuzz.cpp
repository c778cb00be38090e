// The road of a client-named entry: a path hash decoded, then made safe below the home folder.
// The fixture home holds links out of it (to /etc, /proc/self, the root, a sibling home), links
// back in, `..` chains and link loops. Whatever the hash, every answer of the safe-path layer lies
// at or below the home: textually (the home as prefix, no ".." component), and, when it
// exists, by its real path; a directory answer opened beneath the home is the home or inside it.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "Tavrin/ElFinder/Encoder.hpp"
#include "Tavrin/Handle.hpp"
#include "Tavrin/Logger.hpp"
#include "Tavrin/Paths.hpp"
#include "Tavrin/SafeDir.hpp"
#include "Tavrin/SafeDir/Beneath.hpp"
#include "Tavrin/SafeDir/Home.hpp"

namespace {

namespace SD = Tavrin::SafeDir;

struct Setup {
  std::string root, home;
  Setup() {
    char tmpl[] = "/tmp/path-hash-fuzz-XXXXXX";
    root = ::mkdtemp(tmpl);
    home = root + "/home/u";
    for (const char* dir :
         {"/home", "/home/u", "/home/u2", "/home/u/a", "/home/u/a/b", "/home/u/a/b/c", "/home/uu"})
      ::mkdir((root + dir).c_str(), 0755);
    for (const char* file : {"/home/u/a/f", "/home/u2/secret", "/home/uu/secret"})
      ::close(::open((root + file).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    const std::pair<std::string, std::string> links[] = {
        {"etc", "/etc"},
        {"self", "/proc/self"},
        {"cwd", "/proc/self/cwd"},
        {"slash", "/"},
        {"up", "../.."},
        {"sib", "../u2"},
        {"uu", "../uu/secret"},
        {"loop1", "loop2"},
        {"loop2", "loop1"},
        {"me", "me"},
        {"in", "a/b"},
        {"abs_in", home + "/a"},
        {"gone_out", "/nonexistent/x"},
        {"gone_in", home + "/missing"},
        {"a/b/back", "../../.."},
        {"a/b/c/deep", "../../../../u2/secret"},
        {"a/hop", "../in/c"},
        {"a/outside", root},
    };
    for (const auto& [name, target] : links) (void)!::symlink(target.c_str(), (home + "/" + name).c_str());
    Tavrin::Paths::settings.root = root;
    SD::Home::settings.provider = SD::Home::fixed({.homedir = home, .abshomedir = home, .uid = "1000"});
    Tavrin::Logger::settings.DISABLE_OUTPUT = true;
    Tavrin::Logger::settings.STD_LOG_FILE = "/dev/null";
  }
  ~Setup() { std::filesystem::remove_all(root); }

  bool textually_inside(std::string_view p) const {
    if (p == home) return true;
    if (p.size() <= home.size() || p.substr(0, home.size()) != home || p[home.size()] != '/') return false;
    std::string_view rest = p.substr(home.size() + 1);
    for (std::size_t at = 0; at <= rest.size();) {
      std::size_t end = rest.find('/', at);
      if (end == std::string_view::npos) end = rest.size();
      std::string_view part = rest.substr(at, end - at);
      if (part == "..") return false;
      at = end + 1;
    }
    return true;
  }

  // An answer that exists must really lie inside, links resolved.
  void check(const std::optional<std::string>& answer) const {
    if (!answer) return;
    if (!textually_inside(*answer)) abort();
    char real[PATH_MAX];
    if (::realpath(answer->c_str(), real) && !textually_inside(real)) abort();
  }

  // A directory answer opened beneath the home: the descriptor names the home or a place inside.
  void check_open(const std::string& dir) const {
    Tavrin::Handle fd = SD::Beneath::open_beneath_no_exceptions(dir, O_RDONLY | O_DIRECTORY, 0, home);
    if (!fd.is_open()) return;
    std::string proc = "/proc/self/fd/" + std::to_string(fd.fd());
    char real[PATH_MAX];
    ssize_t n = ::readlink(proc.c_str(), real, sizeof real - 1);
    if (n > 0 && !textually_inside(std::string_view(real, static_cast<std::size_t>(n)))) abort();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Setup setup;
  namespace E = Tavrin::ElFinder::Encoder;
  if (size == 0) return 0;
  // The first byte chooses the input's form: a client's hash, or the decoded path itself (so
  // that `..` chains and link names are easy to reach).
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string path = data[0] & 1 ? std::string(rest) : E::decode_path(rest);
  if (E::decode_path(E::encode_path(path)) != path) abort();

  SD::clearcache();
  const std::string dir = SD::safedir(path);
  setup.check(dir);
  if (SD::test_path_for_links(dir)) abort();
  setup.check_open(dir);
  setup.check(SD::get_safe_path(path));

  // A leaf in the made-safe folder of the path's directory part, as the listing asks for it.
  const std::size_t slash = path.rfind('/');
  const std::string parent = slash == std::string::npos ? std::string() : path.substr(0, slash);
  const std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
  setup.check(SD::get_safe_leaf_path(SD::safedir(parent), leaf));
  return 0;
}
