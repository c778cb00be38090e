#include "Tavrin/Locale/Log.hpp"

#include <unistd.h>

#include <ctime>

#include "Tavrin/ErrnoGuard.hpp"
#include "Tavrin/Seams.hpp"

namespace Tavrin::Locale::Log {

Settings settings;

namespace {
void write(std::string_view level, std::string_view message) {
  ErrnoGuard keep;
  if (settings.sink) return settings.sink(level, message);
  time_t t = Tavrin::now();
  struct tm tm {};
  gmtime_r(&t, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
  std::string line = "[" + std::string(stamp) + " +0000] " + std::string(level) + " [locale] " + std::string(message);
  if (line.empty() || line.back() != '\n') line.push_back('\n');
  std::size_t off = 0;
  while (off < line.size()) {
    ssize_t n = ::write(2, line.data() + off, line.size() - off);
    if (n <= 0) break;
    off += static_cast<std::size_t>(n);
  }
}
}  // namespace

void info(std::string_view message) { write("info", message); }
void warn(std::string_view message) { write("warn", message); }

}  // namespace Tavrin::Locale::Log
