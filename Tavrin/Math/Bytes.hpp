// Tavrin::Math::Bytes: sizes in mebibytes and in the locale's human-readable form.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "Tavrin/Value.hpp"

namespace Tavrin::Math::Bytes {

struct Settings {
  // The locale handle's format_bytes; localization installs it. The default is a plain English form.
  std::function<std::string(double bytes)> format_bytes;
  // The locale handle's translation of a phrase; localization installs it.
  std::function<std::string(const std::string& phrase)> translate;
};
extern Settings settings;

// bytes / 1024 / 1024 with two decimals.
std::string to_mib(double bytes);
// The "none" text when bytes is empty or 0 and `none` is set; else the locale's format_bytes.
std::string _toHumanSize(const Value& bytes, bool none = false);
inline std::string human_format_bytes(const Value& bytes, bool none = false) {
  return _toHumanSize(bytes, none);
}
inline std::string _real_toHumanSize(const Value& bytes, bool none = false) {
  return _toHumanSize(bytes, none);
}
// "None" in the alternate output mode, else its translation; the last result is kept.
std::string get_none_text();
// The plain English byte format used until localization installs its own.
std::string default_format_bytes(double bytes);

}  // namespace Tavrin::Math::Bytes
