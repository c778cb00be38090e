// A process of the account's own that swaps two names of its home over and over
// (renameat2 RENAME_EXCHANGE), as a hostile account does while the library works on one of
// them. Tests run a bounded number of calls while it lives; no verdict waits for time.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace Tavrin::Test {

class Swapper {
 public:
  struct Ids {
    uid_t uid;
    gid_t gid;
  };
  // Starts the child (with the account's ids `as`, when given) and returns once it has made its
  // first exchange attempt.
  Swapper(const std::string& a, const std::string& b, std::optional<Ids> as = std::nullopt);
  // Whether the child's first exchange succeeded (the ids may rename both names).
  bool exchanged() const { return exchanged_; }
  // Stops the child (SIGKILL) and reaps it.
  ~Swapper();
  Swapper(const Swapper&) = delete;
  Swapper& operator=(const Swapper&) = delete;

 private:
  pid_t pid_ = -1;
  bool exchanged_ = false;
};

}  // namespace Tavrin::Test
