// Tavrin::FileUtils::Write::JSON::Lazy: writing a value as a JSON file, for callers that must
// not pull in JSON support themselves.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string_view>

#include "Tavrin/Handle.hpp"
#include "Tavrin/Value.hpp"

namespace Tavrin::FileUtils::Write::JSON::Lazy {

struct Settings {
  // Whether the JSON front end and its encoder are loaded in this process; nothing is written
  // when they are not.
  std::function<bool()> json_loaded = [] { return true; };
};
extern Settings settings;

// To a path: Tavrin::FileUtils::Write::overwrite with the dump (permissions as given, else the
// module default). To an open handle: the file gets the permissions (default 0600; a failure
// raises a plain error with the errno) and is rewritten in place. 1, or 0 when no JSON
// support is loaded.
int write_file(std::string_view path, const Value& data, std::optional<mode_t> permissions = std::nullopt);
int write_file(Handle& fh, const Value& data, std::optional<mode_t> permissions = std::nullopt);
// The same with the indented dump.
int write_file_pretty(std::string_view path, const Value& data,
                      std::optional<mode_t> permissions = std::nullopt);
int write_file_pretty(Handle& fh, const Value& data, std::optional<mode_t> permissions = std::nullopt);

}  // namespace Tavrin::FileUtils::Write::JSON::Lazy
