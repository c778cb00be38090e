#include "Tavrin/Signal/Defer.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "Tavrin/Carp.hpp"
#include "Tavrin/Destruct.hpp"
#include "Tavrin/ErrnoGuard.hpp"
#include "Tavrin/Exception.hpp"

namespace Tavrin::Signal {

namespace {

// The object whose handler records each signal now: the newest deferral of the signal still
// running, the end of its chain.
std::array<std::atomic<Defer*>, NSIG> owners{};

// Process-wide small numbers for signal names, given out by defer() (never in a handler) and
// kept for the life of the process.
struct Numbers {
  std::map<std::string, int> by_name;
  std::map<int, std::string> by_number;
  int next = 10;
  int of(const std::string& name) {
    auto [it, fresh] = by_name.emplace(name, next);
    if (fresh) by_number[next++] = name;
    return it->second;
  }
};
Numbers& numbers() {
  static Numbers n;
  return n;
}

// Blocks one signal for the life of the object, so that switching its disposition and owner
// is atomic with respect to its arrival; a signal that arrives meanwhile stays pending.
class BlockSignal {
 public:
  explicit BlockSignal(int signo) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signo);
    sigprocmask(SIG_BLOCK, &set, &old_);
  }
  ~BlockSignal() { sigprocmask(SIG_SETMASK, &old_, nullptr); }

 private:
  sigset_t old_;
};

}  // namespace

std::optional<int> signal_number(const std::string& name) {
  for (int s = 1; s < NSIG; ++s) {
    const char* abbrev = ::sigabbrev_np(s);
    if (abbrev && name == abbrev) return s;
  }
  return std::nullopt;
}

std::vector<std::string> Defer::NORMALLY_DEFERRED_SIGNALS() {
  return {"HUP", "INT", "ALRM", "PIPE", "QUIT", "TERM", "USR1", "USR2"};
}

Defer::Defer() {
  Destruct::detail::watch();
}

Defer::Defer(Options defer_options, std::source_location where) : Defer() {
  defer(std::move(defer_options), where);
}

Defer::~Defer() {
  if (!saved_.empty()) restore_original_signal_handlers();
}

void Defer::handler(int signo) {
  const int saved_errno = errno;
  if (signo > 0 && signo < NSIG) {
    if (Defer* d = owners[signo].load()) {
      const std::string& w = d->warnings_[signo];
      ssize_t n [[maybe_unused]] = ::write(2, w.data(), w.size());
      const int index = d->last_index_.fetch_add(1) + 1;
      if (index < kCapacity) d->deferred_[index].store(d->numbers_[signo]);
    }
  }
  errno = saved_errno;
}

void Defer::defer(Options options, std::source_location where) {
  ErrnoGuard keep;
  std::string context = options.context.empty() ? std::string(where.file_name()) : options.context;
  std::vector<std::string> names = std::move(options.signals);
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  for (const auto& name : names) {
    auto signo = signal_number(name);
    if (!signo) throw_exception<Exceptions::InvalidParameter>("“[_1]” is not a signal name.", {Value(name)});
    struct sigaction current {};
    ::sigaction(*signo, nullptr, &current);
    if (!(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_IGN) continue;
    const int number = numbers().of(name);
    std::string warning = "Signal " + name + " arrived while deferred by " + context + ".\n";
    if (saved_.count(name))
      throw_raw<Exceptions::Generic>(Carp::safe_longmess("The signal " + name + " is already deferred"));

    BlockSignal block(*signo);
    struct sigaction ours {};
    ours.sa_handler = &Defer::handler;
    sigemptyset(&ours.sa_mask);
    ours.sa_flags = SA_RESTART;
    if (::sigaction(*signo, &ours, nullptr) != 0) {
      const int err = errno;
      throw_exception<Exceptions::InvalidParameter>("The signal [_1] cannot be deferred: [_2]",
                                                    {Value(name), Value(errno_text(err))}, {{"error", err}});
    }
    warnings_[*signo] = std::move(warning);
    numbers_[*signo] = number;
    Defer* older = owners[*signo].load();
    saved_[name] = Saved{*signo, current, older, nullptr};
    if (older) older->saved_[name].newer = this;
    owners[*signo].store(this);
  }
}

std::vector<std::string> Defer::get_deferred() const {
  std::vector<std::string> out;
  const int last = std::min(last_index_.load(), kCapacity - 1);
  for (int i = 0; i <= last; ++i) {
    auto it = numbers().by_number.find(deferred_[i].load());
    if (it != numbers().by_number.end()) out.push_back(it->second);
  }
  return out;
}

void Defer::reset_deferred() {
  last_index_.store(-1);
}

bool Defer::is_ours(const struct sigaction& action) {
  return !(action.sa_flags & SA_SIGINFO) && action.sa_handler == &Defer::handler;
}

void Defer::end_deferral(const std::string& name, Saved& saved) {
  BlockSignal block(saved.signo);
  if (saved.older) saved.older->saved_[name].newer = saved.newer;
  if (!saved.newer) {
    owners[saved.signo].store(saved.older);
    ::sigaction(saved.signo, &saved.action, nullptr);
    return;
  }
  // A newer deferral still runs. It saved this one's handler, unless someone installed another
  // in between; once it ends, what this one saved is what must come back.
  Saved& newer = saved.newer->saved_[name];
  newer.older = saved.older;
  if (is_ours(newer.action)) newer.action = saved.action;
}

void Defer::restore_original_signal_handlers() {
  ErrnoGuard keep;
  for (auto& [name, saved] : saved_) end_deferral(name, saved);
  saved_.clear();
}

}  // namespace Tavrin::Signal
