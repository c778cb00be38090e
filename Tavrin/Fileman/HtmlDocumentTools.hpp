// Tavrin::Fileman::HtmlDocumentTools: reads and rewrites the character-set declaration of an
// HTML document, so a page declares the set it is stored in.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace Tavrin::Fileman::HtmlDocumentTools {

inline constexpr std::string_view kDefaultCharset = "utf-8";

// The content with every charset declaration removed and one for the charset put right after
// the head tag (none when there is no lower-case head tag). Empty content is returned as it is.
std::string update_html_document_encoding(std::string_view content,
                                          std::string_view charset = kDefaultCharset);

// The declared character set, or nothing.
std::optional<std::string> get_html_document_encoding(std::string_view content);

}  // namespace Tavrin::Fileman::HtmlDocumentTools
