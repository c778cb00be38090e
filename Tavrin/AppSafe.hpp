// Tavrin::AppSafe: which API functions may run in a restricted application. Only the webmail
// application has a table (application -> module -> API version -> function -> 1); in any
// other application nothing is listed.
//
// The webmail rows come with the product's API catalogue; this build ships the table empty,
// so in webmail every API function is refused until rows are added with makewebmailsafe.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace Tavrin::AppSafe {

using FunctionMap = std::map<std::string, int, std::less<>>;
using VersionMap = std::map<std::string, FunctionMap, std::less<>>;
using ModuleMap = std::map<std::string, VersionMap, std::less<>>;
using Table = std::map<std::string, ModuleMap, std::less<>>;

inline constexpr std::string_view WEBMAIL = "webmail";

// 1 when the current application's table lists the function under that module and version.
int checksafefunc(std::string_view module, std::string_view function, std::string_view version);
// Adds an entry to the webmail table (building it first when needed); returns 1.
int makewebmailsafe(std::string_view module, std::string_view version, std::string_view function);
// Builds the webmail table afresh.
void load_webmail_appsafe();
// The whole table as it stands (built on first use).
const Table& table();

}  // namespace Tavrin::AppSafe
