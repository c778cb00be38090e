/*
 * Rewrites or reads the charset declaration of an HTML page by pattern matching, without parsing
 * the document.
 */
#include "Tavrin/Fileman/HtmlDocumentTools.hpp"

#include "Tavrin/Regex.hpp"

namespace Tavrin::Fileman::HtmlDocumentTools {

std::string update_html_document_encoding(std::string_view content, std::string_view charset) {
  if (content.empty()) return std::string(content);
  // One pattern for each order of http-equiv and content-type, then one for a bare charset
  // attribute.
  static const Regex declarations[] = {
      Regex("<meta\\s[^>]*?http-equiv[^>]+content-type[^>]+>", Regex::Caseless),
      Regex("<meta\\s[^>]*?content-type[^>]+http-equiv[^>]+>", Regex::Caseless),
      Regex("<meta\\s[^>c]*?charset[^>]+>", Regex::Caseless),
  };
  std::string out(content);
  for (const auto& re : declarations) out = re.replace(out, std::string_view(""));
  static const Regex head("(<\\s*head[^>]*>)");
  if (auto m = head.search(out)) {
    std::string meta = "<meta charset=\"" + std::string(charset) + "\">";
    // Group 1 ends after the tag's closing bracket, so the new declaration becomes the first thing
    // inside the head.
    out.insert(m->end(1), meta);
  }
  return out;
}

std::optional<std::string> get_html_document_encoding(std::string_view content) {
  static const Regex within("<meta\\s[^>]+charset=([^>'\"]+)[^>]+>", Regex::Caseless);
  static const Regex first("<meta\\s+charset=['\"]([^>'\"]+)", Regex::Caseless);
  // This form needs an unquoted value after the equals sign, as in text/html; charset=utf-8; a
  // quoted charset attribute falls to the second pattern.
  if (auto m = within.search(content)) return std::string(m->group(1));
  if (auto m = first.search(content)) return std::string(m->group(1));
  return std::nullopt;
}

}  // namespace Tavrin::Fileman::HtmlDocumentTools
