// Tavrin::SSL::DefaultKey::Constants: the TLS private-key types the product offers when it
// creates an account's keys by default, with their labels and localized descriptions.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace Tavrin::SSL::DefaultKey::Constants {

// The offered identifiers, in the order they are shown.
const std::vector<std::string>& OPTIONS();

// Identifier, label, identifier, label... for the offered types in the order of OPTIONS. Leaves
// errno unchanged.
std::vector<std::string> OPTIONS_AND_LABELS();

// Each offered identifier with its description in the current locale.
std::map<std::string, std::string> KEY_DESCRIPTIONS();

}  // namespace Tavrin::SSL::DefaultKey::Constants
