#include "Tavrin/SafeFile/Util.hpp"

#include <errno.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "Tavrin/Debug.hpp"
#include "Tavrin/ErrnoGuard.hpp"
#include "Tavrin/Hash.hpp"
#include "Tavrin/Seams.hpp"

namespace Tavrin::SafeFile::detail {

namespace {
// Longest last component the file systems accept.
constexpr std::size_t kNameMax = 255;

}  // namespace

void log_warn(std::string_view message) { Debug::log_warn(message); }
void log_info(std::string_view message) { Debug::log_info(message); }

std::string program_name() {
  const char* n = program_invocation_name;
  return n && *n ? std::string(n) : std::string("tavrin");
}

ProgramNameGuard::ProgramNameGuard(const std::string& name) {
  ErrnoGuard keep;
  char old[17] = {};
  if (prctl(PR_GET_NAME, old, 0, 0, 0) != 0) return;
  saved_ = old;
  std::string shown = name.substr(0, 15);
  active_ = prctl(PR_SET_NAME, shown.c_str(), 0, 0, 0) == 0;
}

ProgramNameGuard::~ProgramNameGuard() {
  ErrnoGuard keep;
  if (active_) prctl(PR_SET_NAME, saved_.c_str(), 0, 0, 0);
}

std::string reversed_digits(long long n) {
  std::string s = std::to_string(n);
  return std::string(s.rbegin(), s.rend());
}

std::string dir_of(std::string_view path) {
  std::string p(path);
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  auto slash = p.rfind('/');
  if (slash == std::string::npos) return ".";
  std::string d = p.substr(0, slash);
  while (!d.empty() && d.back() == '/') d.pop_back();
  return d.empty() ? "/" : d;
}

std::string base_of(std::string_view path) {
  std::string p(path);
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  auto slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::string temp_name_for(std::string_view path) {
  std::uint64_t r = 0;
  if (!seams.random_bytes(&r, sizeof r)) {
    timespec t = seams.monotonic();
    r = static_cast<std::uint64_t>(t.tv_nsec) * 2654435761ULL ^ static_cast<std::uint64_t>(t.tv_sec);
  }
  std::string tail = "-";
  tail.append(std::to_string(r % 10000000000000000ULL))
      .append("-")
      .append(reversed_digits(static_cast<long long>(now())))
      .append("-")
      .append(reversed_digits(static_cast<long long>(seams.getpid())));
  std::string name = std::string(path) + tail;
  std::string base = base_of(name);
  if (base.size() < kNameMax) return name;
  std::string dir = dir_of(path);
  std::string short_base = Hash::get_fastest_hash(base_of(path)) + tail;
  auto slash = std::string(path).rfind('/');
  if (slash == std::string::npos) return short_base;
  return (dir == "/" ? std::string("/") : dir + "/") + short_base;
}

}  // namespace Tavrin::SafeFile::detail

#include <fcntl.h>
#include <sys/stat.h>

#include "Tavrin/Exception.hpp"
#include "Tavrin/Autodie.hpp"
#include "Tavrin/FileUtils/Open.hpp"
#include "Tavrin/Handle.hpp"
#include "Tavrin/LoadFile/ReadFast.hpp"

namespace Tavrin::SafeFile::detail {

int sysopen_exact(const std::string& path, int flags, mode_t perms) {
  return FileUtils::Open::sysopen_with_real_perms(path, flags | O_CLOEXEC, perms & 07777);
}

std::string read_all(int fd, const std::string& path) {
  Handle fh = Handle::borrow(fd, path);
  std::string out;
  LoadFile::ReadFast::read_all_fast(fh, out);
  return out;
}

void write_all(int fd, std::string_view data) {
  Handle fh = Handle::borrow(fd, "");
  Autodie::print(fh, data);
}

}  // namespace Tavrin::SafeFile::detail
