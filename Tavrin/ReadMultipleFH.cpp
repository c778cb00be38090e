/*
 * Multiplexes several input descriptors with poll, appending each one's data to a buffer or
 * passing it on through _forward. The constructor checks all entries, switches the inputs to
 * non-blocking mode, then runs poll rounds until no input is left to watch or a time limit
 * expires. Only then are the buffers of inputs that are not forwarded published for get_buffer.
 * Data collected before a time-out therefore stays available.
 */
#include "Tavrin/ReadMultipleFH.hpp"

#include <poll.h>

#include <cerrno>
#include <cmath>
#include <ostream>

#include "Tavrin/Autodie.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/FHUtils/Blocking.hpp"
#include "Tavrin/FHUtils/OS.hpp"
#include "Tavrin/IO/Flush.hpp"
#include "Tavrin/SafeRun/Detail.hpp"
#include "Tavrin/Seams.hpp"

namespace Tavrin {

namespace {

struct Input {
  std::shared_ptr<std::string> buffer;
  ReadMultipleFH::Target forward;  // monostate: collected, not forwarded
};

// Rounds up so that a short wait does not become 0 and make poll spin: 0.0002 s gives 1 ms. The
// cap keeps the result within int.
int poll_ms(double seconds) {
  if (seconds <= 0) return 0;
  double ms = std::ceil(seconds * 1000);
  return ms > 2e9 ? 2000000000 : static_cast<int>(ms);
}

}  // namespace

void ReadMultipleFH::_forward(const Target& target, std::string_view data, double write_timeout) {
  // NOLINTNEXTLINE(bugprone-narrowing-conversions): infinity is a double; the check misreads it
  const double wait = write_timeout > 0 ? write_timeout : SafeRun::detail::kNoLimit;
  if (const int* fd = std::get_if<int>(&target)) {
    Handle fh = SafeRun::detail::borrowed(*fd);
    IO::Flush::write_all(fh, wait, data);
  } else if (Handle* const* fh = std::get_if<Handle*>(&target)) {
    // Only a handle backed by a descriptor can use the writer with a time limit; an in-memory
    // handle is printed to directly. A monostate target matches no branch, and its data is
    // ignored.
    if (FHUtils::OS::is_os_filehandle(**fh)) {
      IO::Flush::write_all(**fh, wait, data);
    } else {
      Autodie::print(**fh, data);
    }
  } else if (std::ostream* const* os = std::get_if<std::ostream*>(&target)) {
    (*os)->write(data.data(), static_cast<std::streamsize>(data.size()));
  }
}

ReadMultipleFH::ReadMultipleFH(const Options& options) {
  // Preparation: every entry is checked before anything is read.
  for (const auto& e : options.filehandles) {
    // Checking in a separate pass means a bad entry raises before any descriptor's mode has been
    // changed.
    if (e.fh < 0) {
      throw_raw<Exceptions::InvalidParameter>(
          "Each entry must be an open input handle, or a handle with its target.");
    }
    if (const int* fd = std::get_if<int>(&e.target); fd && *fd < 0) {
      throw_raw<Exceptions::InvalidParameter>(
          "A target must be undefined, a text to append to, or an open handle to forward the data to.");
    }
    if (std::string* const* s = std::get_if<std::string*>(&e.target); s && !*s) {
      throw_raw<Exceptions::InvalidParameter>(
          "A target must be undefined, a text to append to, or an open handle to forward the data to.");
    }
    if (Handle* const* h = std::get_if<Handle*>(&e.target); h && (!*h || !(*h)->is_open())) {
      throw_raw<Exceptions::InvalidParameter>(
          "A target must be undefined, a text to append to, or an open handle to forward the data to.");
    }
    if (std::ostream* const* s = std::get_if<std::ostream*>(&e.target); s && !*s) {
      throw_raw<Exceptions::InvalidParameter>(
          "A target must be undefined, a text to append to, or an open handle to forward the data to.");
    }
  }
  std::map<int, Input> inputs;
  for (const auto& e : options.filehandles) {
    FHUtils::Blocking::set_non_blocking(SafeRun::detail::borrowed(e.fh));
    Input in;
    if (std::string* const* s = std::get_if<std::string*>(&e.target)) {
      // Points at the caller's text without owning it. That text must outlive this object and any
      // pointer obtained from get_buffer.
      in.buffer = std::shared_ptr<std::string>(std::shared_ptr<void>(), *s);
    } else {
      // A forwarded input uses this buffer only as a staging area between reading and writing.
      in.buffer = std::make_shared<std::string>();
      if (!std::holds_alternative<std::monostate>(e.target)) in.forward = e.target;
    }
    // A descriptor listed twice keeps its last entry.
    inputs[e.fh] = std::move(in);
  }

  const double timeout = options.timeout.value_or(DEFAULT_TIMEOUT);
  const double read_timeout = options.read_timeout.value_or(DEFAULT_READ_TIMEOUT);
  const bool has_deadline = timeout > 0;
  // Meaningful only when has_deadline is set; with a time-out of 0 it must not be consulted.
  const double deadline = monotonic_seconds() + timeout;
  auto time_left = [&] { return deadline - monotonic_seconds(); };

  std::vector<int> watch;
  watch.reserve(inputs.size());
  for (const auto& [fd, in] : inputs) watch.push_back(fd);
  _finished = watch.empty();

  while (!_finished && (!has_deadline || time_left() > 0)) {
    // The round's wait: the shorter of the time left and the read time-out; the time left
    // wins a tie, so that its expiry is reported as the overall time-out.
    double wait = -1;
    bool wait_is_read_timeout = false;
    // With limits of 600 and 10 seconds, rounds wait 10 seconds until no more than 10 remain
    // overall, then just for the remainder.
    if (read_timeout > 0 && (!has_deadline || read_timeout < time_left())) {
      wait = read_timeout;
      wait_is_read_timeout = true;
    } else if (has_deadline) {
      wait = time_left();
    }

    std::vector<pollfd> fds;
    fds.reserve(watch.size());
    // Rebuilt every round, because inputs that reached end of file have left watch.
    for (int fd : watch) fds.push_back({fd, POLLIN, 0});
    int ready = ::poll(fds.data(), fds.size(), wait < 0 ? -1 : poll_ms(wait));
    if (ready < 0) {
      // An interrupted wait starts a new round (the deadline keeps counting); any other
      // failure would repeat for ever, so it is reported.
      if (errno == EINTR) continue;
      throw_exception<Exceptions::IO::SelectError>({{"error", errno}});
    }
    if (ready == 0) {
      if (wait_is_read_timeout) {
        _timed_out = read_timeout;
      } else if (has_deadline) {
        _timed_out = timeout;
      }
      break;
    }

    for (const auto& p : fds) {
      // Any event leads to a read, not just POLLIN: a closed pipe may report only a hang-up, and
      // the read is what reveals its end of file.
      if (p.revents == 0) continue;
      if (p.revents & POLLNVAL)
        throw_exception<Exceptions::IO::SelectError>({{"error", EBADF}, {"fd", p.fd}});
      Input& in = inputs[p.fd];
      auto got = SafeRun::detail::read_available(p.fd, *in.buffer, READ_CHUNK);
      if (!got) continue;
      if (*got == 0) {
        // The loop walks fds, a separate list, so removing an entry from watch does not disturb
        // it.
        std::erase(watch, p.fd);
        if (watch.empty()) {
          _finished = true;
          break;
        }
        continue;
      }
      if (!std::holds_alternative<std::monostate>(in.forward)) {
        std::string data;
        // Emptying the buffer before forwarding keeps the next round from sending the same data
        // twice.
        data.swap(*in.buffer);
        // A full target is waited for as long as data may arrive: the read time-out, else the
        // overall time left, else without limit.
        double write_timeout =
            read_timeout > 0 ? read_timeout : (has_deadline ? std::max(time_left(), 0.001) : 0);
        _forward(in.forward, data, write_timeout);
      }
    }
  }

  // If the loop throws, this step is never reached and no object exists, but a text supplied by
  // the caller keeps what was appended to it.
  for (auto& [fd, in] : inputs) {
    if (std::holds_alternative<std::monostate>(in.forward)) _fh_buffer[fd] = in.buffer;
  }
  // Covers a deadline that passed while data was being handled, when no poll call expired. It also
  // replaces a read time-out recorded just as the overall limit ran out.
  if (!_finished && has_deadline && time_left() <= 0) _timed_out = timeout;
}

std::shared_ptr<std::string> ReadMultipleFH::get_buffer(int fh) const {
  auto it = _fh_buffer.find(fh);
  return it == _fh_buffer.end() ? nullptr : it->second;
}

}  // namespace Tavrin
