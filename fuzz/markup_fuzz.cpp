// Texts that reach the markup of locale handles: Punycode labels and domains, and bracket
// phrases run through the output functions in the html context with the input as argument.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Tavrin/Encoder/Punycode.hpp"
#include "Tavrin/Ext/Locale/Maketext/Utils.hpp"
#include "Tavrin/UTF8/Strict.hpp"

namespace {

std::shared_ptr<Tavrin::Ext::Locale::Maketext::Utils> html_handle() {
  using Tavrin::Ext::Locale::Maketext;
  auto base = Maketext::language_class("FuzzL", true);
  base->isa = {Maketext::Utils::UTILS_CLASS};
  if (!base->lexicon) base->lexicon = std::make_shared<Tavrin::Ext::Locale::Lexicon>();
  Maketext::language_class("FuzzL::en", true)->isa = {"FuzzL"};
  auto h = std::dynamic_pointer_cast<Maketext::Utils>(Maketext::new_handle("FuzzL::en"));
  h->use_external_lex_cache = true;
  h->set_context("html");
  return h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace P = Tavrin::Encoder::Punycode;
  const std::string input(reinterpret_cast<const char*>(data), size);
  if (size <= 256) {
    if (auto enc = P::encode_label(input)) {
      if (P::decode_label(*enc) != input) std::abort();
    }
    if (auto dec = P::decode_label(input)) {
      if (!Tavrin::UTF8::Strict::is_valid(*dec)) std::abort();
    }
    P::punycode_decode_str(P::punycode_encode_str(input));
  }
  static auto h = html_handle();
  for (const char* phrase : {"[output,strong,_1]", "[output,url,_1,_1]", "[output,inline,x,title,_1]"}) {
    std::string out = h->maketext(phrase, {Tavrin::Value(input)});
    // In html no argument byte can open markup of its own.
    if (out.find("<script") != std::string::npos) std::abort();
  }
  return 0;
}
