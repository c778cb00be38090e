#include "Tavrin/API/Fileman.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "Tavrin/API/Fileman/Editor.hpp"
#include "Tavrin/API/Registry.hpp"
#include "Tavrin/Args.hpp"
#include "Tavrin/Args/Filter.hpp"
#include "Tavrin/Cookies.hpp"
#include "Tavrin/DirReader.hpp"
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
#include "Tavrin/SafeDir/Beneath.hpp"
#include "Tavrin/SafeDir/Home.hpp"
#include "Tavrin/StringFunc.hpp"
#include "Tavrin/StringFunc/Case.hpp"
#include "Tavrin/Tavrin.hpp"

namespace Tavrin::API::Fileman {

Settings settings;

namespace {

// The account context's answers: the request's cookies and form, the user names of its
// password entries.
std::optional<Settings> before_context;
AccountContextHookRegistrar context_hook({
    .install =
        [] {
          if (!before_context) before_context = settings;
          settings.cookie = [](std::string_view name) -> std::optional<std::string> {
            // Before loadcookies has run, the request's cookies themselves.
            const Map& table = ::Tavrin::cookies.empty() ? *Cookies::get_cookie_hashref() : ::Tavrin::cookies;
            const Value* v = table.find(name);
            if (!v || v->is_undef()) return std::nullopt;
            return to_text(*v);
          };
          settings.form = [] { return ::Tavrin::FORM; };
          settings.user_name = [](uid_t uid) -> std::optional<std::string> {
            auto pw = ::Tavrin::context_settings.getpwuid_noshadow(uid);
            if (!pw) return std::nullopt;
            return pw->user;
          };
        },
    .restore =
        [] {
          if (!before_context) return;
          settings = *before_context;
          before_context.reset();
        },
});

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

Value zero_as_empty(long long n) {
  return n == 0 ? Value("") : Value(static_cast<std::int64_t>(n));
}

std::string human_size(const Value& size) {
  std::string key = to_text(size);
  auto& memo = state().human_sizes;
  auto it = memo.find(key);
  if (it != memo.end()) return it->second;
  return memo[key] = Math::Bytes::_toHumanSize(size);
}

bool is_folder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::vector<std::string> split_bar(const Value& v) {
  if (v.is_undef()) return {};
  return StringFunc::copies(StringFunc::split(to_text(v), '|', {.drop_empty = true}));
}

bool contains(const std::vector<std::string>& list, std::string_view item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

std::string abshomedir() {
  return SafeDir::Home::abshomedir_or_context("");
}

int retry_openat(int dirfd, const char* name, int flags) {
  int fd;
  do fd = ::openat(dirfd, name, flags | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  return fd;
}

// Opens a folder that the safe-path layer gave: beneath the home folder's descriptor with no
// link on the way, or, for the folder above the home (which the account does not own and the
// home's real path names), by its path with no link at its end. A folder that cannot be read
// is still opened (for its status); closed when it is no folder.
Handle open_folder(const std::string& folder) {
  if (settings.between_check_and_use) settings.between_check_and_use(folder);
  std::string abs = abshomedir();
  auto open = [&](int flags) {
    if (SafeDir::_path_is_within_homedir(folder, abs))
      return SafeDir::Beneath::open_beneath_no_exceptions(folder, flags);
    return Handle(retry_openat(AT_FDCWD, folder.c_str(), flags | O_NOFOLLOW), folder);
  };
  Handle fh = open(O_RDONLY | O_DIRECTORY);
  if (!fh.is_open() && errno == EACCES) fh = open(O_PATH | O_DIRECTORY);
  return fh;
}

// The entry names of an open folder except "." and ".."; none when it cannot be read.
std::vector<std::string> read_names(int dirfd) {
  std::vector<std::string> names;
  DirReader reader(retry_openat(dirfd, ".", O_RDONLY | O_DIRECTORY));
  for (DirReader::Entry e; reader.next(e);) names.emplace_back(e.name);
  return names;
}

// 1 when the open folder holds no sub-folder (links followed), else 0. Entries whose type the
// folder read gives need no status of their own.
int leaf_of_open_folder(int fd, bool show_hidden) {
  DirReader reader(fd);
  for (DirReader::Entry e; reader.next(e);) {
    if (!show_hidden && e.name[0] == '.') continue;
    bool folder = e.type == DT_DIR;
    if (e.type == DT_LNK || e.type == DT_UNKNOWN) {
      struct stat st;
      folder = ::fstatat(reader.fd(), e.name.data(), &st, 0) == 0 && S_ISDIR(st.st_mode);
    }
    if (folder) return 0;
  }
  return 1;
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

// Case-insensitive order, equal names in their given order; each name is lower-cased once and
// the names are ordered through an index.
void sort_names(std::vector<std::string>& names) {
  std::vector<std::string> keys;
  keys.reserve(names.size());
  for (const auto& n : names) keys.push_back(StringFunc::Case::ToLower(n));
  std::vector<std::uint32_t> order(names.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
  std::vector<std::string> sorted;
  sorted.reserve(names.size());
  for (auto i : order) sorted.push_back(std::move(names[i]));
  names = std::move(sorted);
}

// Perl's -T on an open file: its first block holds no NUL and few odd bytes.
bool text_at(int dirfd, const std::string& name) {
  int fd = retry_openat(dirfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  bool text = Tavrin::Fileman::Mime::_looks_like_text(fd);
  ::close(fd);
  return text;
}

// The real path of a link in an open folder (the folder's own place, then the link followed);
// the path as listed when it does not resolve.
std::string real_path_of_link(int dirfd, const std::string& name, const std::string& listed) {
  std::string proc = "/proc/self/fd/" + std::to_string(dirfd) + "/" + name;
  char buf[PATH_MAX];
  return ::realpath(proc.c_str(), buf) ? std::string(buf) : listed;
}

const Tavrin::Fileman::Mime::MimeType& classify(Records& out, int dirfd, const FileRecord& r,
                                                const std::string& leaf, const std::string& full) {
  auto& cache = *out.mime;
  const std::string& absdir = r.folder->absdir;
  if (r.type == "link") {
    std::string real = real_path_of_link(dirfd, leaf, full);
    if (real != full && is_folder(real)) return cache.folder(real);
    return cache.file(real, [&] {
      struct stat st;
      return (::stat(real.c_str(), &st) == 0 && st.st_size == 0) ||
             Tavrin::Fileman::Mime::_looks_like_text(real);
    });
  }
  auto script_is_text = [&] { return r.st.size == 0 || text_at(dirfd, leaf); };
  // The extension is in the name when the name has a dot; only other names need the real path.
  if (r.type != "dir" && leaf.find('.') != std::string::npos)
    return cache.file_with_extension(Tavrin::Fileman::Mime::extension_of(leaf), script_is_text);
  std::string real = leaf.empty() ? absdir : absdir + "/" + leaf;
  if (r.type == "dir") return cache.folder(real);
  return cache.file(real, script_is_text);
}

struct EntryOptions {
  bool show_hidden = false, include_hash = false, include_mime = false, check_for_leaf_directories = false,
       include_permissions = false, include_user = false, include_group = false;
  std::vector<std::string> mime_types, raw_mime_types, types;
};

EntryOptions entry_options(const PackageOptions& o) {
  return {o.show_hidden,         o.include_hash, o.include_mime,  o.check_for_leaf_directories,
          o.include_permissions, o.include_user, o.include_group, o.mime_types,
          o.raw_mime_types,      o.types};
}

enum class Packing { Record, Skip };

// Packages the entry `leaf` of the open folder `dirfd` (its folder entry `folder`); with `self`
// the entry is the open folder itself, named `leaf` in `folder`. An entry whose status cannot be
// read gives a record with an error text.
Packing package_at(Records& out, int dirfd, const FolderInfo& folder, const std::string& leaf,
                   const EntryOptions& o, FileRecord& r, std::string& error, bool self = false) {
  if (!leaf.empty() && leaf.front() == '.' && !o.show_hidden) {
    error = "The entry “" + leaf + "” is hidden.";
    return Packing::Skip;
  }
  r.folder = &folder;
  r.file = leaf;
  r.has_permissions = o.include_permissions;
  r.has_user = o.include_user;
  r.has_group = o.include_group;
  self = self || leaf.empty();
  struct stat st;
  int stat_ok = self ? ::fstatat(dirfd, "", &st, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW)
                     : ::fstatat(dirfd, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW);
  if (dirfd < 0 || stat_ok != 0) {
    error = "The system could not read the entry “" + leaf + "”.";
    return Packing::Record;
  }
  r.exists = true;
  r.st = {st.st_mode, st.st_uid, st.st_gid, st.st_size, st.st_mtime, st.st_ctime};
  auto type_it = FILE_TYPES().find(st.st_mode & S_IFMT);
  r.type = type_it == FILE_TYPES().end() ? std::string_view() : std::string_view(type_it->second);
  if (!o.types.empty() && !contains(o.types, r.type)) return Packing::Skip;

  std::string full = leaf.empty() ? folder.path : folder.path + "/" + leaf;
  if (o.include_mime) {
    r.has_mime = true;
    r.mime = &classify(out, dirfd, r, leaf, full);
    if (!o.mime_types.empty() && !contains(o.mime_types, r.mime->mimetype)) return Packing::Skip;
    if (!o.raw_mime_types.empty() && !contains(o.raw_mime_types, r.mime->rawmimetype)) return Packing::Skip;
  }
  r.has_hash = o.include_hash;
  if (o.include_group) {
    auto [it, fresh] = out.group_names.try_emplace(st.st_gid);
    if (fresh)
      if (struct group* g = ::getgrgid(st.st_gid)) it->second = g->gr_name;
    r.group = &it->second;
  }
  if (o.include_user) {
    auto [it, fresh] = out.user_names.try_emplace(st.st_uid);
    if (fresh) {
      if (settings.user_name)
        it->second = settings.user_name(st.st_uid);
      else if (struct passwd* p = ::getpwuid(st.st_uid))
        it->second = p->pw_name;
    }
    r.user = &it->second;
  }
  if (r.type == "dir" && o.check_for_leaf_directories) {
    int fd = retry_openat(dirfd, self ? "." : leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    r.isleaf = static_cast<std::int8_t>(fd < 0 ? 1 : leaf_of_open_folder(fd, o.show_hidden));
  }
  return Packing::Record;
}

// A name of a given list that holds a separator names an entry of a sub-folder: the sub-folder
// made safe again and opened, once per call.
struct SubFolders {
  std::map<std::string, std::pair<Handle, const FolderInfo*>> open;
  std::pair<int, const FolderInfo*> get(Records& out, const std::string& path, const std::string& phash) {
    auto it = open.find(path);
    if (it == open.end()) {
      const FolderInfo& info = out.folders.emplace_back(FolderInfo{path, path, phash});
      it = open.emplace(path, std::make_pair(open_folder(path), &info)).first;
    }
    return {it->second.first.fd(), it->second.second};
  }
};

// The status and the leaf of a name relative to the listed folder; a name with a separator
// is split at its last "/".
Packing package_name(Records& out, SubFolders& subs, int dirfd, const FolderInfo& folder,
                     const std::string& name, const EntryOptions& o, FileRecord& r, std::string& error) {
  if (name.find('/') == std::string::npos) return package_at(out, dirfd, folder, name, o, r, error);
  auto [leaf, sub] = _split_file_path(name, folder.path);
  auto [fd, info] = subs.get(out, sub, folder.phash);
  return package_at(out, fd, *info, leaf, o, r, error);
}

// The answer's order: the folder's own entry, the folders, then the other entries, each in the
// names' order. Only the folders are moved aside; the rest move within the records' memory.
void answer_order(std::vector<FileRecord>& records, std::size_t folder_count, std::optional<FileRecord> own) {
  std::vector<FileRecord> folders;
  folders.reserve(folder_count);
  for (auto& r : records)
    if (r.type == "dir") folders.push_back(std::move(r));  // the moved-from record keeps its type
  std::size_t listed = records.size();
  records.resize(listed + (own ? 1 : 0));
  std::size_t to = records.size();
  for (std::size_t i = listed; i-- > 0;)
    if (records[i].type != "dir") {
      --to;
      if (to != i) records[to] = std::move(records[i]);
    }
  std::size_t at = 0;
  if (own) records[at++] = std::move(*own);
  for (auto& r : folders) records[at++] = std::move(r);
}

// A filter of the call that the listing applies itself: at most one, on the entry's name, and
// no other transform; null otherwise (the frame transforms the Map form).
std::optional<std::shared_ptr<Args::Filter>> own_filter(const Args& args) {
  if (!args.sorts().empty() || args.paginate() || args.columns()) return std::nullopt;
  auto filters = args.filters();
  if (filters.empty()) return std::shared_ptr<Args::Filter>();
  if (filters.size() != 1 || to_text(filters.front()->column()) != "file") return std::nullopt;
  return filters.front();
}

// Applies the name filter as the frame does to the Map form, without building the records'
// maps: the filter runs over the names alone.
void apply_name_filter(Result& result, const std::shared_ptr<Args::Filter>& filter,
                       std::vector<FileRecord>& records) {
  if (records.empty()) return;
  result.metadata(Value(Result::RECORDS_BEFORE_FILTER), Value(static_cast<long long>(records.size())));
  List probes;
  probes.reserve(records.size());
  for (std::size_t i = 0; i < records.size(); ++i)
    probes.emplace_back(Map{{"file", Value(records[i].file)}, {"index", Value(static_cast<long long>(i))}});
  filter->apply(probes);
  std::vector<FileRecord> kept;
  kept.reserve(probes.size());
  for (const auto& p : probes)
    kept.push_back(std::move(records[static_cast<std::size_t>(p.find("index")->as_int())]));
  records = std::move(kept);
  result.mark_as_done(filter);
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

int _initialize() {
  return 1;
}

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
  int fd = retry_openat(AT_FDCWD, path.c_str(), O_RDONLY | O_DIRECTORY);
  return fd < 0 ? 1 : leaf_of_open_folder(fd, show_hidden);
}

std::string FileRecord::fullpath() const {
  return file.empty() ? folder->path : folder->path + "/" + file;
}

void FileRecord::append_hash(std::string& out) const {
  if (file.empty()) return ElFinder::Encoder::encode_path_into(out, folder->path);
  ElFinder::Encoder::encode_path_into(out, {folder->path, "/", file});
}

Map FileRecord::to_map() const {
  Map r;
  r.reserve(28);
  r.set("fullpath", Value(fullpath()));
  r.set("path", Value(folder->path));
  r.set("file", Value(file));
  if (!exists) {
    for (const char* k : {"uid", "gid", "size", "mtime", "humansize", "nicemode", "mode", "ctime", "type"})
      r.set(k, Value());
    r.set("absdir", Value(folder->absdir));
    r.set("exists", Value(0));
    if (has_permissions) {
      r.set("read", Value());
      r.set("write", Value());
    }
    if (has_group) r.set("group", Value());
    if (has_user) r.set("user", Value());
    return r;
  }
  Value size = zero_as_empty(st.size);
  r.set("uid", zero_as_empty(st.uid));
  r.set("gid", zero_as_empty(st.gid));
  r.set("size", size);
  r.set("mtime", zero_as_empty(st.mtime));
  r.set("humansize", Value(human_size(size)));
  char perms[8];
  std::snprintf(perms, sizeof perms, "%04o", static_cast<unsigned>(st.mode & 07777));
  r.set("nicemode", Value(perms));
  r.set("mode", zero_as_empty(st.mode));
  r.set("ctime", zero_as_empty(st.ctime));
  r.set("type", Value(std::string(type)));
  r.set("absdir", Value(folder->absdir));
  r.set("exists", Value(1));
  if (has_hash) {
    std::string hash;
    append_hash(hash);
    r.set("hash", Value(std::move(hash)));
    r.set("phash", Value(folder->phash));
  }
  if (has_permissions) {
    r.set("read", Value((st.mode & 0400) ? 1 : 0));
    r.set("write", Value((st.mode & 0200) ? 1 : 0));
  }
  if (has_group) r.set("group", group && *group ? Value(**group) : Value());
  if (has_user) r.set("user", user && *user ? Value(**user) : Value());
  if (has_mime) {
    r.set("mimetype", Value(mime->mimetype));
    r.set("mimename", Value(mime->mimename));
    r.set("rawmimetype", Value(mime->rawmimetype));
    r.set("rawmimename", Value(mime->rawmimename));
  }
  if (isleaf >= 0) r.set("isleaf", Value(static_cast<int>(isleaf)));
  if (isparent) r.set("isparent", Value(1));
  return r;
}

Value Records::to_json_value() const {
  if (single) return records.empty() ? Value() : Value(records.front().to_map());
  List out;
  out.reserve(records.size());
  for (const auto& r : records) out.emplace_back(r.to_map());
  return Value(std::move(out));
}

Packaged _package_file_information(const PackageOptions& o) {
  Records out;
  if (o.include_mime)
    out.mime = std::make_unique<Tavrin::Fileman::Mime::Cache>(Tavrin::Fileman::Mime::get_mime_type_map());
  const FolderInfo& folder = out.folders.emplace_back(FolderInfo{o.safe_dir, o.safe_dir, o.parent_hash});
  Handle dir = open_folder(o.safe_dir);
  SubFolders subs;
  FileRecord r;
  std::string error;
  if (package_name(out, subs, dir.fd(), folder, o.safe_file, entry_options(o), r, error) == Packing::Skip)
    return {true, std::nullopt, error};
  return {false, r.to_map(), error};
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

  EntryOptions eo;
  eo.types = split_bar(args.get("types"));
  eo.mime_types = split_bar(args.get("mime_types"));
  eo.raw_mime_types = split_bar(args.get("raw_mime_types"));

  Handle dirfd = open_folder(folder);
  if (!dirfd.is_open()) {
    result.error("“[_1]” is not a folder.", {Value(folder)});
    return Value(0);
  }
  std::string parent_hash;
  if (opt.include_hash) {
    auto ready = ElFinder::Encoder::initialize();
    if (!ready) {
      result.raw_error(Value(ready.error()));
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
      names = read_names(dirfd.fd());
    }
  }
  sort_names(names);

  eo.show_hidden = show_hidden;
  eo.include_hash = opt.include_hash;
  eo.include_mime = opt.include_mime;
  eo.check_for_leaf_directories = leaves;
  eo.include_permissions = opt.include_permissions;
  eo.include_user = opt.include_user;
  eo.include_group = opt.include_group;

  auto out = std::make_shared<Records>();
  if (eo.include_mime)
    out->mime = std::make_unique<Tavrin::Fileman::Mime::Cache>(Tavrin::Fileman::Mime::get_mime_type_map());
  // The listed folder's path is its real path: the safe-path layer gives link-free paths, and
  // the descriptor was opened with no link on the way.
  const FolderInfo& listed = out->folders.emplace_back(FolderInfo{folder, folder, parent_hash});
  SubFolders subs;
  // The records in the names' order; moved into the answer's order in place below.
  std::vector<FileRecord>& data = out->records;
  data.reserve(names.size() + 1);
  std::size_t folder_count = 0;
  for (const auto& name : names) {
    if (limit_to_list && !_is_safe_file_name(name, stat_rules)) {
      result.error("The name “[_1]” is not valid.", {Value(name)});
      continue;
    }
    FileRecord r;
    std::string error;
    if (package_name(*out, subs, dirfd.fd(), listed, name, eo, r, error) == Packing::Skip) continue;
    if (!error.empty()) result.raw_error(Value(error));
    folder_count += r.type == "dir";
    data.push_back(std::move(r));
  }

  std::optional<FileRecord> own;
  if (show_parent) {
    // The folder's own entry is the open folder itself, shown as an entry of its parent.
    const FolderInfo* parent = &listed;
    std::string leaf;
    if (folder != abshomedir()) {
      auto slash = folder.rfind('/');
      std::string path = SafeDir::safedir(std::string_view(folder.substr(0, slash)));
      parent = &out->folders.emplace_back(
          FolderInfo{path, path, opt.include_hash ? ElFinder::Encoder::encode_path(path) : ""});
      leaf = folder.substr(slash + 1);
    } else {
      parent = &out->folders.emplace_back(FolderInfo{folder, folder, ""});
    }
    FileRecord r;
    std::string error;
    if (package_at(*out, dirfd.fd(), *parent, leaf, eo, r, error, true) == Packing::Record) {
      if (!error.empty()) result.raw_error(Value(error));
      r.isparent = true;
      own = std::move(r);
    }
  }
  answer_order(data, folder_count, std::move(own));

  auto filter = truthy(args.get(kPlainRecords)) ? own_filter(args) : std::nullopt;
  if (filter) {
    result.data(Value(ObjectPtr(out)));
    if (*filter) apply_name_filter(result, *filter, data);
  } else {
    result.data(out->to_json_value());
  }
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
  bool show_hidden =
      show_hidden_arg.is_undef() ? _get_cookie("showdotfiles").value_or("") == "1" : truthy(show_hidden_arg);
  std::string folder = SafeDir::safedir(std::string_view(dir_part));
  Handle dirfd = open_folder(folder);
  if (!dirfd.is_open()) {
    result.error("“[_1]” is not a folder.", {Value(folder)});
    return Value(0);
  }
  EntryOptions eo;
  eo.show_hidden = show_hidden;
  eo.check_for_leaf_directories = truthy(args.get("check_for_leaf_directories"));
  eo.include_mime = opt.include_mime;
  eo.include_permissions = opt.include_permissions;
  eo.include_user = truthy(args.get("include_user"));
  eo.include_group = truthy(args.get("include_group"));
  eo.include_hash = opt.include_hash;
  std::string parent_hash;
  if (eo.include_hash) {
    auto ready = ElFinder::Encoder::initialize();
    if (!ready) {
      result.raw_error(Value(ready.error()));
      return Value(0);
    }
    parent_hash = ElFinder::Encoder::encode_path(folder);
  }
  auto out = std::make_shared<Records>();
  out->single = true;
  if (eo.include_mime)
    out->mime = std::make_unique<Tavrin::Fileman::Mime::Cache>(Tavrin::Fileman::Mime::get_mime_type_map());
  const FolderInfo& info = out->folders.emplace_back(FolderInfo{folder, folder, parent_hash});
  FileRecord r;
  std::string error;
  Packing p = package_at(*out, dirfd.fd(), info, leaf, eo, r, error);
  if (!error.empty() || p == Packing::Skip) {
    result.raw_error(Value(error.empty() ? "The entry could not be read." : error));
    return Value(0);
  }
  out->records.push_back(std::move(r));
  result.data(truthy(args.get(kPlainRecords)) ? Value(ObjectPtr(out)) : out->to_json_value());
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
  for (std::string_view part : StringFunc::split(path, '/', {.drop_trailing_empty = true}))
    parts.emplace_back(part);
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
  // Read through the descriptor of the checked folder: a link put in its place since the check
  // (or since the safe path was remembered) makes the open fail, and the list is empty.
  Handle dirfd = open_folder(folder);
  for (const std::string& n : dirfd.is_open() ? read_names(dirfd.fd()) : std::vector<std::string>{}) {
    if (n.compare(0, prefix.size(), prefix) != 0) continue;
    if (skip_reserved && contains(_RESERVED(), n)) continue;
    struct stat st;
    if (dirs_only && !(::fstatat(dirfd.fd(), n.c_str(), &st, 0) == 0 && S_ISDIR(st.st_mode))) continue;
    std::string entry = relative + "/" + n;
    if (!entry.empty() && entry.front() == '/') entry.erase(0, 1);
    if (html) entry = Encoder::Tiny::safe_html_encode_str(entry);
    out.emplace_back(Map{{"file", Value(entry)}});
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
