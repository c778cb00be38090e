/*
 * Makes the unique names under which lock and replacement files are first written, and clears away
 * such names when their makers have died. temp_name_for puts the creation time and the process id
 * into the name, and remove_stale_temp_names scans the folder, has parse_temp_name read both back
 * and asks creator_is_gone about them. The writing and the parsing side must therefore keep the
 * same format, digit limits and hash. The remaining helpers split paths, pass log lines on and
 * wrap the reading, writing and exact-permission opening of files.
 */
#include "Tavrin/SafeFile/Util.hpp"

#include <errno.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "Tavrin/Debug.hpp"
#include "Tavrin/DirReader.hpp"
#include "Tavrin/ErrnoGuard.hpp"
#include "Tavrin/Hash.hpp"
#include "Tavrin/LoadFile.hpp"
#include "Tavrin/Paths.hpp"
#include "Tavrin/SafeFile.hpp"
#include "Tavrin/Seams.hpp"
#include "Tavrin/StringFunc.hpp"

namespace Tavrin::SafeFile::detail {

namespace {
// Longest last component the file systems accept.
constexpr std::size_t kNameMax = 255;

}  // namespace

void log_warn(std::string_view message) {
  Debug::log_warn(message);
}
void log_info(std::string_view message) {
  Debug::log_info(message);
}

std::string program_name() {
  const char* n = program_invocation_name;
  // The fallback keeps the second line of a lock file from being empty, which a reader would show
  // as its placeholder.
  return n && *n ? std::string(n) : std::string("tavrin");
}

// The kernel keeps this name per thread, so the guard has to end on the thread that made it. If
// the old name cannot be read, nothing is changed and the destructor does nothing.
ProgramNameGuard::ProgramNameGuard(const std::string& name) {
  ErrnoGuard keep;
  char old[17] = {};
  if (prctl(PR_GET_NAME, old, 0, 0, 0) != 0) return;
  saved_ = old;
  // The kernel holds 16 bytes including the ending NUL, so 15 characters remain.
  std::string shown = name.substr(0, 15);
  active_ = prctl(PR_SET_NAME, shown.c_str(), 0, 0, 0) == 0;
}

ProgramNameGuard::~ProgramNameGuard() {
  ErrnoGuard keep;
  if (active_) prctl(PR_SET_NAME, saved_.c_str(), 0, 0, 0);
}

// Works on the text, so zeros survive: 1200 becomes "0021", and reversing that again gives 1200.
std::string reversed_digits(long long n) {
  std::string s = std::to_string(n);
  return std::string(s.rbegin(), s.rend());
}

// Trailing and doubled slashes do not count: "/a/b/" gives "/a", "a//b" gives "a", "/a" gives "/"
// and "a" gives ".".
std::string dir_of(std::string_view path) {
  std::string p(path);
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  auto slash = p.rfind('/');
  if (slash == std::string::npos) return ".";
  std::string d = p.substr(0, slash);
  while (!d.empty() && d.back() == '/') d.pop_back();
  return d.empty() ? "/" : d;
}

// "/a/b/" gives "b"; "/" alone gives an empty string.
std::string base_of(std::string_view path) {
  std::string p(path);
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  auto slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

namespace {

// The leaf prefixes of temp_name_for's names for `path`: the plain one, and the hashed one of a
// name too long for the file system.
std::vector<std::string> temp_prefixes(std::string_view path) {
  std::string base = base_of(path);
  // Must be the same hash of the same last component that temp_name_for uses, or shortened names
  // would never be found again.
  return {base + "-", Hash::get_fastest_hash(base) + "-"};
}

// A run of 1 to `max` decimal digits at `at`; its end, or npos.
std::size_t digit_run(std::string_view s, std::size_t at, std::size_t max) {
  std::size_t end = at;
  while (end < s.size() && s[end] >= '0' && s[end] <= '9') ++end;
  // A run longer than `max` is refused, not cut, which also keeps unreversed within the range of
  // long long.
  return end > at && end - at <= max ? end : std::string_view::npos;
}

long long unreversed(std::string_view digits) {
  return std::strtoll(std::string(digits.rbegin(), digits.rend()).c_str(), nullptr, 10);
}

// The pid and the creation time of "<prefix><random>-<reversed time>-<reversed pid>", with a
// time and a pid that such a name can hold.
std::optional<std::pair<pid_t, time_t>> parse_temp_name(std::string_view name, std::string_view prefix) {
  // With the prefix "mail-", the name "mail-42-0000000071-321" gives the time 1700000000 and the
  // pid 123.
  if (name.substr(0, prefix.size()) != prefix) return std::nullopt;
  std::size_t r = digit_run(name, prefix.size(), 20);
  if (r == std::string_view::npos || r >= name.size() || name[r] != '-') return std::nullopt;
  std::size_t t = digit_run(name, r + 1, 12);
  if (t == std::string_view::npos || t >= name.size() || name[t] != '-') return std::nullopt;
  std::size_t p = digit_run(name, t + 1, 8);
  // The pid must end the name, so a name with anything after it is not taken for a temporary one;
  // npos fails this test as well.
  if (p != name.size()) return std::nullopt;
  long long created = unreversed(name.substr(r + 1, t - r - 1));
  long long pid = unreversed(name.substr(t + 1));
  // A minute of tolerance allows for a clock that was set back a little after the name was made.
  if (created < 1000000000LL || created > static_cast<long long>(now()) + 60) return std::nullopt;
  if (pid <= 0 || pid > (1LL << 22)) return std::nullopt;
  return std::make_pair(static_cast<pid_t>(pid), static_cast<time_t>(created));
}

// The first line of a small file opened beneath dirfd.
std::string first_line_at(int dirfd, const char* name) {
  // O_NONBLOCK keeps the open from hanging should the name have become a FIFO since it was
  // examined. A failure gives an empty string, which matches no pid, so the file is kept.
  int fd = ::openat(dirfd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {};
  char buf[64];
  ssize_t n;
  do {
    n = ::read(fd, buf, sizeof buf);
  } while (n < 0 && errno == EINTR);
  ::close(fd);
  std::string_view got(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
  return std::string(got.substr(0, got.find('\n')));
}

}  // namespace

bool creator_is_gone(pid_t pid, time_t created) {
  ErrnoGuard keep;
  auto stat_file = LoadFile::loadbinfile(Paths::kernel("/proc/" + std::to_string(pid) + "/stat"));
  StringFunc::Lines stat_lines(stat_file ? std::string_view(*stat_file) : std::string_view());
  // Without a stat entry there is no start time to compare, and the plain liveness test decides.
  if (stat_lines.begin() == stat_lines.end()) return !::Tavrin::SafeFile::_pid_is_alive(std::to_string(pid));
  std::string_view line = *stat_lines.begin();
  // After the command name in parentheses come the fields from 3 (the state) on; field 22 is
  // the start time in clock ticks since boot.
  auto fields = StringFunc::split(line.substr(line.rfind(')') + 1), ' ', {.drop_empty = true});
  std::string_view state = fields.empty() ? std::string_view() : fields[0];
  if (state == "Z" || state == "X") return true;
  unsigned long long ticks = 0;
  // The list starts at field 3, so field 22 is at index 19. The split is made after the last ')'
  // because a command name may itself hold spaces and parentheses.
  if (fields.size() >= 20) ticks = std::strtoull(std::string(fields[19]).c_str(), nullptr, 10);
  long long boot = 0;
  if (auto proc_stat = LoadFile::loadbinfile(Paths::kernel("/proc/stat")))
    for (std::string_view l : StringFunc::lines(*proc_stat))
      if (l.starts_with("btime ")) boot = std::strtoll(std::string(l.substr(6)).c_str(), nullptr, 10);
  const long hz = ::sysconf(_SC_CLK_TCK);
  // Without a boot time or tick rate a reused pid cannot be told apart, so the creator counts as
  // still there.
  if (boot <= 0 || hz <= 0) return false;
  // With boot at 1700000000 and 250000 ticks at 100 per second, the process started at 1700002500.
  // A name made at 1700002000 is older than that, so its creator is gone; one made at 1700002499
  // falls within the slack.
  const long long started = boot + static_cast<long long>(ticks / static_cast<unsigned long long>(hz));
  // The boot time is known to the second: a second of slack.
  return started > static_cast<long long>(created) + 1;
}

int remove_stale_temp_names(const std::string& path, bool holds_lock_contents) {
  ErrnoGuard keep;
  std::string dir = dir_of(path);
  DirReader d = DirReader::open(dir);
  if (!d) return 0;
  const std::vector<std::string> prefixes = temp_prefixes(path);
  int removed = 0;
  DirReader::Entry e{};
  while (d.next(e)) {
    std::string_view name = e.name;
    const char* c_name = name.data();
    std::optional<std::pair<pid_t, time_t>> made;
    for (const auto& prefix : prefixes)
      if (!made) made = parse_temp_name(name, prefix);
    if (!made) continue;
    struct stat st {};
    // The name itself is examined, not a link's target, and anything but a regular file is left
    // alone.
    if (::fstatat(d.fd(), c_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    // A file changed before the second its name claims is not one of ours.
    if (st.st_ctime + 1 < made->second) continue;
    // A temporary lock file holds its maker's pid, or nothing when the maker was killed between
    // creating it and writing it.
    if (holds_lock_contents && st.st_size != 0 &&
        first_line_at(d.fd(), c_name) != std::to_string(made->first))
      continue;
    if (!creator_is_gone(made->first, made->second)) continue;
    // Removal goes through the scanned folder's descriptor, so a folder renamed meanwhile does not
    // redirect it.
    if (::unlinkat(d.fd(), c_name, 0) == 0) ++removed;
  }
  return removed;
}

std::string temp_name_for(std::string_view path) {
  std::uint64_t r = 0;
  if (!seams.random_bytes(&r, sizeof r)) {
    timespec t = seams.monotonic();
    // Without random bytes the clock supplies the number; the time and pid in the name still help
    // to keep processes apart.
    r = static_cast<std::uint64_t>(t.tv_nsec) * 2654435761ULL ^ static_cast<std::uint64_t>(t.tv_sec);
  }
  std::string tail = "-";
  // At most 16 digits, within the 20 that parse_temp_name accepts.
  tail.append(std::to_string(r % 10000000000000000ULL))
      .append("-")
      .append(reversed_digits(static_cast<long long>(now())))
      .append("-")
      .append(reversed_digits(static_cast<long long>(seams.getpid())));
  std::string name = std::string(path) + tail;
  std::string base = base_of(name);
  if (base.size() < kNameMax) return name;
  std::string dir = dir_of(path);
  // Only the last component is replaced by its hash; the folder stays, because a rename or link
  // works only within one file system.
  std::string short_base = Hash::get_fastest_hash(base_of(path)) + tail;
  auto slash = std::string(path).rfind('/');
  // A bare name stays bare instead of gaining "./".
  if (slash == std::string::npos) return short_base;
  return (dir == "/" ? std::string("/") : dir + "/") + short_base;
}

}  // namespace Tavrin::SafeFile::detail

#include <fcntl.h>
#include <sys/stat.h>

#include "Tavrin/Autodie.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/FileUtils/Open.hpp"
#include "Tavrin/Handle.hpp"
#include "Tavrin/LoadFile/ReadFast.hpp"

namespace Tavrin::SafeFile::detail {

int sysopen_exact(const std::string& path, int flags, mode_t perms) {
  // Unlike safesysopen, this keeps the set-id and sticky bits.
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
