#include "Tavrin/HiRes.hpp"

#include <sys/time.h>

#include "Tavrin/Exception.hpp"
#include "Tavrin/ProcessState.hpp"
#include "Tavrin/TimeHiRes.hpp"

namespace Tavrin::HiRes {

namespace {
// Whether the high-resolution clock library has been loaded. Ours is the C library's
// gettimeofday/clock_gettime front, used once preloaded.
bool library_loaded = false;
ProcessStateRegistrar reg("Tavrin::HiRes", [] { library_loaded = false; });

const std::vector<Route> table = {
    {"time", "Tavrin::TimeHiRes", "time", "time"},    {"stat", "Tavrin::NanoStat", "stat", "stat"},
    {"fstat", "Tavrin::NanoStat", "fstat", ""},       {"lstat", "Tavrin::NanoStat", "lstat", "lstat"},
    {"utime", "Tavrin::NanoUtime", "utime", "utime"}, {"sleep", "Tavrin::TimeHiRes", "sleep", "sleep"},
};

bool via_library(const std::string& name) {
  return library_loaded && !route(name).library_function.empty();
}

double library_time() {
  timeval tv{};
  ::gettimeofday(&tv, nullptr);
  return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6;
}
}  // namespace

void import(const std::string& preload) {
  if (preload == "hr") {
    library_loaded = true;
  } else if (preload != "self") {
    throw_exception<Exceptions::InvalidParameter>("Unknown preload option: [_1]", {preload});
  }
}

const std::vector<Route>& routing_table() {
  return table;
}

const Route& route(const std::string& name) {
  for (const auto& r : table)
    if (r.name == name) return r;
  throw_exception<Exceptions::InvalidParameter>("No high-resolution function named: [_1]", {name});
}

std::string provider(const std::string& name) {
  return via_library(name) ? "library" : "system";
}

double time() {
  return via_library("time") ? library_time() : TimeHiRes::time();
}

// The C library's stat already carries nanoseconds, so the library and system routes agree.
std::optional<NanoStat::Stat> stat(const std::string& path) {
  return NanoStat::stat(path);
}
std::optional<NanoStat::Stat> fstat(int fd) {
  return NanoStat::fstat(fd);
}

}  // namespace Tavrin::HiRes
