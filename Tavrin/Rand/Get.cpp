/*
 * Produces random strings by turning kernel bytes into alphabet indexes, pooling them, and mapping
 * them to characters only at the end. getranddata checks its arguments, drops a pool inherited
 * from another process, then refills through kernel_bytes and convert until the request is
 * covered. If the device also proves unusable, what is left in the pool is used first and
 * fallback_fill supplies the rest. The pool, its owner and the fallback generator live in one
 * unlocked state object, so concurrent callers must do their own locking.
 */
#include "Tavrin/Rand/Get.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <random>
#include <vector>

#include "Tavrin/Debug.hpp"
#include "Tavrin/ErrnoGuard.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/ProcessState.hpp"
#include "Tavrin/Seams.hpp"
#include "Tavrin/UTF8/Strict.hpp"

namespace Tavrin::Rand::Get {

Settings settings;

namespace {

constexpr int kMaxFailedReads = 50;
constexpr long kReadWaitNanoseconds = 12'500'000;  // 0.0125 s
constexpr unsigned kGrndNonblock = 1;

// An alphabet as its characters; the raw-byte mode is the empty list.
using Alphabet = std::vector<std::string>;

// NOLINTNEXTLINE(cert-msc51-cpp): fallback is seeded from fresh entropy before its first use
struct State {
  // Per alphabet: indexes into it of converted characters not yet handed out.
  std::map<Alphabet, std::string> pool;
  // The process that filled the pools. 0 matches no running process, so the first request always
  // claims ownership.
  pid_t owner = 0;
  std::string fallback_fingerprint;
  std::mt19937_64 fallback;
  void clear() {
    pool.clear();
    owner = 0;
    fallback_fingerprint.clear();
  }
};
State state;
// The reset also forgets the verdict on getrandom, so the call is tried again, and clears the
// fingerprint, so the fallback generator is reseeded before its next use.
ProcessStateRegistrar reg("Tavrin::Rand::Get pool", [] {
  state.clear();
  settings.getrandom_syscall_is_usable.reset();
});

void warn(const std::string& text) {
  if (settings.warn) {
    settings.warn(text);
    return;
  }
  Debug::log_warn(text);
}

long call_getrandom(void* buf, std::size_t len, unsigned flags) {
  if (settings.getrandom) return settings.getrandom(buf, len, flags);
  return ::syscall(SYS_getrandom, buf, len, flags);
}

std::size_t parse_length(const Value& length) {
  if (length.is_undef()) return DEFAULT_LENGTH;
  std::string text = to_text(length);
  if (text.empty()) return DEFAULT_LENGTH;
  // At most nine digits are accepted, which keeps std::stoul within range. A sign, space or
  // decimal point is refused too.
  if (text.find_first_not_of("0123456789") != std::string::npos || text.size() > 9)
    throw_exception<Exceptions::InvalidParameter>("The length “[_1]” is not a whole number.", {Value(text)});
  std::size_t n = std::stoul(text);
  return n == 0 ? DEFAULT_LENGTH : n;
}

std::size_t parse_reserve(const Value& count) {
  // A count of 0 is valid, unlike an empty one: it asks for no reserve, so a refill requests just
  // the missing bytes.
  if (count.is_undef() || to_text(count).empty()) return DEFAULT_PRELOAD_16TH * 16;
  std::string text = to_text(count);
  if (text.find_first_not_of("0123456789") != std::string::npos || text.size() > 6)
    throw_exception<Exceptions::InvalidParameter>("The reserve count “[_1]” is not a whole number.",
                                                  {Value(text)});
  return std::stoul(text) * 16;
}

// A byte, or the bytes of one UTF-8 character: the result has exactly as many characters as asked.
bool is_one_character(std::string_view entry) {
  // Any single byte passes, even one that is not valid UTF-8 by itself. Longer entries need
  // exactly one non-continuation byte, so a letter followed by a combining accent is refused.
  if (entry.size() == 1) return true;
  const auto starts = std::count_if(entry.begin(), entry.end(),
                                    [](char b) { return (static_cast<unsigned char>(b) & 0xC0) != 0x80; });
  return starts == 1 && UTF8::Strict::is_valid(entry);
}

Alphabet parse_alphabet(const Value& alphabet) {
  if (alphabet.is_undef()) {
    Alphabet a;
    for (char c : DEFAULT_ALPHABET) a.emplace_back(1, c);
    return a;
  }
  if (alphabet.is_bytes() && alphabet.as_bytes() == RAW_BYTES) return {};
  if (!alphabet.is_list())
    throw_exception<Exceptions::InvalidParameter>("The alphabet must be a list of characters or “[_1]”.",
                                                  {Value(RAW_BYTES)});
  const List& l = alphabet.as_list();
  // With at most 256 entries, every index fits in one byte of the pool.
  if (l.empty() || l.size() > 256)
    throw_exception<Exceptions::InvalidParameter>(
        "The alphabet must have from 1 to 256 characters, not [_1].", {Value(l.size())});
  Alphabet a;
  a.reserve(l.size());
  for (const auto& c : l) {
    a.push_back(to_text(c));
    if (!is_one_character(a.back()))
      throw_exception<Exceptions::InvalidParameter>("The alphabet entry “[_1]” is not a single character.",
                                                    {Value(a.back())});
  }
  return a;
}

// Appends the unbiased indexes of the random bytes for an alphabet of n characters (0: raw).
void convert(std::string& pool, const unsigned char* bytes, std::size_t len, std::size_t n) {
  if (n == 0) {
    pool.append(reinterpret_cast<const char*>(bytes), len);
    return;
  }
  // Keeps only whole multiples of n, so each index is equally likely. For n = 63, 256 % 63 is 4
  // and the limit is 252: bytes 252 to 255 are dropped, and byte 200 becomes index 11, the letter
  // b. Fewer indexes than bytes may therefore be added.
  const unsigned first_rejected = 256 - (256 % n);  // 256 when nothing is rejected
  for (std::size_t i = 0; i < len; ++i)
    if (bytes[i] < first_rejected) pool.push_back(static_cast<char>(bytes[i] % n));
}

// The device opened for one call, closed when the call ends.
class Device {
 public:
  ~Device() {
    if (fd_ >= 0) ::close(fd_);
  }
  // Reads up to len bytes; 0 when nothing came. Sets unusable when the device cannot serve.
  std::size_t read(unsigned char* buf, std::size_t len, bool& unusable) {
    // Opened on first use, so a call served by the pool or getrandom never touches the device.
    if (fd_ < 0 && !open(unusable)) return 0;
    while (true) {
      ssize_t n = ::read(fd_, buf, len);
      if (n > 0) return static_cast<std::size_t>(n);
      int err = n < 0 ? errno : 0;
      if (n < 0 && err == EINTR) continue;
      // The count runs over the whole life of this object and a successful read does not reset it.
      // End of file counts as a failure, as does having no data yet; an interrupted read does not.
      // With 50 waits of 12.5 ms, the pauses add up to about 0.6 seconds at most.
      if (++failed_ > kMaxFailedReads) {
        warn("The system failed to read from the random device “" + settings.random_source + "” " +
             std::to_string(kMaxFailedReads) + " times: " + errno_text(err));
        unusable = true;
        return 0;
      }
      pollfd p{fd_, POLLIN, 0};
      timespec wait{0, kReadWaitNanoseconds};
      ::ppoll(&p, 1, &wait, nullptr);
    }
  }

