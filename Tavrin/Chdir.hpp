// Tavrin::Chdir: a scoped change of the working directory.
//
//   {
//     Tavrin::Chdir here("/some/dir");   // now in the canonical path of /some/dir
//     ...
//   }                                    // back in the previous directory
//
// Guards must end in the reverse order of their creation. A guard that finds the process in
// another directory than the one it changed to does not change back and warns instead.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace Tavrin {

class Finally;

class Chdir {
 public:
  struct Options {
    bool quiet = false;  // a failed change is ignored
  };
  // Raises IO::ChdirError (path, and error or reason) when the directory is missing (nullopt),
  // its canonical path or the current directory cannot be obtained, or the change fails.
  explicit Chdir(std::optional<std::string_view> dir, Options options);
  explicit Chdir(std::optional<std::string_view> dir) : Chdir(dir, Options{}) {}
  ~Chdir();
  Chdir(const Chdir&) = delete;
  Chdir& operator=(const Chdir&) = delete;

  const std::string& previous() const { return previous_; }
  const std::string& changed_to() const { return changed_to_; }

  // Changes to dir; raises IO::ChdirError unless quiet.
  static void _checked_chdir(const std::string& dir, bool quiet);

 private:
  // The release step of the guard; raises when guards were not released in reverse order.
  void restore() const;
  std::string previous_;
  std::string changed_to_;
  bool quiet_ = false;
  bool changed_ = false;
  // Runs restore() when the guard ends; reports what it raises as a warning.
  std::unique_ptr<Finally> cleanup_;
};

}  // namespace Tavrin
