#include "Tavrin/ClamScan.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <exception>

#include "Tavrin/Binaries.hpp"
#include "Tavrin/Debug.hpp"
#include "Tavrin/ErrnoGuard.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/SafeRun/Object.hpp"

namespace Tavrin::ClamScan {

Settings settings;

namespace {

// What the client prints when it cannot reach the daemon or read its configuration.
constexpr std::string_view kUnusable[] = {
    "connect to clamd",
    "connection refused",
    "parse the configuration file",
    "parse configuration file",
    "servname not supported for ai_socktype",
};
constexpr std::string_view kWarnLead = "Scan: ";

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

void warn(std::string_view what) {
  std::string text(what);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  Debug::log_warn(std::string(kWarnLead) + text);
}

}  // namespace

int ClamScan_init() {
  return 1;
}

std::string _verdict_of(std::string_view output) {
  std::string_view line = output.substr(0, output.find('\n'));
  // Empty fields at the end do not count, so a line ending in colons keeps the text before them.
  while (!line.empty() && line.back() == ':') line.remove_suffix(1);
  if (const auto colon = line.rfind(':'); colon != std::string_view::npos) line.remove_prefix(colon + 1);
  const auto start = line.find_first_not_of(" \t\r\n\f\v");
  line = start == std::string_view::npos ? std::string_view() : line.substr(start);
  const std::string folded = lower(line);
  for (std::string_view pattern : kUnusable)
    if (folded.find(pattern) != std::string::npos) return "";
  return std::string(line);
}

std::optional<std::string> ClamScan_scan(std::string_view file) {
  ErrnoGuard keep;
  try {
    const auto client = Binaries::path(CLIENT);
    if (!client || ::faccessat(AT_FDCWD, client->c_str(), X_OK, AT_EACCESS) != 0) return std::nullopt;
    SafeRun::Object run({
        .program = *client,
        .args = {"--stdout", "--no-summary", "--", std::string(file)},
        .timeout = settings.TIMEOUT,
        .read_timeout = 0,
    });
    if (!run.stderr_().empty()) warn(run.stderr_());
    if (run.timed_out()) {
      warn("the scan of " + std::string(file) + " did not end in time");
      return std::string();
    }
    return _verdict_of(run.stdout_());
  } catch (const std::exception& e) {
    warn(get_string(e));
  } catch (...) {
    warn("the scanner could not be started");
  }
  return std::nullopt;
}

}  // namespace Tavrin::ClamScan
