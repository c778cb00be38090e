// Tavrin::Fileman::Mime: the MIME type and icon name of each listed entry, from the server's and
// the account's MIME definitions and the icons of the account's theme.
#pragma once

#include <functional>
#include <map>
#include <optional>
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

// The values for an entry whose real path the caller has resolved: `real` (links resolved),
// whether it counts as a folder, and for a script (the script extension) whether it is empty or
// text. get_mime_type is this after its own resolution.
MimeType classify(std::string_view real, bool folder_like, const ExtensionMap& map,
                  const std::function<bool()>& script_is_text);

// The extension the rules take from a real path: the text after its last ".", or the whole path.
std::string_view extension_of(std::string_view real);

// A listing's memo of classify for entries whose values depend only on their extension (not
// folders, not scripts): one classification per extension and request.
class Cache {
 public:
  explicit Cache(const ExtensionMap& map) : map_(map) {}
  // classify(real, false, map, ...) for a non-script extension; classify itself for scripts.
  const MimeType& file(std::string_view real, const std::function<bool()>& script_is_text);
  // The same for an entry whose extension (extension_of its real path) the caller has.
  const MimeType& file_with_extension(std::string_view extension,
                                      const std::function<bool()>& script_is_text);
  // classify(real, true, map, ...).
  const MimeType& folder(std::string_view real);
  const ExtensionMap& map() const { return map_; }

 private:
  const ExtensionMap& map_;
  std::map<std::string, MimeType, std::less<>> by_extension_;
  std::optional<MimeType> plain_folder_;
  MimeType scratch_;
};

const std::map<std::string, std::string>& _get_special_files();
const std::set<std::string>& _get_mime_images();
bool _get_loaded();
std::string _get_current_theme();
// Perl's -T: the first block of the file (read from the descriptor's position, or from the
// path, which is opened) holds no NUL and few odd bytes; an empty file is text.
bool _looks_like_text(int fd);
bool _looks_like_text(const std::string& path);
// The theme's icon folder.
std::string icon_folder(std::string_view theme);

}  // namespace Tavrin::Fileman::Mime
