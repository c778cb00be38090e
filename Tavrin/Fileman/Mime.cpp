/*
 * Works out the MIME type and icon name that a file listing shows for an entry, from its resolved
 * path, its extension and, for scripts, its content. The extension map is built from the system's
 * and the user's definitions, while the special folders and the theme's icon names are loaded
 * separately; both live in one process-wide state and are filled on first use. Classification
 * turns folders into fixed or special values and hands the rest to the extension rules, which fall
 * back to a generic icon when the theme has no exact one. Cache keeps the results that do not
 * depend on the single entry.
 */
#include "Tavrin/Fileman/Mime.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "Tavrin/Autodie.hpp"
#include "Tavrin/DirReader.hpp"
#include "Tavrin/Finally.hpp"
#include "Tavrin/Handle.hpp"
#include "Tavrin/Mime.hpp"
#include "Tavrin/Paths.hpp"
#include "Tavrin/ProcessState.hpp"
#include "Tavrin/Regex.hpp"
#include "Tavrin/SafeDir/Home.hpp"
#include "Tavrin/Tavrin.hpp"

namespace Tavrin::Fileman::Mime {

namespace {

MimeMap system_definitions() {
  auto pairs = Tavrin::Mime::system_mime();
  return MimeMap(pairs.begin(), pairs.end());
}

MimeMap user_definitions() {
  // The message for an .htaccess file that cannot be opened is in the log already; printed, it
  // would reach the client ahead of the answer's header.
  Handle discard = Handle::memory(std::make_shared<std::string>());
  Handle* previous = Autodie::select_output(&discard);
  // Declared after discard, so it is destroyed first: the output is switched back before the
  // memory handle goes away, also when user_mime raises.
  Finally restore([previous] { Autodie::select_output(previous); });
  auto pairs = Tavrin::Mime::user_mime();
  return MimeMap(pairs.begin(), pairs.end());
}

}  // namespace

Settings settings{.system_mime = system_definitions, .user_mime = user_definitions};

namespace {

// The account context's answer: the theme of the account record (RS).
std::optional<std::function<std::string()>> theme_before_context;
AccountContextHookRegistrar context_hook({
    .install =
        [] {
          // Saved only once, so a second install does not store the hook's own function as the
          // previous one. The optional tells nothing saved apart from a saved empty function.
          if (!theme_before_context) theme_before_context = settings.theme;
          settings.theme = [] {
            // Looked up at each call, so the theme follows the current account data; without a
            // record the theme is empty text.
            const Value* rs = ::Tavrin::TNDATA ? ::Tavrin::TNDATA->find("RS") : nullptr;
            return to_text(rs ? *rs : Value());
          };
        },
    .restore =
        [] {
          if (!theme_before_context) return;
          settings.theme = *theme_before_context;
          theme_before_context.reset();
        },
});

}  // namespace

namespace {

constexpr std::string_view kScriptExtension = "cgi";
constexpr std::string_view kScriptType = "text/cgi";
constexpr std::string_view kArchiveKind = "package";
constexpr std::string_view kDefaultKind = "text";
constexpr std::string_view kGenericType = "/x-generic";
constexpr std::string_view kGenericIcon = "-x-generic";
const std::set<std::string> kPackageExtensions = {"gz", "tgz", "tar", "rar", "bz2", "zip"};

// The extension map and the icon data have separate loaded flags, because they are loaded and
// forced independently.
struct State {
  ExtensionMap map;
  bool map_loaded = false;
  std::map<std::string, std::string> special_files;  // absolute folder -> icon name
  // Icon file names of the theme without their .png ending.
  std::set<std::string> images;
  bool loaded = false;
};
State& state() {
  static State s;
  return s;
}
ProcessStateRegistrar registrar("Tavrin::Fileman::Mime", [] { state() = State(); });

// Splits each type's whitespace-separated list and drops one leading dot: text/html with the list
// "html .htm" maps both html and htm to text/html. An extension already in the map is overwritten.
void add_definitions(ExtensionMap& map, const MimeMap& definitions) {
  for (const auto& [type, list] : definitions) {
    std::size_t i = 0;
    while (i < list.size()) {
      while (i < list.size() && isspace(static_cast<unsigned char>(list[i]))) ++i;
      std::size_t j = i;
      while (j < list.size() && !isspace(static_cast<unsigned char>(list[j]))) ++j;
      if (j > i) {
        std::string ext = list.substr(i, j - i);
        if (ext.front() == '.') ext.erase(0, 1);
        if (!ext.empty()) map[ext] = type;
      }
      i = j;
    }
  }
}

// Icons are files, whose names cannot hold a slash, so text/html is looked up as text-html.
std::string icon_form(std::string name) {
  for (char& c : name)
    if (c == '/') c = '-';
  return name;
}

// A path that cannot be resolved, such as a dangling link, is returned unchanged and is then
// classified by its own name.
std::string real_path(const std::string& path) {
  char buf[PATH_MAX];
  return ::realpath(path.c_str(), buf) ? std::string(buf) : path;
}

bool is_folder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// Judges the first 512 bytes at most, read from the descriptor's current position, which moves on.
// An empty file is text; a read error or a NUL byte means it is not.
bool _looks_like_text(int fd) {
  char buf[512];
  ssize_t n;
  do n = ::read(fd, buf, sizeof buf);
  while (n < 0 && errno == EINTR);
  if (n < 0) return false;
  if (n == 0) return true;
  ssize_t odd = 0;
  for (ssize_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(buf[i]);
    if (c == 0) return false;
    // Bytes from 128 up count as plain, so UTF-8 and other non-ASCII text passes.
    bool plain = (c >= 32 && c < 127) || c == '\n' || c == '\r' || c == '\t' || c == '\b' || c == '\f' ||
                 c == 27 || c >= 128;
    if (!plain) ++odd;
  }
  // Up to three odd bytes in ten are allowed, in whole numbers: of 512 bytes, 153 odd ones give
  // 1530 <= 1536 and pass, 154 do not.
  return odd * 10 <= n * 3;
}

bool _looks_like_text(const std::string& path) {
  // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  bool text = _looks_like_text(fd);
  ::close(fd);
  return text;
}

std::string icon_folder(std::string_view theme) {
  return Paths::rooted("/usr/local/tavrin/base/frontend/" + std::string(theme) + "/mimeicons");
}

const ExtensionMap& get_mime_type_map(bool force) {
  auto& s = state();
  if (!s.map_loaded || force) {
    ExtensionMap map;
    // Later definitions win for an extension, so the account's come last.
    if (settings.system_mime) add_definitions(map, settings.system_mime());
    if (settings.user_mime) add_definitions(map, settings.user_mime());
    // The map is replaced only once it is complete, so a source that raises leaves the old one in
    // place. Callers hold a reference to this map and see its contents change on a forced reload.
    s.map = std::move(map);
    s.map_loaded = true;
  }
  return s.map;
}

std::string _get_current_theme() {
  return settings.theme ? settings.theme() : "basic";
}

int load_mimename_data() {
  auto& s = state();
  s.special_files.clear();
  s.images.clear();
  std::string home = SafeDir::Home::homedir_or_context("");
  if (!home.empty()) {
    s.special_files[home] = "home-folder";
    s.special_files[home + "/mail"] = "mail-folder";
    s.special_files[home + "/etc"] = "etc-folder";
    s.special_files[home + "/public_html"] = "public-folder";
    s.special_files[home + "/public_ftp"] = "public-folder";
  }
  if (DirReader d = DirReader::open(icon_folder(_get_current_theme()))) {
    DirReader::Entry e{};
    while (d.next(e)) {
      std::string name(e.name);
      // The size test leaves out a file named just .png, which would give an empty icon name.
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0)
        s.images.insert(name.substr(0, name.size() - 4));
    }
  }
  // Set even when the icon folder could not be opened; it is then not tried again until a forced
  // load or a state reset, and files get the generic text icon.
  s.loaded = true;
  return 1;
}

MimeType get_mime_type(std::string_view folder_in, std::string_view name, std::string_view type_name,
                       const ExtensionMap& map, bool in_stat_cache, bool force,
                       std::string_view real_folder) {
  std::string folder(folder_in);
  while (!folder.empty() && folder.back() == '/') folder.pop_back();
  std::string path = folder + "/" + std::string(name);
  // A caller that has already resolved the folder spares a realpath per entry. That holds only for
  // a single plain name that is no link; otherwise the whole path is resolved.
  std::string real = !real_folder.empty() && type_name != "link" && !name.empty() &&
                             name.find('/') == std::string_view::npos && name != "." && name != ".."
                         ? std::string(real_folder) + "/" + std::string(name)
                         : real_path(path);
  // A link to a folder counts as a folder. The stat is skipped when resolving changed nothing.
  bool folder_like = type_name == "dir" || (real != path && is_folder(real));
  // Reloads the icons and special folders only; the extension map is the caller's.
  if (force) load_mimename_data();
  // The content test is passed as a function, so the file is opened only when its extension calls
  // for it.
  return classify(real, folder_like, map, [&] {
    struct stat st;
    return (::stat(real.c_str(), &st) == 0 && st.st_size == 0) || _looks_like_text(real);
  });
}

// For a.tar.gz this is gz; without a dot it is the whole path. The result points into real and
// must not outlive it.
std::string_view extension_of(std::string_view real) {
  auto dot = real.rfind('.');
  return dot == std::string_view::npos ? real : real.substr(dot + 1);
}

namespace {
MimeType classify_extension(std::string_view extension, const ExtensionMap& map,
                            const std::function<bool()>& script_is_text);
}  // namespace

MimeType classify(std::string_view real, bool folder_like, const ExtensionMap& map,
                  const std::function<bool()>& script_is_text) {
  auto& s = state();
  if (!s.loaded) load_mimename_data();

  std::string folder_type(kFolderType), folder_icon(kFolderIcon);
  if (folder_like) {
    auto special = s.special_files.find(std::string(real));
    // A special folder gets its own icon only if the theme has it, else it looks like an ordinary
    // folder.
    if (special != s.special_files.end() && s.images.count(special->second))
      return {special->second, special->second, folder_type, folder_icon};
    return {folder_type, folder_icon, folder_type, folder_icon};
  }
  return classify_extension(extension_of(real), map, script_is_text);
}

namespace {

// The values of an entry that is no folder: they depend on its extension alone, and for a
// script on its content.
MimeType classify_extension(std::string_view extension, const ExtensionMap& map,
                            const std::function<bool()>& script_is_text) {
  auto& s = state();
  // Needed here as well, since Cache comes in without passing through classify.
  if (!s.loaded) load_mimename_data();
  std::string ext(extension);
  auto found = map.find(ext);
  std::string type = found == map.end() ? "" : found->second;
  MimeType m;
  // The raw fields stay empty for a script, whether it is text or has the mapped type, and are
  // filled in further down.
  if (ext == kScriptExtension) {
    if (script_is_text())
      m.mimetype = m.mimename = std::string(kScriptType);
    else
      m.mimetype = m.mimename = type;
  } else {
    m.mimetype = m.mimename = m.rawmimetype = m.rawmimename = type;
  }
  if (!m.mimetype.empty()) {
    m.mimename = icon_form(m.mimename);
    m.rawmimename = icon_form(m.rawmimename);
    if (s.images.count(m.mimename)) {
      // A script keeps its type as the raw type too: the client hides entries without one.
      if (m.rawmimetype.empty()) {
        m.rawmimetype = m.mimetype;
        m.rawmimename = m.mimename;
      }
      return m;
    }
  }
  static const Regex archive_type("/(?:tar|zip|gzip|bzip)");
  std::string kind;
  if (kPackageExtensions.count(ext) || archive_type.test(m.mimetype))
    kind = kArchiveKind;
  else
    kind = m.mimetype.substr(0, m.mimetype.find('/'));
  // An unknown extension has an empty kind, which ends up here as text. With no exact icon,
  // image/png becomes image/x-generic if the theme has image-x-generic, while the raw fields keep
  // image/png and image-png.
  if (!s.images.count(kind + std::string(kGenericIcon))) kind = kDefaultKind;
  std::string generic = kind + std::string(kGenericType), generic_icon = kind + std::string(kGenericIcon);
  if (m.rawmimetype.empty()) m.rawmimetype = generic;
  if (m.rawmimename.empty()) m.rawmimename = generic_icon;
  return {generic, generic_icon, m.rawmimetype, m.rawmimename};
}

}  // namespace

const MimeType& Cache::file(std::string_view real, const std::function<bool()>& script_is_text) {
  return file_with_extension(extension_of(real), script_is_text);
}

const MimeType& Cache::file_with_extension(std::string_view ext,
                                           const std::function<bool()>& script_is_text) {
  // A script's values depend on its content.
  if (ext == kScriptExtension) return scratch_ = classify_extension(ext, map_, script_is_text);
  // The empty function passed below is not called, because only the script extension uses it and
  // that has returned already.
  auto it = by_extension_.find(ext);
  if (it == by_extension_.end())
    it = by_extension_.emplace(std::string(ext), classify_extension(ext, map_, {})).first;
  return it->second;
}

const MimeType& Cache::folder(std::string_view real) {
  // Must come before the lookup: with an empty table, a home folder would pass for an ordinary one
  // and its icon would be kept for all of them.
  if (!state().loaded) load_mimename_data();
  // Only the special folders have values of their own.
  if (state().special_files.count(std::string(real))) return scratch_ = classify(real, true, map_, {});
  if (!plain_folder_) plain_folder_ = classify(real, true, map_, {});
  return *plain_folder_;
}

// This and the two functions below do not trigger a load, so they show empty data until something
// else has.
const std::map<std::string, std::string>& _get_special_files() {
  return state().special_files;
}
const std::set<std::string>& _get_mime_images() {
  return state().images;
}
bool _get_loaded() {
  return state().loaded;
}

}  // namespace Tavrin::Fileman::Mime
