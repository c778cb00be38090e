// The reply of the API mode: the public record of a result as JSON, or as the legacy XML
// layout (no attributes: every map key becomes an element, a list repeats its element).
#include <pugixml.hpp>
#include <sstream>

#include "Tavrin/API.hpp"
#include "Tavrin/JSON.hpp"

namespace Tavrin::API {

namespace {

constexpr std::string_view XML_LEAD = "<?xml version=\"1.0\" ?>\n";
constexpr const char* ROOT_NAME = "result";
constexpr const char* ANONYMOUS = "anon";

bool name_start(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80;
}
bool name_char(unsigned char c) {
  return name_start(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// A key as an element name: characters outside the name set become "_", and a name that
// cannot start an element, or would be reserved ("xml..."), is prefixed with "_".
std::string element_name(std::string_view key) {
  std::string out;
  for (unsigned char c : key) out += name_char(c) ? static_cast<char>(c) : '_';
  if (out.empty() || !name_start(static_cast<unsigned char>(out[0])) ||
      (out.size() >= 3 && (out[0] | 0x20) == 'x' && (out[1] | 0x20) == 'm' && (out[2] | 0x20) == 'l'))
    out.insert(out.begin(), '_');
  return out;
}

// Text that XML 1.0 can carry: control characters other than tab, line feed and carriage
// return cannot appear even escaped, so they are left out.
std::string xml_text(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s)
    if (c >= 0x20 || c == '\t' || c == '\n' || c == '\r') out += static_cast<char>(c);
  return out;
}

void emit(pugi::xml_node parent, const std::string& name, const Value& value, int depth);

void emit_children(pugi::xml_node node, const Value& value, int depth) {
  if (value.is_map()) {
    for (const auto& [k, v] : value.as_map()) emit(node, element_name(k), v, depth + 1);
  } else if (value.is_list()) {
    for (const auto& v : value.as_list()) emit(node, ANONYMOUS, v, depth + 1);
  } else if (!value.is_undef()) {
    node.append_child(pugi::node_pcdata).set_value(xml_text(to_text(value)).c_str());
  }
}

void emit(pugi::xml_node parent, const std::string& name, const Value& value, int depth) {
  if (static_cast<std::size_t>(depth) > JSON::settings.max_depth)
    throw_exception<Exceptions::InvalidParameter>("The data is nested too deeply for XML output.");
  if (value.is_object()) return emit(parent, name, value.object()->to_json_value(), depth);
  if (value.is_list()) {
    // A list repeats its element; a list inside a list nests anonymous elements.
    for (const auto& item : value.as_list()) {
      if (item.is_list()) {
        emit_children(parent.append_child(name.c_str()), item, depth + 1);
      } else {
        emit(parent, name, item, depth + 1);
      }
    }
    return;
  }
  emit_children(parent.append_child(name.c_str()), value, depth);
}

std::string rtrim(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '\t' || s.back() == '\r'))
    s.pop_back();
  return s;
}

}  // namespace

std::string _serialize_result(const Result& result, std::string_view output) {
  const Value record(result.for_public());
  if (output == OUTPUT_JSON) return JSON::Dump(record) + "\n";
  pugi::xml_document doc;
  pugi::xml_node root = doc.append_child(ROOT_NAME);
  emit_children(root, record, 0);
  std::ostringstream xml;
  doc.save(xml, "  ", pugi::format_indent | pugi::format_no_declaration, pugi::encoding_utf8);
  return std::string(XML_LEAD) + rtrim(xml.str()) + "\n";
}

}  // namespace Tavrin::API
