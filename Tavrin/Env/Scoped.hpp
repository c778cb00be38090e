// Tavrin::Env::Scoped: an environment variable set for one scope and put back as it was (or
// removed again) when the scope ends, also when an exception unwinds through it.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace Tavrin::Env {

class Scoped {
 public:
  Scoped(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~Scoped() {
    if (saved_)
      ::setenv(name_, saved_->c_str(), 1);
    else
      ::unsetenv(name_);
  }
  Scoped(const Scoped&) = delete;
  Scoped& operator=(const Scoped&) = delete;

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

}  // namespace Tavrin::Env
