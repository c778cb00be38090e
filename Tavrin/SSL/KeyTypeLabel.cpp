/*
 * Turns a key-type identifier into its display label by splitting it at the hyphens, upper-casing
 * the algorithm and formatting the detail to suit. RSA details go through the locale, ECDSA
 * details through a fixed table.
 */
#include "Tavrin/SSL/KeyTypeLabel.hpp"

#include <cctype>
#include <vector>

#include "Tavrin/Exception.hpp"
#include "Tavrin/Imports.hpp"

namespace Tavrin::SSL::KeyTypeLabel {

namespace {

constexpr std::string_view kSeparator = ", ";

// At most `limit` parts; the last keeps the remaining hyphens.
std::vector<std::string> split_hyphens(std::string_view text, std::size_t limit) {
  std::vector<std::string> parts;
  // Stops one short of the limit to leave room for the rest: “rsa-2048-x-y” with limit 3 gives
  // “rsa”, “2048” and “x-y”.
  while (parts.size() + 1 < limit) {
    const auto at = text.find('-');
    if (at == std::string_view::npos) break;
    parts.emplace_back(text.substr(0, at));
    text.remove_prefix(at + 1);
  }
  parts.emplace_back(text);
  return parts;
}

std::string display_form(std::string_view algorithm) {
  std::string out(algorithm);
  // toupper is undefined for most negative values, which a plain char may hold, hence the cast.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

const std::map<std::string, std::string>& _ECDSA_DETAIL() {
  static const std::map<std::string, std::string> labels = {
      {"prime256v1", "P-256 (prime256v1)"},
      {"secp384r1", "P-384 (secp384r1)"},
  };
  return labels;
}

std::string _invalid_type_msg(std::string_view identifier) {
  return "Invalid key-type ID “" + std::string(identifier) + "”.";
}

std::string to_label(std::string_view identifier) {
  const auto parts = split_hyphens(identifier, 3);
  // “rsa” has one part and “rsa-” an empty second one; both are refused before parts[1] is used.
  if (parts.size() < 2 || parts[1].empty())
    throw_raw<Exceptions::InvalidParameter>(_invalid_type_msg(identifier));
  const std::string algorithm = display_form(parts[0]);
  const std::string& detail = parts[1];
  std::string shown;
  if (algorithm == "RSA") {
    shown = Imports::locale()->maketext("[_1]-bit", {Value(detail)});
  } else if (algorithm == "ECDSA") {
    const auto& curves = _ECDSA_DETAIL();
    // The algorithm matches in either case, but the curve name must match the table exactly.
    const auto it = curves.find(detail);
    if (it == curves.end()) throw_raw<Exceptions::InvalidParameter>(_invalid_type_msg(identifier));
    shown = it->second;
  } else {
    throw_raw<Exceptions::InvalidParameter>("Unknown type (" + std::string(identifier) + ")");
  }
  return algorithm + std::string(kSeparator) + shown;
}

}  // namespace Tavrin::SSL::KeyTypeLabel
