// libFuzzer target: the bracket-notation compiler and the run of what it compiles. Any text
// must either compile (and run with a few arguments) or raise a Tavrin::Exception; nothing else
// may escape, crash or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Tavrin/Exception.hpp"
#include "Tavrin/Ext/Locale/Maketext.hpp"

using namespace Tavrin::Ext::Locale;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static HandlePtr handle = [] {
    auto h = Maketext::new_handle(Maketext::ROOT_CLASS);
    h->whitelist({"quant", "numf", "numerate", "sprintf"});
    return h;
  }();
  std::string text(reinterpret_cast<const char*>(data), size);
  try {
    auto compiled = handle->_compile(text);
    if (!compiled->is_plain())
      compiled->run(*handle, {Tavrin::Value(1234.5), Tavrin::Value("x"), Tavrin::Value()});
  } catch (const Tavrin::Exception&) {
  }
  return 0;
}
