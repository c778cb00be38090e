#include "Tavrin/CachedCommand/Valid.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "Tavrin/Debug.hpp"
#include "Tavrin/ErrnoGuard.hpp"
#include "Tavrin/FindBin.hpp"
#include "Tavrin/LoadFile/AccountFile.hpp"
#include "Tavrin/NanoStat.hpp"
#include "Tavrin/Seams.hpp"
#include "Tavrin/StringFunc.hpp"

namespace Tavrin::CachedCommand::Valid {

namespace {

double seconds(const timespec& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// A decision, printed to standard error while debugging.
int decide(int answer, const std::string& file, const std::string& why) {
  if (truthy(Debug::settings.level)) {
    std::string line = "Command cache " + file + ": " + (answer ? "valid" : "invalid") + " (" + why + ")\n";
    ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
    (void)ignored;
  }
  return answer;
}

std::string num(double v) {
  std::ostringstream os;
  os.precision(15);
  os << v;
  return os.str();
}

std::vector<std::string> path_dirs() {
  std::vector<std::string> dirs;
  const char* env = std::getenv("PATH");
  for (std::string_view d : StringFunc::split(env ? env : "", ':', {.drop_empty = true}))
    dirs.emplace_back(d);
  return dirs;
}

}  // namespace

int is_cache_valid(const Options& o) {
  ErrnoGuard keep_errno;
  const std::string& file = o.datastore_file;
  double file_mtime = o.datastore_file_mtime;
  if (o.datastore_file_size == 0 || file_mtime == 0) {
    const int fd = file.empty() ? -1 : open_cache_file(file);
    if (fd < 0) {
      if (file.empty() || errno == ENOENT) return decide(0, file, "the cache file does not exist");
      return decide(0, file, "the cache file cannot be used: " + LoadFile::AccountFile::error_text(errno));
    }
    auto st = NanoStat::fstat(fd);
    ::close(fd);
    if (!st) return decide(0, file, "the cache file has no status");
    file_mtime = st->mtime;
  }
  if (file_mtime <= 0) return decide(0, file, "the cache file has no time");

  if (!o.binary.empty()) {
    std::string program = o.binary;
    if (program[0] != '/') program = FindBin::findbin(program, path_dirs()).value_or("");
    struct stat pst;
    if (!program.empty() && ::stat(program.c_str(), &pst) == 0) {
      double pm = seconds(pst.st_mtim), pc = seconds(pst.st_ctim);
      if ((pm != 0 && pm > file_mtime) || (pc != 0 && pc > file_mtime))
        return decide(0, file,
                      "the program " + program + " (" + num(pm) + ", " + num(pc) + ") is newer than " +
                          num(file_mtime));
    }
  }

  double now = o.now != 0 ? o.now : seconds(seams.realtime());
  if (file_mtime > now) return decide(0, file, "dated " + num(file_mtime) + ", in the future of " + num(now));
  if (o.min_expire_time != 0 && file_mtime > now - o.min_expire_time)
    return decide(1, file, "younger than the minimum expire time " + num(o.min_expire_time));
  if (o.mtime > file_mtime)
    return decide(0, file, "the source (" + num(o.mtime) + ") is newer than " + num(file_mtime));
  if (o.ttl != 0 && file_mtime + o.ttl < now)
    return decide(0, file, "older than its ttl " + num(o.ttl) + ": " + num(file_mtime) + " at " + num(now));
  return decide(1, file, "current at " + num(now));
}

int open_cache_file(const std::string& file) {
  return LoadFile::AccountFile::open_regular(file, O_RDONLY | O_NOFOLLOW);
}

}  // namespace Tavrin::CachedCommand::Valid
