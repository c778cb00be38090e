// Decoder of outside JSON text: Load and LoadRelaxed must either raise a library exception or
// give a value that encodes and decodes back to the same value.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Tavrin/Exception.hpp"
#include "Tavrin/JSON.hpp"

namespace {

void check_round_trip(const Tavrin::Value& v) {
  std::string text = Tavrin::JSON::Dump(v);
  Tavrin::Value again = Tavrin::JSON::Load(std::string_view(text));
  if (Tavrin::JSON::Dump(again) != text) std::abort();
  std::string pretty = Tavrin::JSON::pretty_canonical_dump(v);
  if (Tavrin::JSON::canonical_dump(Tavrin::JSON::Load(std::string_view(pretty))) !=
      Tavrin::JSON::canonical_dump(v))
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  for (bool relaxed : {false, true}) {
    std::string text = input;
    Tavrin::Value v;
    try {
      v = relaxed ? Tavrin::JSON::LoadRelaxed(text) : Tavrin::JSON::Load(text);
    } catch (const Tavrin::Exception&) {
      continue;
    }
    check_round_trip(v);
  }
  return 0;
}
