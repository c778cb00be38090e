// Parsers of request text: the legacy query-string parser, the cookie parser and the escapes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Tavrin/Cookies.hpp"
#include "Tavrin/Encoder/Tiny.hpp"
#include "Tavrin/Encoder/URI.hpp"
#include "Tavrin/HTTP/QueryString/Legacy.hpp"

// Puts one fuzz input through each text parser and aborts when encoding then decoding fails to
// give the input back; the results dropped on the way are wanted only for crashes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  Tavrin::MapPtr params = Tavrin::HTTP::QueryString::Legacy::legacy_parse_query_string_sr(input);
  // Empty input or bare "&&" may give no parameters, but "&a" holds another byte and must give at
  // least one.
  if (input.find_first_not_of('&') != std::string_view::npos && params->empty()) std::abort();
  Tavrin::Cookies::get_cookie_hashref_from_string(input);
  namespace URI = Tavrin::Encoder::URI;
  namespace Tiny = Tavrin::Encoder::Tiny;
  if (URI::uri_decode_str(URI::uri_encode_str(input)) != input) std::abort();
  if (URI::uri_decode_str_noform(URI::uri_encode_str(input)) != input) std::abort();
  URI::uri_encode_dirstr(input);
  if (Tiny::safe_html_decode_str(Tiny::safe_html_encode_str(input)) != input) std::abort();
  // The HTML decoder must undo the XML escapes too.
  if (Tiny::safe_html_decode_str(Tiny::safe_xml_encode_str(input)) != input) std::abort();
  return 0;
}
