#include "Tavrin/Carp.hpp"

#include <cxxabi.h>
#include <execinfo.h>

#include <cstdlib>
#include <cstring>

#include "Tavrin/ErrnoGuard.hpp"

namespace Tavrin::Carp {

Settings settings;

namespace {

// "binary(mangled+0x12) [0xaddr]" becomes "demangled+0x12 (binary)" where possible.
std::string pretty_frame(const char* symbol) {
  std::string s = symbol;
  auto open = s.find('('), plus = s.find('+', open == std::string::npos ? 0 : open);
  if (open == std::string::npos || plus == std::string::npos || plus <= open + 1) return s;
  std::string mangled = s.substr(open + 1, plus - open - 1);
  int status = 0;
  char* demangled = abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status);
  if (status != 0 || !demangled) return s;
  std::string out = demangled;
  std::free(demangled);
  return out + " (" + s.substr(0, open) + ")";
}

}  // namespace

std::string safe_longmess(std::string_view message, const std::vector<std::string>& skip) noexcept {
  ErrnoGuard keep;
  try {
    std::string out(message);
    void* frames[64];
    int n = ::backtrace(frames, 64);
    char** names = ::backtrace_symbols(frames, n);
    if (!names) return out;
    for (int i = 1; i < n; ++i) {
      bool skipped = false;
      for (const auto& pat : skip)
        if (std::strstr(names[i], pat.c_str())) skipped = true;
      if (skipped) continue;
      out += "\n\t";
      out += pretty_frame(names[i]);
    }
    std::free(names);
    out += "\n";
    return out;
  } catch (...) {
    return std::string();
  }
}

}  // namespace Tavrin::Carp
