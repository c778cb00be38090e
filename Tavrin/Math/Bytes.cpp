#include "Tavrin/Math/Bytes.hpp"

#include <cmath>
#include <cstdio>

#include "Tavrin/Math.hpp"
#include "Tavrin/Parser/Vars.hpp"
#include "Tavrin/ProcessState.hpp"

namespace Tavrin::Math::Bytes {

Settings settings;

namespace {
std::optional<std::string> none_text;
ProcessStateRegistrar reg("Tavrin::Math::Bytes none text", [] { none_text.reset(); });
}  // namespace

std::string default_format_bytes(double bytes) {
  static const char* const units[] = {"KB", "MB", "GB", "TB", "PB"};
  if (std::fabs(bytes) < 1024) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.0f %s", bytes, std::fabs(bytes) == 1 ? "byte" : "bytes");
    return buf;
  }
  int unit = -1;
  while (std::fabs(bytes) >= 1024 && unit < 4) {
    bytes /= 1024;
    ++unit;
  }
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f %s", bytes, units[unit]);
  return buf;
}

std::string to_mib(double bytes) {
  return floatto(bytes / 1024 / 1024, 2);
}

std::string get_none_text() {
  if (Parser::Vars::settings.altmode) return none_text = "None", *none_text;
  none_text = settings.translate ? settings.translate("None") : std::string("None");
  return *none_text;
}

std::string _toHumanSize(const Value& bytes, bool none) {
  if (none && !truthy(bytes) && (bytes.is_undef() || to_number(bytes) == 0))
    return none_text ? *none_text : get_none_text();
  double b = to_number(bytes);
  return settings.format_bytes ? settings.format_bytes(b) : default_format_bytes(b);
}

}  // namespace Tavrin::Math::Bytes
