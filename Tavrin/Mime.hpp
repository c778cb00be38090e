// Tavrin::Mime: the older face of the MIME interface. These forwarders hand out the maps of
// Tavrin::API::Mime as flat lists of pairs; the file manager classifies files by the first two.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace Tavrin::Mime {

// (key, value) pairs of a map, in the map's order.
using Pairs = std::vector<std::pair<std::string, std::string>>;

// The system MIME map: (type, extension list) pairs.
Pairs system_mime();
// The account's MIME map; empty when there is none. When the account's .htaccess file cannot
// be opened, its message is printed to the selected output first.
Pairs user_mime();
// The system handler map: (extension list, handler) pairs.
Pairs system_handlers();
// The account's handler map; empty when there is none (a missing .htaccess file is created
// empty); a message is printed as for user_mime.
Pairs user_handlers();

}  // namespace Tavrin::Mime
