#include "Tavrin/PwCache/Build.hpp"

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>

#include <cerrno>

#include "Tavrin/Handle.hpp"
#include "Tavrin/LoadFile/ReadFast.hpp"
#include "Tavrin/LoadModule.hpp"
#include "Tavrin/PwCache.hpp"
#include "Tavrin/PwCache/Helpers.hpp"
#include "Tavrin/StringFunc.hpp"

namespace Tavrin::PwCache::Build {

namespace {
LoadModule::ModuleRegistrar registrar("Tavrin::PwCache::Build", {[] {}, nullptr, false});

std::vector<std::string> split(std::string_view line) {
  return StringFunc::copies(StringFunc::split(line, ':'));
}
}  // namespace

void init_passwdless_pwcache() {
  const std::string file = passwd_file();
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    Helpers::cluck("The system failed to open the password file “" + file +
                   "”: " + std::string(strerror(errno)));
    return;
  }
  Handle fh(fd, file);
  struct stat st {};
  ::fstat(fd, &st);
  std::string text;
  try {
    LoadFile::ReadFast::read_all_fast(fh, text);
  } catch (const std::exception& e) {
    Helpers::cluck("The system failed to read the password file “" + file + "”: " + std::string(e.what()));
    return;
  }
  Cache::entries().clear();
  for (std::string_view line : StringFunc::lines(text)) {
    auto entry = _entry_from_fields(split(line), st.st_mtim.tv_sec);
    if (!entry || entry->name.empty()) continue;
    entry->passwd = std::string(Cache::PLACEHOLDER);
    // The first line of a name or uid wins, as in a file search.
    if (Cache::entries().count("0:" + entry->name)) continue;
    Record r;
    r.cachetime = r.hcachetime = st.st_mtim.tv_sec;
    r.cache_ts = r.hcache_ts = st.st_mtim;
    r.contents = entry;
    const std::string uid_key = "2:" + std::to_string(entry->uid);
    bool uid_taken = Cache::entries().count(uid_key) > 0;
    Record saved_uid;
    if (uid_taken) saved_uid = Cache::entries()[uid_key];
    _store(r);
    if (uid_taken) Cache::entries()[uid_key] = saved_uid;
  }
  Cache::is_safe(1);
  Cache::set_pwcache_inited(true);
}

}  // namespace Tavrin::PwCache::Build
