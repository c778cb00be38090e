#include "Tavrin/Chdir.hpp"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "Tavrin/ErrnoGuard.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/Finally.hpp"

namespace Tavrin {
namespace {

[[noreturn]] void raise_reason(std::string_view path, std::string reason) {
  throw_exception<Exceptions::IO::ChdirError>(
      Map{{"path", Value(path)}, {"error", Value(std::move(reason))}});
}

std::optional<std::string> current_dir() {
  std::unique_ptr<char, decltype(&::free)> cwd(::getcwd(nullptr, 0), &::free);
  if (!cwd) return std::nullopt;
  return std::string(cwd.get());
}

std::optional<std::string> canonical(std::string_view dir) {
  if (dir.find('\0') != std::string_view::npos) return std::nullopt;
  std::string p(dir);
  std::unique_ptr<char, decltype(&::free)> real(::realpath(p.c_str(), nullptr), &::free);
  if (!real) return std::nullopt;
  return std::string(real.get());
}

}  // namespace

void Chdir::_checked_chdir(const std::string& dir, bool quiet) {
  if (::chdir(dir.c_str()) == 0 || quiet) return;
  throw_exception<Exceptions::IO::ChdirError>(Map{{"path", Value(dir)}, {"error", Value(errno)}});
}

Chdir::Chdir(std::optional<std::string_view> dir, Options options) : quiet_(options.quiet) {
  ErrnoGuard keep;
  if (!dir) raise_reason("", "No directory was given.");
  auto target = canonical(*dir);
  if (!target) raise_reason(*dir, "The directory’s canonical path could not be determined.");
  auto cwd = current_dir();
  if (!cwd) raise_reason(*dir, "The current working directory could not be determined.");
  _checked_chdir(*target, quiet_);
  changed_ = cwd != target && current_dir() == target;
  previous_ = std::move(*cwd);
  changed_to_ = std::move(*target);
  cleanup_ = std::make_unique<Finally>([this] { restore(); });
}

void Chdir::restore() const {
  if (!changed_) return;  // a quiet guard whose change failed has nothing to undo
  auto cwd = current_dir();
  if (cwd && *cwd != changed_to_)
    throw_raw<Exceptions::Generic>("The working directory guard from “" + previous_ + "” to “" + changed_to_ +
                                   "” ends while the process is in “" + *cwd +
                                   "”: working directory guards were not released in reverse order.");
  _checked_chdir(previous_, quiet_);
}

Chdir::~Chdir() = default;

}  // namespace Tavrin
