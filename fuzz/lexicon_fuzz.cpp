// The lexicon reader on any file: opening it, walking its keys, fetching each of them and the
// version, and attaching a lexicon table to it. A corrupt file may give fewer keys or a read
// error (a typed exception), never a crash, a read outside the file or a walk without end.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "Tavrin/Exception.hpp"
#include "Tavrin/Ext/Locale/Maketext.hpp"
#include "Tavrin/Locale/Log.hpp"
#include "Tavrin/Locale/Utils.hpp"

namespace {

namespace U = Tavrin::Locale::Utils;

struct Setup {
  std::string dir, file;
  Setup() {
    char tmpl[] = "/tmp/lexicon-fuzz-XXXXXX";
    dir = ::mkdtemp(tmpl);
    file = dir + "/xx.cdb";
    Tavrin::Locale::Log::settings.sink = [](std::string_view, std::string_view) {};
  }
  ~Setup() { std::filesystem::remove_all(dir); }
  void put(const std::uint8_t* data, std::size_t size) const {
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) abort();
    for (std::size_t done = 0; done < size;) {
      ssize_t n = ::write(fd, data + done, size - done);
      if (n <= 0) abort();
      done += static_cast<std::size_t>(n);
    }
    ::close(fd);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Setup setup;
  setup.put(data, size);

  U::CdbView view;
  if (view.open(setup.file)) {
    auto keys = view.keys();
    // Every record takes at least its 8-byte header after the 2048-byte table of contents.
    if (size < 2048 && !keys.empty()) abort();
    if (size >= 2048 && keys.size() > (size - 2048) / 8) abort();
    for (const auto& key : keys) {
      try {
        view.fetch(key);
      } catch (const Tavrin::Exception&) {
      }
    }
    try {
      view.fetch("__VERSION");
    } catch (const Tavrin::Exception&) {
    }
  }

  Tavrin::Ext::Locale::Lexicon table;
  if (U::get_readonly_tie(setup.file, table)) {
    try {
      table.fetch("_AUTO");
      table.keys();
    } catch (const Tavrin::Exception&) {
    }
  }
  return 0;
}
