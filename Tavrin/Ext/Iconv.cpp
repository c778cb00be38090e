/*
 * Converts text between character sets through an iconv descriptor that the constructor opens and
 * the destructor closes. convert() first feeds the input and then flushes, collecting the output
 * through a fixed buffer.
 */
#include "Tavrin/Ext/Iconv.hpp"

#include <cerrno>

#include "Tavrin/ErrnoGuard.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/LoadModule.hpp"

namespace Tavrin::Ext::Iconv {

namespace {

LoadModule::ModuleRegistrar registrar(std::string(MODULE), LoadModule::ModuleDef{[] {}, {}, false});

[[noreturn]] void fail(std::string text) {
  throw_raw<Exceptions::Generic>(std::move(text));
}

}  // namespace

Converter::Converter(std::string_view from, std::string_view to) {
  ErrnoGuard keep;
  std::string f(from), t(to);
  ignore_ = t.find("//IGNORE") != std::string::npos;
  cd_ = ::iconv_open(t.c_str(), f.c_str());
  // NOLINTNEXTLINE(performance-no-int-to-ptr): iconv_open's failure value
  if (cd_ == reinterpret_cast<iconv_t>(-1)) fail("Unsupported conversion from " + f + " to " + t);
}

Converter::~Converter() {
  ::iconv_close(cd_);
}

// Each call first resets the descriptor to its initial shift state, so a conversion that raised
// halfway does not affect the next one.
std::string Converter::convert(std::string_view text) {
  ErrnoGuard keep;
  ::iconv(cd_, nullptr, nullptr, nullptr, nullptr);
  std::string out;
  char buf[8192];
  char* in = const_cast<char*>(text.data());
  std::size_t left = text.size();
  bool flushing = false;
  while (true) {
    char* o = buf;
    std::size_t room = sizeof buf;
    char* start = in;
    std::size_t r =
        flushing ? ::iconv(cd_, nullptr, nullptr, &o, &room) : ::iconv(cd_, &in, &left, &o, &room);
    // Read before append(), which may allocate and change errno.
    int err = errno;
    out.append(buf, o - buf);
    if (r != static_cast<std::size_t>(-1)) {
      if (flushing) return out;
      // The input is used up; one more call without input writes any closing shift sequence.
      flushing = true;
      continue;
    }
    // The buffer was full; its bytes are already in out, so go on with an empty one.
    if (err == E2BIG) continue;
    if (err == EILSEQ && ignore_) {
      // glibc skips what it can and still reports EILSEQ; step over a byte it stopped at.
      if (left == 0) {
        flushing = true;
        continue;
      }
      // Without progress in input or output the same byte would fail forever.
      if (o == buf && in == start) {
        ++in;
        --left;
      }
      continue;
    }
    std::size_t at = static_cast<std::size_t>(in - text.data());
    if (err == EILSEQ) fail(std::string(ILLEGAL_CHARACTER) + " offset " + std::to_string(at));
    if (err == EINVAL) fail("Incomplete character or shift sequence at end of buffer");
    fail("iconv failed at offset " + std::to_string(at));
  }
}

}  // namespace Tavrin::Ext::Iconv
