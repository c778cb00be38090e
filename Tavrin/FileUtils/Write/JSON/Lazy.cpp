/*
 * Writes a value as JSON text, either to a path or through an open handle. Each public function
 * picks the compact or the indented dump and passes it to one shared helper per kind of
 * destination. A path goes through overwrite, which installs a complete new file, while a handle's
 * file is changed in place.
 */
#include "Tavrin/FileUtils/Write/JSON/Lazy.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "Tavrin/Exception.hpp"
#include "Tavrin/FileUtils/Write.hpp"
#include "Tavrin/JSON.hpp"

namespace Tavrin::FileUtils::Write::JSON::Lazy {

Settings settings;

namespace {

using Dumper = std::string (*)(const Value&);

int to_path(std::string_view path, const Value& data, std::optional<mode_t> permissions, Dumper dump) {
  // An unset json_loaded counts as not loaded; the 0 comes back before the target is touched.
  if (!settings.json_loaded || !settings.json_loaded()) return 0;
  overwrite(path, dump(data), permissions.value_or(DEFAULT_PERMS));
  return 1;
}

int to_handle(Handle& fh, const Value& data, std::optional<mode_t> permissions, Dumper dump) {
  if (!settings.json_loaded || !settings.json_loaded()) return 0;
  mode_t perms = permissions.value_or(0600);
  // The mode is set before the new contents go in, so they are not exposed under wider old
  // permissions.
  if (::fchmod(fh.fd(), perms) != 0) {
    int err = errno;
    throw_raw<Exceptions::Generic>("Failed to set the permissions of “" + fh.path() + "”: " + errno_text(err),
                                   Map{{"error", Value(err)}});
  }
  return write_fh(fh, dump(data));
}

std::string plain(const Value& v) {
  return Tavrin::JSON::Dump(v);
}
std::string pretty(const Value& v) {
  return Tavrin::JSON::pretty_dump(v);
}

}  // namespace

int write_file(std::string_view path, const Value& data, std::optional<mode_t> permissions) {
  return to_path(path, data, permissions, plain);
}
int write_file(Handle& fh, const Value& data, std::optional<mode_t> permissions) {
  return to_handle(fh, data, permissions, plain);
}
int write_file_pretty(std::string_view path, const Value& data, std::optional<mode_t> permissions) {
  return to_path(path, data, permissions, pretty);
}
int write_file_pretty(Handle& fh, const Value& data, std::optional<mode_t> permissions) {
  return to_handle(fh, data, permissions, pretty);
}

}  // namespace Tavrin::FileUtils::Write::JSON::Lazy
