#include "Tavrin/API/Fileman.hpp"

#include <dirent.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "Tavrin/API/Fileman/Editor.hpp"
#include "Tavrin/API/Registry.hpp"
#include "Tavrin/Args.hpp"
#include "Tavrin/ElFinder/Encoder.hpp"
#include "Tavrin/Encoder/Tiny.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/Fileman/Mime.hpp"
#include "Tavrin/Fileman/Reserved.hpp"
#include "Tavrin/Fileman/Trash.hpp"
#include "Tavrin/Math/Bytes.hpp"
#include "Tavrin/ProcessState.hpp"
#include "Tavrin/Regex.hpp"
#include "Tavrin/Result.hpp"
#include "Tavrin/SafeDir.hpp"
#include "Tavrin/SafeDir/Home.hpp"
#include "Tavrin/StringFunc/Case.hpp"

namespace Tavrin::API::Fileman {

Settings settings;

namespace {

Registry::Registrar registrar("Fileman", [] {
  Module m;
  m.table = table();
  m.functions["list_files"] = list_files;
  m.functions["get_file_information"] = get_file_information;
  m.functions["autocompletedir"] = autocompletedir;
  m.functions["empty_trash"] = empty_trash;
  m.functions["get_file_content"] = get_file_content;
  m.functions["save_file_content"] = save_file_content;
  m.functions["transcode"] = transcode;
  m.functions["upload_files"] = upload_files;
  return m;
});

// Human sizes are computed once per size and process.
struct State {
  std::map<std::string, std::string> human_sizes;
};
State& state() {
  static State s;
  return s;
}
ProcessStateRegistrar state_registrar("Tavrin::API::Fileman", [] { state() = State(); });

Value zero_as_empty(long long n) { return n == 0 ? Value("") : Value(static_cast<std::int64_t>(n)); }

std::string human_size(const Value& size) {
  std::string key = to_text(size);
  auto& memo = state().human_sizes;
  auto it = memo.find(key);
  if (it != memo.end()) return it->second;
  return memo[key] = Math::Bytes::_toHumanSize(size);
}

std::string real_or_given(const std::string& folder) {
  char buf[PATH_MAX];
  return ::realpath(folder.c_str(), buf) ? std::string(buf) : folder;
}

bool is_folder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::vector<std::string> split_bar(const Value& v) {
  std::vector<std::string> out;
  if (v.is_undef()) return out;
  std::string s = to_text(v);
  std::size_t start = 0;
  while (start <= s.size()) {
    std::size_t bar = s.find('|', start);
    std::string piece = s.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
    if (!piece.empty()) out.push_back(piece);
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return out;
}

bool contains(const std::vector<std::string>& list, std::string_view item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

std::string abshomedir() { return SafeDir::Home::abshomedir_or_context(""); }

// Names of a folder except "." and ".."; none when it cannot be read.
std::vector<std::string> read_names(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    ::closedir(d);
  }
  return names;
}

// The options that filters and sorts force on, and their defaults.
struct ListOptions {
  bool include_mime = false, include_hash = false, include_permissions = false, include_user = false,
       include_group = false;
};
ListOptions forced_options(const Args& args) {
  ListOptions o;
  auto flag = [&](const char* name) { return truthy(args.get(name)); };
  o.include_mime = flag("include_mime") || _has_filter_or_sort_key(args, {"mimetype", "mimename"}) ||
                   !args.get("mime_types").is_undef() || !args.get("raw_mime_types").is_undef();
  o.include_hash = flag("include_hash") || _has_filter_or_sort_key(args, {"hash", "phash"});
  o.include_permissions = flag("include_permissions") || _has_filter_or_sort_key(args, {"read", "write"});
  o.include_user = flag("include_user") || _has_filter_or_sort_key(args, {"user"});
  o.include_group = flag("include_group") || _has_filter_or_sort_key(args, {"group"});
  return o;
}

// Names compared by their lower-cased bytes; equal ones keep their order.
// Case-insensitive order, equal names in their given order; each name is lower-cased once.
void sort_names(std::vector<std::string>& names) {
  std::vector<std::pair<std::string, std::size_t>> keys;
  keys.reserve(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) keys.emplace_back(StringFunc::Case::ToLower(names[i]), i);
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> sorted;
  sorted.reserve(names.size());
  for (const auto& k : keys) sorted.push_back(std::move(names[k.second]));
  names = std::move(sorted);
}

// The real path of an entry's folder: the listing works it out once for its own folder.
std::string absdir_of(const PackageOptions& o, const std::string& folder) {
  return !o.absdir_for.empty() && folder == o.absdir_for ? o.absdir : real_or_given(folder);
}

}  // namespace

const API::Table& table() {
  static const API::Table t = [] {
    API::Table t;
    t._needs_feature = "filemanager";
    t._needs_role = "FileStorage";
    for (const char* f : {"list_files", "get_file_information", "transcode", "autocompletedir"}) {
      API::FunctionEntry e;
      e.allow_demo = true;
      t.entries[f] = e;
    }
    return t;
  }();
  return t;
}

const std::map<unsigned, std::string>& FILE_TYPES() {
  static const std::map<unsigned, std::string> types = {
      {S_IFSOCK, "socket"}, {S_IFREG, "file"}, {S_IFDIR, "dir"},  {S_IFCHR, "char"},
      {S_IFIFO, "fifo"},    {S_IFLNK, "link"}, {S_IFBLK, "block"}};
  return types;
}

const std::vector<std::string>& _RESERVED() {
  static const std::vector<std::string> names(Tavrin::Fileman::Reserved::_RESERVED.begin(),
                                              Tavrin::Fileman::Reserved::_RESERVED.end());
  return names;
}

std::optional<std::string> _get_cookie(std::string_view name) {
  return settings.cookie ? settings.cookie(name) : std::nullopt;
}

int _initialize() { return 1; }

int _initialize_home_directory() {
  std::string abs = abshomedir();
  if (abs.empty()) return 1;
  std::string trash = abs + std::string(kTrashFolder);
  struct stat st;
  if (::lstat(trash.c_str(), &st) == 0) return 1;
  return ::mkdir(trash.c_str(), 0700) == 0 ? 1 : 0;
}

bool _is_safe_file_name(std::string_view name, bool allow_slash) {
  if (name.empty()) return true;
  if (name == "." || name == "..") return false;
  if (name.find('\0') != std::string_view::npos) return false;
  if (!allow_slash && name.find('/') != std::string_view::npos) return false;
  return true;
}

bool _has_filter_or_sort_key(const Args& args, const std::vector<std::string>& fields) {
  static const Regex names("api\\.(filter_column|sort_column)+d*");
  for (const auto& key : args.get_keys_like(names)) {
    std::string value = to_text(args.get(key));
    for (const auto& f : fields)
      if (value.find(f) != std::string::npos) return true;
  }
  return false;
}

std::vector<std::string> _get_files_from_form() {
  std::vector<std::string> names;
  if (!settings.form) return names;
  for (const auto& [key, value] : settings.form())
    if (key.rfind("filepath-", 0) == 0) names.push_back(to_text(value));
  return names;
}

std::pair<std::string, std::string> _extract_directory_and_leaf_resource(std::string_view path_in) {
  std::string path(path_in);
  while (!path.empty() && path.back() == '/') path.pop_back();
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return {"", path};
  return {path.substr(0, slash), path.substr(slash + 1)};
}

std::pair<std::string, std::string> _split_file_path(std::string_view name, std::string_view folder) {
  auto slash = name.rfind('/');
  if (slash == std::string_view::npos) return {std::string(name), std::string(folder)};
  std::string sub = std::string(folder) + "/" + std::string(name.substr(0, slash));
  return {std::string(name.substr(slash + 1)), SafeDir::safedir(std::string_view(sub))};
}

int _does_folder_contain_directories(const std::string& path, bool show_hidden) {
  DIR* d = ::opendir(path.c_str());
  if (!d) return 1;
  int leaf = 1;
  while (dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    if (!show_hidden && n.front() == '.') continue;
    if (is_folder(path + "/" + n)) {
      leaf = 0;
      break;
    }
  }
  ::closedir(d);
  return leaf;
}

Packaged _package_file_information(const PackageOptions& o) {
  auto [leaf, folder] = _split_file_path(o.safe_file, o.safe_dir);
  std::string full = leaf.empty() ? folder : folder + "/" + leaf;
  if (!leaf.empty() && leaf.front() == '.' && !o.show_hidden)
    return {true, std::nullopt, "The entry “" + leaf + "” is hidden."};
  const std::string absdir = absdir_of(o, folder);

  Map r;
  r.reserve(28);
  r.set("fullpath", Value(full));
  r.set("path", Value(folder));
  r.set("file", Value(leaf));
  struct stat st;
  if (::lstat(full.c_str(), &st) != 0) {
    for (const char* k : {"uid", "gid", "size", "mtime", "humansize", "nicemode", "mode", "ctime", "type"})
      r.set(k, Value());
    r.set("absdir", Value(absdir));
    r.set("exists", Value(0));
    if (o.include_permissions) {
      r.set("read", Value());
      r.set("write", Value());
    }
    if (o.include_group) r.set("group", Value());
    if (o.include_user) r.set("user", Value());
    return {false, std::move(r), "The system could not read the entry “" + leaf + "”."};
  }
  auto type_it = FILE_TYPES().find(st.st_mode & S_IFMT);
  std::string type = type_it == FILE_TYPES().end() ? "" : type_it->second;
  if (!o.types.empty() && !contains(o.types, type)) return {true, std::nullopt, ""};

  Tavrin::Fileman::Mime::MimeType mime;
  if (o.include_mime) {
    mime = Tavrin::Fileman::Mime::get_mime_type(folder, leaf, type, Tavrin::Fileman::Mime::get_mime_type_map(), true,
                                                false, absdir);
    if (!o.mime_types.empty() && !contains(o.mime_types, mime.mimetype)) return {true, std::nullopt, ""};
    if (!o.raw_mime_types.empty() && !contains(o.raw_mime_types, mime.rawmimetype)) return {true, std::nullopt, ""};
  }

  Value size = zero_as_empty(st.st_size);
  r.set("uid", zero_as_empty(st.st_uid));
  r.set("gid", zero_as_empty(st.st_gid));
  r.set("size", size);
  r.set("mtime", zero_as_empty(st.st_mtime));
  r.set("humansize", Value(human_size(size)));
  char perms[8];
  std::snprintf(perms, sizeof perms, "%04o", static_cast<unsigned>(st.st_mode & 07777));
  r.set("nicemode", Value(perms));
  r.set("mode", zero_as_empty(st.st_mode));
  r.set("ctime", zero_as_empty(st.st_ctime));
  r.set("type", Value(type));
  r.set("absdir", Value(absdir));
  r.set("exists", Value(1));
  if (o.include_hash) {
    r.set("hash", Value(ElFinder::Encoder::encode_path(full)));
    r.set("phash", Value(o.parent_hash));
  }
  if (o.include_permissions) {
    r.set("read", Value((st.st_mode & 0400) ? 1 : 0));
    r.set("write", Value((st.st_mode & 0200) ? 1 : 0));
  }
  if (o.include_group) {
    struct group* g = ::getgrgid(st.st_gid);
    r.set("group", g ? Value(std::string(g->gr_name)) : Value());
  }
  if (o.include_user) {
    std::optional<std::string> name;
    if (settings.user_name) name = settings.user_name(st.st_uid);
    else if (struct passwd* p = ::getpwuid(st.st_uid)) name = p->pw_name;
    r.set("user", name ? Value(*name) : Value());
  }
  if (o.include_mime) {
    r.set("mimetype", Value(mime.mimetype));
    r.set("mimename", Value(mime.mimename));
    r.set("rawmimetype", Value(mime.rawmimetype));
    r.set("rawmimename", Value(mime.rawmimename));
  }
  if (type == "dir" && o.check_for_leaf_directories)
    r.set("isleaf", Value(_does_folder_contain_directories(full, o.show_hidden)));
  return {false, std::move(r), ""};
}

Value list_files(Args& args, Result& result) {
  _initialize();
  _initialize_home_directory();
  Value dir = args.get("dir");
  if (!dir.is_undef() && to_text(dir) == kEmptyListingMarker) {
    result.data(Value(List{}));
    return Value(1);
  }
  ListOptions opt = forced_options(args);
  Value show_hidden_arg = args.get("show_hidden");
  bool show_hidden = show_hidden_arg.is_undef() ? truthy(Value(_get_cookie("showdotfiles").value_or("0")))
                                                : truthy(show_hidden_arg);
  bool show_parent = truthy(args.get("show_parent"));
  bool leaves = truthy(args.get("check_for_leaf_directories"));
  bool limit_to_list = truthy(args.get("limit_to_list"));
  bool stat_rules = truthy(args.get("stat_rules"));

  std::string folder;
  std::vector<std::string> names;
  bool names_given = false;
  std::string dir_text = truthy(dir) ? to_text(dir) : "";
  if (stat_rules) {
    std::string abs = abshomedir();
    auto slash = abs.rfind('/');
    std::string above = slash == std::string::npos ? "" : abs.substr(0, slash);
    std::string home_name = slash == std::string::npos ? abs : abs.substr(slash + 1);
    if (!above.empty() && dir_text == above) {
      folder = above;
      names = {home_name};
      names_given = true;
    }
  }
  if (folder.empty()) folder = SafeDir::safedir(std::string_view(dir_text));

  auto types = split_bar(args.get("types"));
  auto mime_types = split_bar(args.get("mime_types"));
  auto raw_mime_types = split_bar(args.get("raw_mime_types"));

  if (!is_folder(folder)) {
    result.error("“[_1]” is not a folder.", {Value(folder)});
    return Value(0);
  }
  std::string parent_hash;
  if (opt.include_hash) {
    auto [ok, why] = ElFinder::Encoder::initialize();
    if (!ok) {
      result.raw_error(Value(why));
      return Value(0);
    }
    parent_hash = ElFinder::Encoder::encode_path(folder);
  }

  if (!names_given) {
    if (limit_to_list) {
      Value given = args.get(kListArgument);
      if (given.is_list()) {
        for (const auto& v : given.as_list()) names.push_back(to_text(v));
      } else if (!given.is_undef()) {
        names.push_back(to_text(given));
      } else {
        names = _get_files_from_form();
      }
    } else {
      names = read_names(folder);
    }
  }
  sort_names(names);

  PackageOptions base;
  base.safe_dir = folder;
  base.show_hidden = show_hidden;
  base.include_hash = opt.include_hash;
  base.parent_hash = parent_hash;
  base.include_mime = opt.include_mime;
  base.mime_types = mime_types;
  base.raw_mime_types = raw_mime_types;
  base.check_for_leaf_directories = leaves;
  base.types = types;
  base.include_permissions = opt.include_permissions;
  base.include_user = opt.include_user;
  base.include_group = opt.include_group;
  base.absdir_for = folder;
  base.absdir = real_or_given(folder);

  List folders, files;
  for (const auto& name : names) {
    if (limit_to_list && !_is_safe_file_name(name, stat_rules)) {
      result.error("The name “[_1]” is not valid.", {Value(name)});
      continue;
    }
    base.safe_file = name;
    Packaged p = _package_file_information(base);
    if (p.skip) continue;
    if (!p.error.empty()) result.raw_error(Value(p.error));
    if (!p.record) continue;
    const Value* type = p.record->find("type");
    bool is_dir = type && !type->is_undef() && to_text(*type) == "dir";
    (is_dir ? folders : files).emplace_back(std::move(*p.record));
  }

  List data;
  if (show_parent) {
    PackageOptions o = base;
    std::string abs = abshomedir();
    if (folder == abs) {
      o.safe_file = "";
      o.safe_dir = folder;
      o.parent_hash = "";
    } else {
      auto slash = folder.rfind('/');
      std::string parent = SafeDir::safedir(std::string_view(folder.substr(0, slash)));
      o.safe_dir = parent;
      o.safe_file = folder.substr(slash + 1);
      o.parent_hash = opt.include_hash ? ElFinder::Encoder::encode_path(parent) : "";
    }
    Packaged p = _package_file_information(o);
    if (!p.skip && p.record) {
      if (!p.error.empty()) result.raw_error(Value(p.error));
      p.record->set("isparent", Value(1));
      data.emplace_back(std::move(*p.record));
    }
  }
  for (auto& v : folders) data.emplace_back(std::move(v));
  for (auto& v : files) data.emplace_back(std::move(v));
  result.data(Value(std::move(data)));
  return Value(1);
}

Value get_file_information(Args& args, Result& result) {
  _initialize();
  _initialize_home_directory();
  auto [dir_part, leaf] = _extract_directory_and_leaf_resource(to_text(args.get("path")));
  if (!_is_safe_file_name(leaf)) {
    result.error("The file name is not valid.");
    return Value(0);
  }
  ListOptions opt = forced_options(args);
  Value show_hidden_arg = args.get("show_hidden");
  bool show_hidden = show_hidden_arg.is_undef() ? _get_cookie("showdotfiles").value_or("") == "1"
                                                : truthy(show_hidden_arg);
  std::string folder = SafeDir::safedir(std::string_view(dir_part));
  if (!is_folder(folder)) {
    result.error("“[_1]” is not a folder.", {Value(folder)});
    return Value(0);
  }
  PackageOptions o;
  o.safe_dir = folder;
  o.safe_file = leaf;
  o.show_hidden = show_hidden;
  o.check_for_leaf_directories = truthy(args.get("check_for_leaf_directories"));
  o.include_mime = opt.include_mime;
  o.include_permissions = opt.include_permissions;
  o.include_user = truthy(args.get("include_user"));
  o.include_group = truthy(args.get("include_group"));
  o.include_hash = opt.include_hash;
  if (o.include_hash) {
    auto [ok, why] = ElFinder::Encoder::initialize();
    if (!ok) {
      result.raw_error(Value(why));
      return Value(0);
    }
    o.parent_hash = ElFinder::Encoder::encode_path(folder);
  }
  Packaged p = _package_file_information(o);
  if (!p.error.empty() || !p.record) {
    result.raw_error(Value(p.error.empty() ? "The entry could not be read." : p.error));
    return Value(0);
  }
  result.data(Value(std::move(*p.record)));
  return Value(1);
}

Value autocompletedir(Args& args, Result& result) {
  std::string path = to_text(args.get("path"));
  bool list_all = truthy(args.get("list_all"));
  bool dirs_only = truthy(args.get("dirsonly"));
  bool skip_reserved = truthy(args.get("skipreserved"));
  Value html_arg = args.get("html");
  bool html = html_arg.is_undef() ? true : truthy(html_arg);

  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    auto slash = path.find('/', start);
    parts.push_back(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  // Trailing empty parts do not count, as when splitting in Perl.
  while (!parts.empty() && parts.back().empty()) parts.pop_back();
  if (parts.empty()) parts.push_back("");
  bool folder_path = !path.empty() && path.back() == '/';
  std::string prefix;
  if (!(list_all && folder_path)) {
    prefix = parts.back();
    parts.pop_back();
  }
  std::string joined;
  for (std::size_t i = 0; i < parts.size(); ++i) joined += (i ? "/" : "") + parts[i];
  std::string folder = SafeDir::safedir(std::string_view(joined));
  std::string home = SafeDir::safedir(std::nullopt);
  std::string relative = folder.size() >= home.size() ? folder.substr(home.size()) : "";

  List out;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n == "." || n == ".." || n.compare(0, prefix.size(), prefix) != 0) continue;
      if (skip_reserved && contains(_RESERVED(), n)) continue;
      if (dirs_only && !is_folder(folder + "/" + n)) continue;
      std::string entry = relative + "/" + n;
      if (!entry.empty() && entry.front() == '/') entry.erase(0, 1);
      if (html) entry = Encoder::Tiny::safe_html_encode_str(entry);
      out.emplace_back(Map{{"file", Value(entry)}});
    }
    ::closedir(d);
  }
  result.data(Value(std::move(out)));
  return Value(1);
}

Value empty_trash(Args& args, Result& result) {
  Value older = args.get("older_than");
  Tavrin::Fileman::Trash::empty_trash(older.is_undef() ? std::string("0") : to_text(older));
  return Value(1);
}

}  // namespace Tavrin::API::Fileman
