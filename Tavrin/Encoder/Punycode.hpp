// Tavrin::Encoder::Punycode: internationalized domain names in their ASCII form (Punycode,
// RFC 3492). Each dot-separated label of a domain that holds non-ASCII characters becomes
// "xn--" and its Punycode; in an address ("user@domain") only the domain is converted.
//
//   punycode_encode_str("bücher.example")   // "xn--bcher-kva.example"
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace Tavrin::Encoder::Punycode {

// The domain (or the address's domain) with its non-ASCII labels encoded; a text that is not
// valid UTF-8 is returned unchanged.
std::string punycode_encode_str(std::string_view text);
// The domain with its "xn--" labels decoded to UTF-8; a label that does not decode stays as it is.
std::string punycode_decode_str(std::string_view text);

// One label: UTF-8 in, Punycode out (without the "xn--" prefix); nothing when it cannot be encoded.
std::optional<std::string> encode_label(std::string_view utf8);
// One label: Punycode in (without the prefix), UTF-8 out; nothing when it is not valid Punycode.
std::optional<std::string> decode_label(std::string_view puny);

}  // namespace Tavrin::Encoder::Punycode
