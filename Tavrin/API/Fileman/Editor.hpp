// The editor's part of Tavrin::API::Fileman: a file of the account loaded in one character set
// and shown in another, the edited text converted back and written under the file's lock, and a
// text converted between two sets.
//
// Character-set names are lower-cased; an empty name is DEFAULT_CHARSET. A from_charset of
// DETECT_CHARSET (any case) is guessed from the file; a to_charset of LOCALE_CHARSET (or empty,
// when loading) is the locale handle's set.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "Tavrin/Expected.hpp"
#include "Tavrin/Value.hpp"

namespace Tavrin {
class Args;
class Result;
}  // namespace Tavrin

namespace Tavrin::API::Fileman {

inline constexpr std::string_view DEFAULT_CHARSET = "utf-8";
inline constexpr std::string_view DETECT_CHARSET = "_detect_";
inline constexpr std::string_view LOCALE_CHARSET = "_locale_";
// A save with this filetype of a ".html" file stores it under TEMPLATE_ENDING and leaves a link.
inline constexpr std::string_view TEMPLATE_FILETYPE = "template";
inline constexpr std::string_view TEMPLATE_ENDING = ".html.tmpl";
// The largest file the editor loads.
inline constexpr std::size_t MAX_SAFE_BUFFER_SIZE = 1048576;

// args: dir, file, from_charset, to_charset, update_html_document_encoding (default 1, a boolean).
// data: from_charset, to_charset, dir, filename, path, content.
Value get_file_content(Args& args, Result& result);
// args: dir, file, content, to_charset (stored), from_charset (sent), fallback, filetype, html.
// data: path, from_charset, to_charset (the set actually written).
Value save_file_content(Args& args, Result& result);
// args: content, from_charset, to_charset, discard_illegal, transliterate. data: charset, content.
Value transcode(Args& args, Result& result);

// The whole file (refused above MAX_SAFE_BUFFER_SIZE), or the error text.
Expected<std::string> _load_content(std::optional<std::string> path);
// The text converted to to_charset (nothing for an empty text), or the error text.
Expected<std::optional<std::string>> _load_content_with_encoding(std::optional<std::string> path,
                                                                 std::string from_charset,
                                                                 std::string to_charset);
// Replaces the file atomically under its lock; the error text on failure.
Expected<void> _save_content(std::optional<std::string> path, mode_t perms, std::string_view content);
// The same after converting the content; the character set written.
Expected<std::string> _save_content_with_encoding(std::optional<std::string> path, mode_t perms,
                                                  std::string_view content, const std::string& from_charset,
                                                  const std::string& to_charset, bool fallback);
// The converted text, or the error text. Input illegal in the source set comes back
// unconverted, as a success. An unknown set raises from the converter's creation.
Expected<std::string> _transcode(std::optional<std::string> content, std::string from_charset,
                                 std::string to_charset, bool transliterate = false,
                                 bool discard_illegal = false);

}  // namespace Tavrin::API::Fileman
