#include "Tavrin/Config/LoadUserDomains.hpp"

#include "Tavrin/ConfigFiles.hpp"
#include "Tavrin/Debug.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/LoadFile.hpp"
#include "Tavrin/StringFunc.hpp"

namespace Tavrin::Config::LoadUserDomains {

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

Map load_from(const std::string& path) {
  try {
    auto text = LoadFile::load_if_exists(path);
    return text ? parse_userdomains(*text) : Map{};
  } catch (const std::exception& e) {
    Debug::log_warn("The domain map “" + path + "” could not be read: " + get_string(e));
    return Map{};
  }
}

}  // namespace

Map parse_userdomains(std::string_view text) {
  Map out;
  for (std::string_view line : StringFunc::lines(text)) {
    line = trim(line);
    if (line.empty() || line.front() == '#') continue;
    auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    auto domain = trim(line.substr(0, colon));
    auto user = trim(line.substr(colon + 1));
    if (domain.empty() || user.empty()) continue;
    out.set(domain, Value(std::string(user)));
  }
  return out;
}

Map loaduserdomains() {
  return load_from(ConfigFiles::USERDOMAINS_FILE());
}
Map loadtrueuserdomains() {
  return load_from(ConfigFiles::TRUEUSERDOMAINS_FILE());
}

}  // namespace Tavrin::Config::LoadUserDomains
