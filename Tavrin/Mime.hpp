// Tavrin::Mime: the older face of the MIME interface. It keeps the function names and argument
// orders of the earlier page and API-2 interfaces and forwards almost everything to the API
// module Mime (Tavrin/API/Mime.hpp) through Tavrin::API::wrap_deprecated; the four map
// forwarders hand out the maps of Tavrin::API::Mime as flat lists of pairs (the file manager
// classifies files by the first two); a few page functions read the account's .htaccess file
// themselves and print their answer to the selected output.
//
// Its API-2 functions (listmime, listhandlers, redirecturlname, redirectname, listredirects,
// list_hotlinks) are registered with Tavrin::Api2::Registry under "Mime".
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Tavrin/Logger.hpp"
#include "Tavrin/Value.hpp"

namespace Tavrin::Mime {

// (key, value) pairs of a map, in the map's order.
using Pairs = std::vector<std::pair<std::string, std::string>>;

// The old interface's "no", which, given as the option system or user, selects the other kind.
inline constexpr std::string_view NO_WORD = "no";
// The separators of add_redirect's (HTML) and del_redirect's (text) message lists.
inline constexpr std::string_view ADD_REDIRECT_SEPARATOR = "<br />";
inline constexpr std::string_view DEL_REDIRECT_SEPARATOR = "<br />\n";
// The fields of those records.
inline constexpr std::string_view MESSAGES_FIELD = "statusmsg";
inline constexpr std::string_view ERRORS_FIELD = "error";
// The fields of an _listredirects record.
inline constexpr std::string_view DEST_FIELD = "dest";
inline constexpr std::string_view KIND_FIELD = "kind";
// The modification class of the page functions that change data.
inline constexpr std::string_view MODIFY_CLASS = "none";

// The API-2 table: function name → {needs_role, needs_feature, allow_demo}.
const std::map<std::string, Map, std::less<>>& API();
// A copy of the function's entry, or nothing for an unlisted name.
std::optional<Map> api2(std::string_view function);
// The page functions that change data: add_redirect and del_redirect, each {needs_role,
// legacy_function = 2, modify, function}.
const Map& api1();
// The module's logger.
LoggerPtr logger();

// --- forwarders to the API ---------------------------------------------------------------------
// The options: system = "no" lists the account's entries, user = "no" the system's.
List api2_listmime(const Map& options);
List api2_listhandlers(const Map& options);
List api2_listredirects(const Map& options);
List api2_redirecturlname(const Map& options);
List api2_redirectname(const Map& options);
List api2_list_hotlinks();
// These print the call's errors and messages (the bridge's default).
void add_mime(std::string_view type, std::string_view extensions);
void del_mime(std::string_view type);
void add_handler(std::string_view extensions, std::string_view handler);
void del_handler(std::string_view extensions);
int add_hotlink(std::string_view urls, std::string_view extensions, std::string_view redirect_url,
                std::string_view allow_null);
void del_hotlink();
// {status, statusmsg, error}: the messages and errors HTML-escaped and joined by "<br />".
Map add_redirect(std::string_view source, std::string_view type, std::string_view url,
                 std::string_view domain, std::string_view wildcard, std::string_view www);
// {status, statusmsg, error}: joined by "<br />" and a line feed, not escaped.
Map del_redirect(std::string_view source, std::string_view domain, std::string_view docroot);

// --- forwarders to the maps --------------------------------------------------------------------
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

// --- page functions ----------------------------------------------------------------------------
// Source → "target[*] type" of the redirects that apply to every domain.
std::map<std::string, std::string> listredirects();
// Source → {dest, kind} of the Redirect and RedirectMatch lines of the account's .htaccess file.
std::map<std::string, Map> _listredirects();
// Prints the allowed referrer URLs, one a line (the account's own domains when none is set).
std::string gethotlinkurls();
// Prints "checked" when requests without a referrer pass.
std::string linkallownull();
// "enabled" or "disabled".
std::string hotlinkingenabled();
// Prints the protected extensions (the default list when none are set).
void gethotlinkext();
// Prints where hotlinked requests are redirected.
std::string gethotlinkrurl();

}  // namespace Tavrin::Mime
