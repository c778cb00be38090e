#include "Tavrin/Fileman/Trash.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>

#include "Tavrin/Chdir.hpp"
#include "Tavrin/Debug.hpp"
#include "Tavrin/DirReader.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/FileUtils/Write.hpp"
#include "Tavrin/Handle.hpp"
#include "Tavrin/LoadFile/AccountFile.hpp"
#include "Tavrin/LoadFile/ReadFast.hpp"
#include "Tavrin/PwCache.hpp"
#include "Tavrin/SafeDir/Beneath.hpp"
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

[[noreturn]] void raise_unusable(const std::string& trash, int err) {
  create_raw_exception<Exceptions::IO::FileOpenError>(
      "The trash folder “" + trash +
      "” has an unusable restore file: " + LoadFile::AccountFile::error_text(err))
      ->raise();
}

[[noreturn]] void raise_not_rewritten(const std::string& trash, int err) {
  create_raw_exception<Exceptions::IO::WriteError>(
      "The system failed to rewrite the restore file of the trash folder “" + trash + "”: " + errno_text(err),
      Map{{"error", Value(err)}})
      ->raise();
}

// Puts the new contents in the restore file's place whole: written into a new file beside it,
// every write checked and flushed to the disk before it replaces the old file, which is left
// as it was on any failure. The mode stays the old file's.
void replace_restore_file(int folder, const std::string& trash, std::string_view contents, mode_t mode) {
  const std::string meta = restore_path(trash);
  FileUtils::Write::Options options;
  options.before_installation = [&](Handle& fh) {
    if (::fsync(fh.fd()) != 0)
      throw_exception<Exceptions::IO::WriteError>(
          Map{{"length", Value(static_cast<std::int64_t>(contents.size()))}, {"error", Value(errno)}});
  };
  Handle installed;
  try {
    installed = FileUtils::Write::overwrite_at(folder, kRestoreFile, contents, mode, options);
  } catch (const Exception& e) {
    if (!e.isa("IO::RenameError")) raise_not_rewritten(trash, e.error_number());
    create_exception<Exceptions::IO::RenameError>({{"source", Value(trash + "/" + to_text(e.get("source")))},
                                                   {"destination", Value(meta)},
                                                   {"error", Value(e.error_number())}})
        ->raise();
  }
  if (!installed.close()) raise_not_rewritten(trash, errno);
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
  const std::string meta = restore_path(trash);
  // The folder and the file are the account's, which may put a link or a FIFO in either's
  // place: both are opened without following the account's links, and the file without blocking.
  Handle folder = SafeDir::Beneath::open_folder_no_exceptions(trash);
  if (!folder.is_open()) {
    if (errno == ENOENT || errno == ENOTDIR) return 1;
    raise_unusable(trash, errno);
  }
  Handle in(LoadFile::AccountFile::open_regular_at(folder.fd(), kRestoreFile, O_RDONLY | O_NOFOLLOW), meta);
  if (!in.is_open()) {
    if (errno == ENOENT) return 1;
    raise_unusable(trash, errno == ELOOP ? LoadFile::AccountFile::NOT_REGULAR : errno);
  }
  struct stat st {};
  if (::fstat(in.fd(), &st) != 0) raise_unusable(trash, errno);
  std::string text;
  try {
    LoadFile::ReadFast::read_all_fast(in, text);
  } catch (const Exception& e) {
    raise_unusable(trash, e.error_number());
  }
  in.close();

  std::string kept;
  for (std::string_view line : StringFunc::lines(text)) {
    // Relative to the folder as the name is to its path: "./" keeps an empty or absolute name there.
    std::string name = "./" + std::string(line.substr(0, line.find('=')));
    struct stat e;
    if (::fstatat(folder.fd(), name.c_str(), &e, AT_SYMLINK_NOFOLLOW) == 0) kept.append(line).append(1, '\n');
  }
  replace_restore_file(folder.fd(), trash, kept, st.st_mode & 07777);
  return 1;
}

}  // namespace Tavrin::Fileman::Trash
