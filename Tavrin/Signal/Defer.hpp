// Tavrin::Signal::Defer: while a critical section runs (a file that must not be left
// half-written), chosen signals are recorded instead of acted on. The handlers are put back
// afterwards and the caller learns which signals arrived, so it can act on them (for example
// send a termination request to itself again once the file is complete).
//
//   Tavrin::Signal::Defer defer({.signals = Defer::NORMALLY_DEFERRED_SIGNALS(), .context = path});
//   ... write ...
//   auto arrived = defer.get_deferred();
//   defer.restore_original_signal_handlers();
//
// The installed handler is async-signal-safe: it writes a prepared warning to standard error and
// appends the signal's number to a fixed-size list.
#pragma once

#include <signal.h>

#include <array>
#include <atomic>
#include <map>
#include <optional>
#include <source_location>
#include <string>
#include <vector>

namespace Tavrin::Signal {

class Defer {
 public:
  struct Options {
    // Signal names without the "SIG" prefix ("TERM").
    std::vector<std::string> signals;
    // Names the caller in the warning; empty: the calling source file.
    std::string context;
  };

  // The eight signals that critical file writes defer.
  static std::vector<std::string> NORMALLY_DEFERRED_SIGNALS();

  Defer();
  explicit Defer(Options defer, std::source_location where = std::source_location::current());
  ~Defer();
  Defer(const Defer&) = delete;
  Defer& operator=(const Defer&) = delete;

  // Starts deferring the distinct signals, in sorted order. An ignored signal is left alone.
  // An unknown name, or a signal that cannot be caught (KILL, STOP), raises InvalidParameter; a
  // signal this object defers already raises Generic with a stack trace.
  void defer(Options options, std::source_location where = std::source_location::current());
  // The names of the signals received so far, in arrival order (repeats included).
  std::vector<std::string> get_deferred() const;
  void reset_deferred();
  // Ends every deferral of this object. Deferrals of one signal by several objects may end in any
  // order: the one ended is taken out of the signal's chain, and once the last has ended the
  // disposition in force before the first is back. A signal that arrives while a disposition is
  // switched stays pending and reaches the disposition put back.
  void restore_original_signal_handlers();

  // How many arrivals the list holds; later ones are counted in the index but not named.
  static constexpr int kCapacity = 1024;

  // --- inspection -----------------------------------------------------------------------------
  // Index of the last entry written to the list; -1 when empty.
  int _last_deferral_list_index() const { return last_index_.load(); }
  bool defers(const std::string& name) const { return saved_.count(name) > 0; }

 private:
  // One deferral of one signal. The deferrals of a signal form a chain, oldest first; its newest
  // one records the arrivals, and each holds what its ending puts back.
  struct Saved {
    int signo = 0;
    struct sigaction action {};
    Defer* older = nullptr;
    Defer* newer = nullptr;
  };
  static void handler(int signo);
  static bool is_ours(const struct sigaction& action);
  void end_deferral(const std::string& name, Saved& saved);

  std::map<std::string, Saved> saved_;  // _original_signal_handlers
  std::array<std::atomic<int>, kCapacity> deferred_{};
  std::atomic<int> last_index_{-1};
  std::array<std::string, NSIG> warnings_{};
  std::array<int, NSIG> numbers_{};
};

// The signal number of a name without "SIG" ("TERM"), nothing when it names no signal.
std::optional<int> signal_number(const std::string& name);

}  // namespace Tavrin::Signal
