// Tavrin::SSL::KeyTypeLabel: the label users see for a TLS private-key type identifier, the
// algorithm name, a hyphen and a detail ("rsa-2048", "ecdsa-prime256v1").
//
//   Tavrin::SSL::KeyTypeLabel::to_label("ecdsa-secp384r1");   // "ECDSA, P-384 (secp384r1)"
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace Tavrin::SSL::KeyTypeLabel {

// Curve name to its display label.
const std::map<std::string, std::string>& _ECDSA_DETAIL();

// The label: the algorithm as displayed, ", " and the detail (an RSA size as a localized
// phrase, a curve's label). Raises InvalidParameter for an identifier without a detail, an
// unknown curve or an unknown algorithm. A third hyphen-separated part is ignored.
std::string to_label(std::string_view identifier);

// The message for an identifier that names no known key type.
std::string _invalid_type_msg(std::string_view identifier);

}  // namespace Tavrin::SSL::KeyTypeLabel
