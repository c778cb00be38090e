#include "Tavrin/BinCheck.hpp"

#include <unistd.h>

#include <cctype>
#include <cstdlib>

#include "Tavrin/Exception.hpp"
#include "Tavrin/LoadFile.hpp"
#include "Tavrin/Paths.hpp"
#include "Tavrin/StringFunc.hpp"

#ifndef TAVRIN_VERSION
#define TAVRIN_VERSION "1.0"
#endif

namespace Tavrin::BinCheck {

Settings settings{TAVRIN_VERSION, TAVRIN_VERSION, stdout};

void process(const std::optional<std::string>& argument) {
  // Under a web server a query string without "=" arrives as the first argument: a request
  // must never be able to switch the program into a check.
  if (!argument || std::getenv("GATEWAY_INTERFACE")) return;
  if (*argument == kBinCheckSwitch) bincheck();
  if (*argument == kBaseMemSwitch) basemem();
}

void bincheck() {
  if (settings.running_version != settings.expected_version) {
    std::fprintf(settings.out, "Wrong version:%s\n", settings.running_version.c_str());
    std::fflush(settings.out);
    create_raw_exception<Exceptions::Generic>("Failed!")->raise();
  }
  std::fputs("BinCheck ok\n", settings.out);
  std::fflush(settings.out);
  std::exit(0);
}

void basemem() {
  const auto status = LoadFile::loadbinfile(Paths::kernel("/proc/" + std::to_string(::getpid()) + "/status"));
  for (std::string_view line : StringFunc::lines(status ? std::string_view(*status) : std::string_view())) {
    auto at = line.find("VmRSS:");
    if (at == std::string_view::npos) continue;
    auto digit = line.find_first_of("0123456789", at);
    if (digit == std::string_view::npos) continue;
    auto end = line.find_first_not_of("0123456789", digit);
    std::fprintf(settings.out, "Resident set size: %s\n",
                 std::string(line.substr(digit, end - digit)).c_str());
  }
  std::fflush(settings.out);
  std::exit(0);
}

}  // namespace Tavrin::BinCheck
