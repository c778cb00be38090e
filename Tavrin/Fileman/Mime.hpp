// Tavrin::Fileman::Mime: the MIME type and icon name of each listed entry, from the server's and
// the account's MIME definitions and the icons of the account's theme.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>

namespace Tavrin::Fileman::Mime {

// Extension (without the dot, case-sensitive) to MIME type.
using ExtensionMap = std::map<std::string, std::string>;
// MIME type to its extensions separated by white space, as the MIME maps give them.
using MimeMap = std::map<std::string, std::string>;

struct Settings {
  // The server's and the account's MIME definitions; by default Tavrin::Mime::system_mime and
  // Tavrin::Mime::user_mime.
  std::function<MimeMap()> system_mime;
  std::function<MimeMap()> user_mime;
  // The account's theme (the account record's RS); the account context installs it.
  std::function<std::string()> theme;
};
extern Settings settings;

inline constexpr std::string_view kFolderType = "httpd/unix-directory";
inline constexpr std::string_view kFolderIcon = "httpd-unix-directory";

struct MimeType {
  std::string mimetype, mimename, rawmimetype, rawmimename;
};

// The extension map, built on first use or when forced: the server's definitions, then the
// account's (which replace the server's for the same type).
const ExtensionMap& get_mime_type_map(bool force = false);
// Reads the special folders and the theme's icon names; 1.
int load_mimename_data();
// The four values for the entry `name` in `folder` of type `type_name`. in_stat_cache: the
// entry's status was just read (a script's text test may reuse it). real_folder: the folder's
// real path when the caller has it (a listing works it out once); an entry that is not a link
// then resolves to real_folder/name without a lookup of its own.
MimeType get_mime_type(std::string_view folder, std::string_view name, std::string_view type_name,
                       const ExtensionMap& map, bool in_stat_cache = false, bool force = false,
                       std::string_view real_folder = {});

const std::map<std::string, std::string>& _get_special_files();
const std::set<std::string>& _get_mime_images();
bool _get_loaded();
std::string _get_current_theme();
// The theme's icon folder.
std::string icon_folder(std::string_view theme);

}  // namespace Tavrin::Fileman::Mime
