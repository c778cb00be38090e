#include "Tavrin/Encoder/Tiny.hpp"

#include <array>

#include "Tavrin/Encoder/Tiny/Rare.hpp"

namespace Tavrin::Encoder::Tiny {
namespace {

constexpr std::string_view kSpecial = "&<>\"'";

std::string replace_special(std::string_view text, std::string_view apostrophe) {
  std::string out;
  out.reserve(text.size() + 16);
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += apostrophe;
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

std::string joined(const List& values) {
  std::string s;
  for (const auto& v : values) s += to_text(v);
  return s;
}

}  // namespace

std::string safe_html_encode_str(std::string_view text) {
  if (text.find_first_of(kSpecial) == std::string_view::npos) return std::string(text);
  return replace_special(text, "&#39;");
}

Value safe_html_encode_str(const List& values) {
  if (values.empty() || values[0].is_undef()) return Value();
  if (values.size() == 1) {
    std::string text = to_text(values[0]);
    if (text.find_first_of(kSpecial) == std::string::npos) return values[0];
    return Value(replace_special(text, "&#39;"));
  }
  return Value(safe_html_encode_str(joined(values)));
}

std::string safe_xml_encode_str(std::string_view text) {
  return replace_special(text, "&apos;");
}

Value safe_xml_encode_str(const List& values) {
  if (values.empty() || values[0].is_undef()) return Value();
  return Value(safe_xml_encode_str(joined(values)));
}

std::string safe_html_decode_str(std::string_view text) {
  static constexpr std::array<std::pair<std::string_view, char>, 6> kEntities{
      {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&#39;", '\''}}};
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    bool matched = false;
    if (text[i] == '&') {
      for (const auto& [entity, c] : kEntities) {
        if (text.substr(i, entity.size()) == entity) {
          out.push_back(c);
          i += entity.size();
          matched = true;
          break;
        }
      }
    }
    if (!matched) out.push_back(text[i++]);
  }
  return out;
}

Value safe_html_decode_str(const List& values) {
  if (values.empty() || values[0].is_undef()) return Value();
  return Value(safe_html_decode_str(joined(values)));
}

std::string angle_bracket_encode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else
      out.push_back(c);
  }
  return out;
}

std::string css_encode_str(std::string_view text) {
  return Rare::css_encode_str(text);
}

}  // namespace Tavrin::Encoder::Tiny
