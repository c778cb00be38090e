#include "Tavrin/CachedCommand.hpp"

#include <sys/wait.h>

#include "Tavrin/CachedCommand/Utils.hpp"
#include "Tavrin/CachedCommand/Valid.hpp"
#include "Tavrin/ErrnoGuard.hpp"
#include "Tavrin/FileUtils/Write.hpp"
#include "Tavrin/Handle.hpp"
#include "Tavrin/LoadFile/ReadFast.hpp"
#include "Tavrin/NanoStat.hpp"
#include "Tavrin/SafeRun/Simple.hpp"

namespace Tavrin::CachedCommand {

namespace {

// The cache file's content when it may answer for the command. Its validity is judged on the
// file that is read, opened once.
std::optional<std::string> read_valid_cache(const std::string& file, double max_age,
                                            std::string_view program) {
  const int fd = Valid::open_cache_file(file);
  if (fd < 0) return std::nullopt;
  Handle fh(fd, file);
  auto st = NanoStat::fstat(fd);
  if (!st) return std::nullopt;
  Valid::Options o;
  o.datastore_file = file;
  o.datastore_file_mtime = st->mtime;
  o.datastore_file_size = st->size;
  o.binary = std::string(program);
  o.ttl = max_age;
  if (!Valid::is_cache_valid(o)) return std::nullopt;
  std::string content;
  try {
    LoadFile::ReadFast::read_all_fast(fh, content);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return content;
}

std::optional<std::string> run_cached(double max_age, std::string_view program,
                                      const std::vector<std::string>& args) {
  ErrnoGuard keep_errno;
  auto file = Utils::get_datastore_filename(program, args);
  if (file) {
    if (auto cached = read_valid_cache(*file, max_age, program)) return cached;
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
  // Whatever is at the name is replaced: a link planted there must not lead the write elsewhere.
  if (out && file && status == 0)
    FileUtils::Write::overwrite_no_exceptions(*file, *out, FileUtils::Write::Options{.follow_link = false});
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
