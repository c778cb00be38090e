// The readers of the web server's MIME files and of the account's .htaccess file: any text gives
// maps whose extension lists are free of repeats (and sorted in the system map), never a failure.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Tavrin/API/Mime/Maps.hpp"
#include "Tavrin/Paths.hpp"
#include "Tavrin/ProcessState.hpp"
#include "Tavrin/SafeDir/Home.hpp"

namespace {

// Splits on runs of whitespace, so doubled blanks give no empty words and an empty list gives an
// empty vector.
std::vector<std::string> words(const std::string& list) {
  std::istringstream in(list);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

void put(const std::string& path, std::string_view text) {
  // The temporary stream closes at the end of this statement, so the bytes are written out before
  // a reader opens the file. Truncation removes the tail of a longer earlier input.
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(text.data(), static_cast<std::streamsize>(text.size()));
}

struct Setup {
  std::string root;
  Setup() {
    char tmpl[] = "/tmp/mime-maps-fuzz-XXXXXX";
    root = ::mkdtemp(tmpl);
    // Parents come before their children, because mkdir creates one level at a time.
    for (const char* dir : {"/usr", "/usr/local", "/usr/local/apache", "/usr/local/apache/conf", "/home",
                            "/home/u", "/home/u/public_html"})
      ::mkdir((root + dir).c_str(), 0755);
    Tavrin::Paths::settings.root = root;
    std::string home = root + "/home/u";
    Tavrin::SafeDir::Home::settings.provider =
        Tavrin::SafeDir::Home::fixed({.homedir = home, .abshomedir = home});
    Tavrin::API::Mime::settings.cache_file = [] { return std::string(); };
  }
  ~Setup() { std::filesystem::remove_all(root); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // One folder tree serves the whole process; later inputs overwrite the same three files.
  static Setup setup;
  namespace M = Tavrin::API::Mime;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  put(setup.root + "/usr/local/apache/conf/mime.types", input);
  put(setup.root + "/usr/local/apache/conf/srm.conf", input);
  put(setup.root + "/home/u/public_html/.htaccess", input);
  // The paths stay the same between inputs, so state kept from the previous one has to go before
  // the readers run.
  Tavrin::reset_process_state();

  for (const auto& [type, list] : M::_system_mime()) {
    auto w = words(list);
    // Sorting is checked first, so equal words must be neighbours: "a b a" fails the first test,
    // "a a b" the second.
    if (!std::is_sorted(w.begin(), w.end()) || std::adjacent_find(w.begin(), w.end()) != w.end()) abort();
  }
  auto user = M::_user_mime();
  if (!user.map) abort();
  for (const auto& [type, list] : *user.map) {
    auto w = words(list);
    // Order is not checked here, so repeats are found by size: "b a b" has three words but a set
    // of two. Unlike above, an empty list also aborts.
    if (w.empty() || std::set<std::string>(w.begin(), w.end()).size() != w.size()) abort();
  }
  M::_system_handlers();
  if (!M::_user_handlers().map) abort();
  return 0;
}
