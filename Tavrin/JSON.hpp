// Tavrin::JSON: the one front end for JSON text (API replies, caches, serialized data).
//
// Encoding is compact by default, with variants for canonical key order and a pretty layout;
// a bare scalar is accepted at the top level both ways; an object is written as its JSON form.
// Strings are bytes both ways: a name that is not UTF-8 goes through Dump and Load unchanged.
// Decoding first rewrites \uXXXX escapes into UTF-8 bytes (Tavrin/JSON/Unicode.hpp); integers
// that do not fit in 64 bits stay text; a repeated key keeps its first place and its last value.
// Nesting beyond settings.max_depth fails both ways.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "Tavrin/Handle.hpp"
#include "Tavrin/Value.hpp"

namespace Tavrin::JSON {

// Limits of the file loaders, and the values of their flags.
inline constexpr std::size_t MAX_LOAD_LENGTH = 65535;
inline constexpr std::size_t MAX_LOAD_LENGTH_UNLIMITED = 0;
inline constexpr int DECODE_UTF8 = 1;
inline constexpr int NO_DECODE_UTF8 = 0;
inline constexpr int LOAD_STRICT = 0;
inline constexpr int LOAD_RELAXED = 1;

struct Settings {
  // Deepest nesting of lists and maps that encoding and decoding accept.
  std::size_t max_depth = 512;
  // Where warnings go (a failed close after loading a file); the error log by default.
  std::function<void(std::string_view)> warn;
};
extern Settings settings;

// --- encoding ------------------------------------------------------------------------------------
// Compact text, keys in the map's own order.
std::string Dump(const Value& value);
// Compact text, keys sorted bytewise.
std::string canonical_dump(const Value& value);
// Indented by 3 spaces, " : " between key and value, a line end after the text.
std::string pretty_dump(const Value& value);
std::string pretty_canonical_dump(const Value& value);
// As Dump, with every "/" written as "\/" (safe inside an HTML script element).
std::string SafeDump(const Value& value);

// --- decoding ------------------------------------------------------------------------------------
// The value of a JSON text; "null" gives undefined. `path` only labels errors (empty: none).
// The std::string& forms rewrite the caller's text in place (the escape rewrite); the others
// work on a copy when there is anything to rewrite.
// Raises JSONParseError for text that does not decode, and a Generic error text for a broken
// surrogate escape.
Value Load(std::string& text, std::string_view path = {});
Value Load(std::string_view text, std::string_view path = {});
// Also accepts a trailing comma in a list or map, and '#' comments outside strings up to the
// line end ("//" and "/* */" are not comments).
Value LoadRelaxed(std::string& text, std::string_view path = {});
Value LoadRelaxed(std::string_view text, std::string_view path = {});
// Strings are bytes here in every form, so these are Load and LoadRelaxed under the names that
// callers of already-checked UTF-8 use.
Value LoadNoSetUTF8(std::string& text, std::string_view path = {});
Value LoadNoSetUTF8(std::string_view text, std::string_view path = {});
Value LoadNoSetUTF8Relaxed(std::string& text, std::string_view path = {});
Value LoadNoSetUTF8Relaxed(std::string_view text, std::string_view path = {});

// --- files ---------------------------------------------------------------------------------------
// In every file function the file is an open handle or a path. `path` labels errors (by default
// the file's own path). With decode DECODE_UTF8 the data must be valid UTF-8
// (Tavrin::UTF8::Strict::decode raises otherwise).
// A path is read whole whatever the limit; an empty file raises a Generic error text, a file that
// does not open raises IO::FileOpenError; a failed close only
// warns. From a handle, at most `max_length` bytes are read when it is above 0, so an oversize
// document is cut and fails to decode.
Value LoadFile(Handle& fh, std::string_view path = {}, int decode = NO_DECODE_UTF8);
Value LoadFile(std::string_view file, std::string_view path = {}, int decode = NO_DECODE_UTF8);
Value LoadFileRelaxed(Handle& fh, std::string_view path = {}, int decode = NO_DECODE_UTF8);
Value LoadFileRelaxed(std::string_view file, std::string_view path = {}, int decode = NO_DECODE_UTF8);
// UTF-8 checked; max_length 0 means no limit.
Value LoadFileNoSetUTF8(Handle& fh, std::size_t max_length = 0, std::string_view path = {});
Value LoadFileNoSetUTF8(std::string_view file, std::size_t max_length = 0, std::string_view path = {});
// As LoadFile, with MAX_LOAD_LENGTH as the limit of a handle.
Value SafeLoadFile(Handle& fh, std::string_view path = {}, int decode = NO_DECODE_UTF8);
Value SafeLoadFile(std::string_view file, std::string_view path = {}, int decode = NO_DECODE_UTF8);
// The common loader: maximum (0: none), decode flag, label, relaxed.
Value _LoadFile(Handle& fh, std::size_t max_length, int decode, std::string_view path, bool relaxed);
Value _LoadFile(std::string_view file, std::size_t max_length, int decode, std::string_view path,
                bool relaxed);

// Writes Dump(value) to the handle, or to the file (created or truncated). False when the file
// does not open, the text is empty, or a write or the close fails.
bool DumpFile(Handle& fh, const Value& value);
bool DumpFile(std::string_view file, const Value& value);

// --- tests ---------------------------------------------------------------------------------------
// Whether the text's first character after white space is "[", "{", a double quote or a digit.
bool looks_like_json(std::string_view text);
// The same test on the next bytes of a handle, which is moved back to where it was (a read or
// seek failure raises a Generic error text).
bool looks_like_json(Handle& fh);

// The JSON booleans.
Value true_();
Value false_();

}  // namespace Tavrin::JSON
