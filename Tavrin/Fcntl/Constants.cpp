/*
 * Looks constants up by a linear scan of kAll, and has the compiler compare the table with the
 * system headers, so a build for a platform with other values fails instead of yielding wrong
 * flags.
 */
#include "Tavrin/Fcntl/Constants.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Tavrin::Fcntl::Constants {
namespace {

constexpr int table_value(std::string_view name) {
  for (const auto& c : kAll)
    if (c.name == name) return c.value;
  // No entry has the value -1, so a name absent from the table fails its assertion.
  return -1;
}

// #name gives the spelling to look up, (name) the macro's value. A new table entry is checked only
// once it has a line here.
#define TAVRIN_SAME(name) static_assert(table_value(#name) == (name), #name " differs from the system")
TAVRIN_SAME(O_RDONLY);
TAVRIN_SAME(O_WRONLY);
TAVRIN_SAME(O_RDWR);
TAVRIN_SAME(O_ACCMODE);
TAVRIN_SAME(O_CREAT);
TAVRIN_SAME(O_EXCL);
TAVRIN_SAME(O_TRUNC);
TAVRIN_SAME(O_APPEND);
TAVRIN_SAME(O_NONBLOCK);
TAVRIN_SAME(O_DIRECTORY);
TAVRIN_SAME(O_NOFOLLOW);
TAVRIN_SAME(O_CLOEXEC);
TAVRIN_SAME(LOCK_SH);
TAVRIN_SAME(LOCK_EX);
TAVRIN_SAME(LOCK_NB);
TAVRIN_SAME(LOCK_UN);
TAVRIN_SAME(F_GETFD);
TAVRIN_SAME(F_SETFD);
TAVRIN_SAME(F_GETFL);
TAVRIN_SAME(F_SETFL);
TAVRIN_SAME(FD_CLOEXEC);
TAVRIN_SAME(SEEK_SET);
TAVRIN_SAME(SEEK_CUR);
TAVRIN_SAME(SEEK_END);
TAVRIN_SAME(S_IFMT);
TAVRIN_SAME(S_IFSOCK);
TAVRIN_SAME(S_IFLNK);
TAVRIN_SAME(S_IFREG);
TAVRIN_SAME(S_IFBLK);
TAVRIN_SAME(S_IFDIR);
TAVRIN_SAME(S_IFCHR);
TAVRIN_SAME(S_IFIFO);
TAVRIN_SAME(S_ISUID);
TAVRIN_SAME(S_ISGID);
TAVRIN_SAME(S_IWOTH);
#undef TAVRIN_SAME

}  // namespace

std::optional<int> by_name(std::string_view name) {
  for (const auto& c : kAll)
    if (c.name == name) return c.value;
  return std::nullopt;
}

}  // namespace Tavrin::Fcntl::Constants