 private:
  bool open(bool& unusable) {
    // O_NONBLOCK keeps a device without data from stalling the read, which leaves the waiting to
    // the bounded ppoll. O_NOCTTY stops a terminal at this path from becoming the controlling one.
    fd_ = ::open(settings.random_source.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd_ < 0) {
      warn("Cannot open “" + settings.random_source + "”: " + errno_text(errno));
      unusable = true;
      return false;
    }
    struct stat st {};
    // Checking the open descriptor rather than the path examines the very object that will be
    // read. A regular file would return the same bytes on every call.
    if (::fstat(fd_, &st) != 0 || !S_ISCHR(st.st_mode)) {
      warn("The random source “" + settings.random_source +
           "” is not a character device; it will not be used.");
      ::close(fd_);
      fd_ = -1;
      unusable = true;
      return false;
    }
    return true;
  }
  int fd_ = -1;
  int failed_ = 0;
};

// Random bytes from the kernel: getrandom while it works, else the device.
std::size_t kernel_bytes(unsigned char* buf, std::size_t len, Device& device, bool& unusable) {
  // An unset verdict counts as usable, so the first call tries getrandom.
  if (settings.getrandom_syscall_is_usable.value_or(true)) {
    long n = call_getrandom(buf, len, kGrndNonblock);
    if (n < 0) {
      int err = errno;
      // An interruption says nothing about support, so the verdict stands and the caller's loop
      // tries again.
      if (err == EINTR) return 0;
      // Any other error, including EAGAIN from the non-blocking flag, moves later calls to the
      // device until the verdict is reset. ENOSYS does so without a warning.
      settings.getrandom_syscall_is_usable = false;
      if (err != ENOSYS)
        warn("getrandom failed (" + errno_text(err) + "); using “" + settings.random_source + "”.");
    } else {
      settings.getrandom_syscall_is_usable = n > 0;
      if (n > 0) return static_cast<std::size_t>(n);
    }
  }
  return device.read(buf, len, unusable);
}

// The generator of last resort, reseeded whenever the process identity changes.
void fallback_fill(std::string& out, std::size_t missing, std::size_t n) {
  std::string fingerprint = std::to_string(seams.geteuid()) + ":" + std::to_string(seams.getuid()) + ":" +
                            std::to_string(seams.getgid()) + ":" + std::to_string(seams.getegid()) + ":" +
                            std::to_string(seams.getpid());
  // A forked child has a new process id and so a new fingerprint. Without the reseed it would
  // repeat its parent's sequence.
  if (fingerprint != state.fallback_fingerprint) {
    std::uint64_t seed[2] = {0, 0};
    if (!seams.random_bytes || !seams.random_bytes(seed, sizeof seed)) {
      timespec ts = seams.realtime();
      seed[0] =
          static_cast<std::uint64_t>(ts.tv_sec) * 1000000007ULL ^ static_cast<std::uint64_t>(ts.tv_nsec);
      seed[1] = std::hash<std::string>{}(fingerprint);
    }
    std::seed_seq seq{seed[0], seed[0] >> 32, seed[1], seed[1] >> 32};
    state.fallback.seed(seq);
    state.fallback_fingerprint = fingerprint;
  }
  // The distribution is already even over the indexes, so its output skips convert. Raw mode draws
  // from 0 to 255.
  std::uniform_int_distribution<std::size_t> pick(0, (n == 0 ? 256 : n) - 1);
  for (std::size_t i = 0; i < missing; ++i) out.push_back(static_cast<char>(pick(state.fallback)));
}

}  // namespace

std::string getranddata(const Value& length_arg, const Value& alphabet_arg, const Value& reserve_arg) {
  ErrnoGuard keep;
  const std::size_t length = parse_length(length_arg);
  const Alphabet alphabet = parse_alphabet(alphabet_arg);
  const std::size_t reserve_size = parse_reserve(reserve_arg);
  // After a fork the child holds a copy of its parent's pools; using them would give both
  // processes the same strings.
  if (state.owner != seams.getpid()) {
    state.pool.clear();
    state.owner = seams.getpid();
  }
  std::string& pool = state.pool[alphabet];
  std::string collected;  // indexes into the alphabet (byte values in raw mode)
  Device device;
  bool unusable = false;
  std::vector<unsigned char> buf;
  // Each pass moves characters from the pool or the fallback into collected. More than one pass is
  // needed when the pool runs short after the sources have failed.
  while (collected.size() < length) {
    std::size_t missing = length - collected.size();
    while (!unusable && pool.size() + collected.size() < length) {
      missing = length - collected.size();
      // Asks for enough to fill the reserve, but never less than the request lacks. With an empty
      // pool, length 10 and the default reserve, want is 3200. Short reads and rejected bytes are
      // made up by the inner loop.
      std::size_t want = std::max(reserve_size > pool.size() ? reserve_size - pool.size() : 0, missing);
      buf.resize(want);
      std::size_t got = kernel_bytes(buf.data(), want, device, unusable);
      convert(pool, buf.data(), got, alphabet.size());
    }
    missing = length - collected.size();
    if (!pool.empty()) {
      std::size_t take = std::min(missing, pool.size());
      collected.append(pool, 0, take);
      // Characters handed out leave the pool at once, so no later call can receive them again.
      pool.erase(0, take);
    } else {
      warn("No random source is usable; using the fallback generator.");
      fallback_fill(collected, missing, alphabet.size());
    }
  }
  if (alphabet.empty()) return collected;
  std::string out;
  out.reserve(length);
  // The index must be unsigned: as a signed char, positions from 128 up would turn negative.
  for (unsigned char idx : collected) out += alphabet[idx];
  return out;
}

void clear_pool() {
  state.pool.clear();
}

std::size_t pool_size(const Value& alphabet) {
  // Another process's pool counts as empty, since the next request would discard it.
  if (state.owner != seams.getpid()) return 0;
  auto it = state.pool.find(parse_alphabet(alphabet));
  return it == state.pool.end() ? 0 : it->second.size();
}

}  // namespace Tavrin::Rand::Get
