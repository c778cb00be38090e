#include "Tavrin/CachedCommand.hpp"

#include <sys/wait.h>

#include "Tavrin/CachedCommand/Utils.hpp"
#include "Tavrin/CachedCommand/Valid.hpp"
#include "Tavrin/ErrnoGuard.hpp"
#include "Tavrin/FileUtils/Write.hpp"
#include "Tavrin/LoadFile.hpp"
#include "Tavrin/SafeRun/Simple.hpp"

namespace Tavrin::CachedCommand {

namespace {

std::optional<std::string> run_cached(double max_age, std::string_view program,
                                      const std::vector<std::string>& args) {
  ErrnoGuard keep_errno;
  auto file = Utils::get_datastore_filename(program, args);
  if (file) {
    Valid::Options o;
    o.datastore_file = *file;
    o.binary = std::string(program);
    o.ttl = max_age;
    if (Valid::is_cache_valid(o)) {
      if (auto cached = LoadFile::load_if_exists(*file)) return cached;
    }
  }
  SafeRun::Simple::Command command{std::string(program)};
  command.insert(command.end(), args.begin(), args.end());
  std::optional<std::string> out;
  try {
    out = SafeRun::Simple::saferunnoerror(command);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  const int status = SafeRun::Simple::state.CHILD_ERROR;
  if (out && file && status == 0) FileUtils::Write::overwrite_no_exceptions(*file, *out, 0600);
  return out;
}

}  // namespace

std::optional<std::string> cachedcommand(std::string_view program, const std::vector<std::string>& args) {
  return run_cached(0, program, args);
}

std::optional<std::string> cachedmcommand(double max_age, std::string_view program,
                                          const std::vector<std::string>& args) {
  return run_cached(max_age, program, args);
}

}  // namespace Tavrin::CachedCommand
