#include "Tavrin/Fileman/Trash.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>

#include "Tavrin/Chdir.hpp"
#include "Tavrin/Debug.hpp"
#include "Tavrin/DirReader.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/LoadFile.hpp"
#include "Tavrin/PwCache.hpp"
#include "Tavrin/SafeDir/RM.hpp"
#include "Tavrin/Seams.hpp"
#include "Tavrin/Security/Authz.hpp"
#include "Tavrin/StringFunc.hpp"

namespace Tavrin::Fileman::Trash {

namespace {

std::string restore_path(const std::string& trash) {
  return trash + "/" + std::string(kRestoreFile);
}

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

void raise_invalid_age() {
  create_exception<Exceptions::InvalidParameter>("The parameter “[_1]” must be a whole number of days.",
                                                 {Value("older_than")})
      ->raise();
}

// The count of days as a number; beyond the 64-bit range it is no usable count.
long long parse_days(std::string_view older_than) {
  if (!all_digits(older_than)) raise_invalid_age();
  long long days = 0;
  auto [end, ec] = std::from_chars(older_than.data(), older_than.data() + older_than.size(), days);
  if (ec != std::errc() || end != older_than.data() + older_than.size()) raise_invalid_age();
  return days;
}

// now - (days + 1) days; an age reaching before the clock's range keeps every entry.
std::time_t cutoff_for(long long days) {
  if (days == 0) return 2147483647;
  long long span = 0;
  std::time_t cutoff = 0;
  if (__builtin_add_overflow(days, 1, &span) || __builtin_mul_overflow(span, 86400, &span) ||
      __builtin_sub_overflow(now(), span, &cutoff))
    return std::numeric_limits<std::time_t>::min();
  return cutoff;
}

void warn_not_removed(const std::string& name, int err) {
  Debug::log_warn("The trash entry “" + name + "” could not be removed: " + std::strerror(err));
}

}  // namespace

std::string trash_folder() {
  return PwCache::gethomedir().value_or("") + std::string(kTrashPiece);
}

int empty_trash(std::string_view older_than) {
  std::time_t cutoff = cutoff_for(parse_days(older_than));
  std::string trash = trash_folder();
  do_empty(trash, cutoff);
  prune_restore_file(trash);
  return 1;
}

int do_empty(const std::string& trash, std::time_t cutoff) {
  Security::Authz::verify_not_root();
  DirReader d = DirReader::open(trash);
  if (!d) {
    if (errno == ENOENT) return 1;
    create_exception<Exceptions::IO::DirectoryOpenError>({{"path", Value(trash)}, {"error", Value(errno)}})
        ->raise();
  }
  Chdir here{std::string_view(trash)};
  DirReader::Entry e{};
  while (d.next(e)) {
    std::string n(e.name);
    if (n == kRestoreFile) continue;
    struct stat st;
    if (::lstat(n.c_str(), &st) != 0 || st.st_ctime >= cutoff) continue;
    if (S_ISDIR(st.st_mode)) {
      // The remover leaves errno as it found it; what keeps the folder is the reason to show.
      if (!SafeDir::RM::safermdir(trash + "/" + n) && ::rmdir(n.c_str()) != 0) warn_not_removed(n, errno);
    } else if (::unlink(n.c_str()) != 0 && errno != ENOENT) {
      warn_not_removed(n, errno);
    }
  }
  return 1;
}

int prune_restore_file(const std::string& trash) {
  std::string meta = restore_path(trash);
  struct stat st;
  if (::stat(meta.c_str(), &st) != 0) return 1;
  std::string tmp = meta + ".tmp";
  auto unusable = [&](int err) {
    create_raw_exception<Exceptions::IO::FileOpenError>(
        "The trash folder “" + trash + "” has an unusable restore file: " + std::strerror(err))
        ->raise();
  };
  std::string text;
  try {
    text = LoadFile::load(meta);
  } catch (const Exception& e) {
    unusable(e.error_number());
  }
  std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
  if (!out) unusable(errno);
  for (std::string_view line : StringFunc::lines(text)) {
    std::string name(line.substr(0, line.find('=')));
    struct stat e;
    if (::lstat((trash + "/" + name).c_str(), &e) == 0) out << line << '\n';
  }
  out.close();
  ::unlink(meta.c_str());
  if (::rename(tmp.c_str(), meta.c_str()) != 0)
    create_exception<Exceptions::IO::RenameError>(
        {{"from", Value(tmp)}, {"to", Value(meta)}, {"error", Value(errno)}})
        ->raise();
  return 1;
}

}  // namespace Tavrin::Fileman::Trash
