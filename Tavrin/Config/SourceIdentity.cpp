#include "Tavrin/Config/SourceIdentity.hpp"

#include <sys/stat.h>

#include "Tavrin/ErrnoGuard.hpp"

namespace Tavrin::Config::SourceIdentity {

namespace {

constexpr const char* FIELDS[] = {"dev", "ino", "size", "mtime_sec", "mtime_nsec"};

// The fields in the order of FIELDS.
void fields_of(const Identity& id, long long (&out)[5]) {
  out[0] = static_cast<long long>(id.dev);
  out[1] = static_cast<long long>(id.ino);
  out[2] = static_cast<long long>(id.size);
  out[3] = static_cast<long long>(id.mtime.tv_sec);
  out[4] = static_cast<long long>(id.mtime.tv_nsec);
}

}  // namespace

Identity of_stat(const struct stat& st) {
  return {st.st_dev, st.st_ino, st.st_size, st.st_mtim};
}

std::optional<Identity> of_fd(int fd) {
  ErrnoGuard keep;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::nullopt;
  return of_stat(st);
}

std::optional<Identity> of_path(const std::string& path) {
  ErrnoGuard keep;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return of_stat(st);
}

Value to_value(const std::optional<Identity>& id) {
  if (!id) return Value();
  long long f[5];
  fields_of(*id, f);
  Map m;
  for (int i = 0; i < 5; ++i) m.set(FIELDS[i], Value(f[i]));
  return Value(std::move(m));
}

bool matches(const Value& recorded, const std::optional<Identity>& id) {
  if (!id) return recorded.is_undef();
  if (!recorded.is_map()) return false;
  long long f[5];
  fields_of(*id, f);
  for (int i = 0; i < 5; ++i) {
    const Value* v = recorded.find(FIELDS[i]);
    if (!v || !v->is_int() || v->as_int() != f[i]) return false;
  }
  return true;
}

}  // namespace Tavrin::Config::SourceIdentity
