#include "Tavrin/Config/Httpd/Paths.hpp"

#include "Tavrin/Config/LoadConfig.hpp"

namespace Tavrin::Config::Httpd::Paths {

namespace {

// How the paths file is written: "key = value" lines, "#" comments.
constexpr const char* kDelimiter = "\\s*=\\s*";
constexpr const char* kComment = "^\\s*#";

}  // namespace

MapPtr load(const std::string& path) {
  return LoadConfig::loadConfig(path, Value(-1), Value(kDelimiter), Value(kComment), Value(), Value(),
                                Value::map({{"empty_is_invalid", 1}}))
      .conf;
}

}  // namespace Tavrin::Config::Httpd::Paths
