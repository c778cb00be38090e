#include "Tavrin/Config/HasTnUserFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Tavrin/Config/LoadTnUserFile.hpp"
#include "Tavrin/Config/Username.hpp"
#include "Tavrin/ErrnoGuard.hpp"

namespace Tavrin::Config::HasTnUserFile {

namespace {
bool non_empty_file(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && st.st_size > 0;
}
}  // namespace

bool has_tnuser_file(std::string_view user) {
  ErrnoGuard keep_errno;
  return Username::is_valid(user) && non_empty_file(LoadTnUserFile::user_file(user));
}

bool has_readable_tnuser_file(std::string_view user) {
  ErrnoGuard keep_errno;
  if (!Username::is_valid(user)) return false;
  std::string path = LoadTnUserFile::user_file(user);
  return non_empty_file(path) && faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) == 0;
}

}  // namespace Tavrin::Config::HasTnUserFile
