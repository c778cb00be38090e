// Tavrin::ReadMultipleFH: reads several descriptors at once until each reaches end of file or a
// time-out fires. Each input's data is collected in a buffer or forwarded as it arrives to a
// descriptor or a stream. All the work happens in the constructor; the object then answers
// questions. The child-process runner uses it to collect a child's output and error without
// blocking on one while the other fills.
//
//   std::string err;
//   Tavrin::ReadMultipleFH r({.filehandles = {{out_fd}, {err_fd, &err}}, .timeout = 10});
//   if (!r.did_finish()) ... r.timed_out() ... *r.get_buffer(out_fd)
#pragma once

#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Tavrin/Handle.hpp"

namespace Tavrin {

class ReadMultipleFH {
 public:
  static constexpr double DEFAULT_TIMEOUT = 600;
  static constexpr double DEFAULT_READ_TIMEOUT = 0;
  static constexpr std::size_t READ_CHUNK = 131072;

  // Where one input's data goes: a new buffer (monostate), an existing text (appended to), a
  // descriptor or an OS handle (written with the complete non-blocking writer), or a stream or
  // an in-memory handle (a plain print).
  using Target = std::variant<std::monostate, std::string*, int, std::ostream*, Handle*>;
  struct Entry {
    int fh = -1;
    Target target{};
  };
  struct Options {
    std::vector<Entry> filehandles;
    // Overall limit in seconds (0: none); undefined takes DEFAULT_TIMEOUT.
    std::optional<double> timeout;
    // Longest wait for any data in seconds (0: none); undefined takes DEFAULT_READ_TIMEOUT.
    std::optional<double> read_timeout;
  };

  // Reads until every input reached end of file or a time-out fired. Each input descriptor is
  // switched to non-blocking mode. Raises InvalidParameter for a malformed entry (before any
  // reading), an error carrying the errno ("error") for a failed read and IO::SelectError for
  // a failed wait.
  explicit ReadMultipleFH(const Options& options);

  // The buffer of an input (null for a forwarded input or an unknown descriptor).
  std::shared_ptr<std::string> get_buffer(int fh) const;
  int did_finish() const { return _finished ? 1 : 0; }
  // The seconds of the time-out that fired, else 0.
  double timed_out() const { return _timed_out; }

  // Delivers data to a forwarding target; the descriptor writer waits up to write_timeout
  // seconds (0: no limit) whenever the target is full. Shared with the runner.
  static void _forward(const Target& target, std::string_view data, double write_timeout);

 private:
  std::map<int, std::shared_ptr<std::string>> _fh_buffer;
  bool _finished = false;
  double _timed_out = 0;
};

}  // namespace Tavrin
