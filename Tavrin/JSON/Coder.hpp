// Tavrin::JSON::Coder: the encoder and decoder under the JSON front end (Tavrin/JSON.hpp).
//
// The encoder is ours: compact or pretty output (3-space indent, a space on both sides of each
// colon, a final line end), keys in insertion or canonical byte order, numbers in their text
// form (3.0 is written 3, other doubles as %.15g), strings as bytes (nothing above 0x7F is
// escaped, so non-UTF-8 names pass through). The decoder runs RapidJSON's SAX reader iteratively
// with our own depth count; numbers arrive as text, strings as bytes (no encoding check).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Tavrin/Value.hpp"

namespace Tavrin::JSON::Coder {

struct Options {
  bool canonical = false;  // map keys sorted bytewise
  bool pretty = false;     // indented layout
  bool relaxed = false;    // decoding: trailing commas and '#' comments
};

// Nesting deeper than this fails both ways (Tavrin::JSON::settings.max_depth is what callers set).
inline constexpr std::size_t DEFAULT_MAX_DEPTH = 512;

// The JSON text of a value. Raises a Generic exception for nesting beyond max_depth (this also
// stops a list or map that contains itself) and for an object without a JSON form.
std::string encode(const Value& value, const Options& options, std::size_t max_depth);
// Appends the JSON text of a value to out (the same rules as encode).
void encode_into(std::string& out, const Value& value, const Options& options, std::size_t max_depth);

// An object that writes its JSON form itself, with the rules above (compact layout); the encoder
// lets it append to the output where neither the canonical order nor the pretty layout is asked,
// and takes its to_json_value() otherwise. Both must give the same text.
class Appender {
 public:
  virtual ~Appender() = default;
  virtual void append_json(std::string& out) const = 0;
};

// The JSON text of a string (bytes as they are, the encoder's escapes) and of an integer.
void append_string(std::string& out, std::string_view s);
void append_int(std::string& out, std::int64_t i);

// The value of a JSON text (null gives undefined). A decoder error raises JSONParseError with the
// fields "error" (the decoder's message, its offset and a short excerpt of the text there),
// "path" (the path given, or undefined) and "text" (the whole text).
Value decode(std::string_view text, const Options& options, std::size_t max_depth,
             std::string_view path = {});

// Replaces '#' comments outside strings (to the end of their line) by spaces, so that offsets in
// error messages still point into the caller's text. Returns whether anything changed.
bool blank_hash_comments(std::string& text);

}  // namespace Tavrin::JSON::Coder
