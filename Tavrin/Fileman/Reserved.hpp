// Tavrin::Fileman::Reserved: the system entries of the home folder that the file manager leaves
// alone.
#pragma once

#include <array>
#include <string_view>

namespace Tavrin::Fileman::Reserved {

// Names relative to the home folder.
inline constexpr std::array<std::string_view, 15> _RESERVED = {
    ".tavrin", ".lastlog", "public_ftp", ".contactemail", "mail", ".trash", "public_html", "backups",
    "etc",     "logs",     ".ssh",       "perl5",         "tmp",  "www",    "ssl"};

// 1 when the path (relative to the home folder, slashes around it ignored) is a reserved name
// or lies inside one, else 0.
int is_reserved(std::string_view path);

}  // namespace Tavrin::Fileman::Reserved
