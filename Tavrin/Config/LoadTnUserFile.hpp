// Tavrin::Config::LoadTnUserFile: the account user file, its parser and its JSON cache.
//
// The user file (ConfigFiles::tavrin_users()/<user>) holds KEY=VALUE lines. The parser starts
// from TnUser::Defaults, gathers the main domain (DNS), other domains (DNS<digit>...), removed
// domains (XDNS<digit>...) and home-folder links (HOMEDIRPATHS<digits>) into DOMAIN, DOMAINS,
// DEADDOMAINS and HOMEDIRLINKS, and fills RS and LOCALE when missing. A root process keeps a
// JSON copy of the record in the users cache folder (0640, owner root, the user file's group),
// with the identity of the user file it was parsed from (device, inode, size, modification time
// to the nanosecond, taken before the read); any process serves that copy while the user file
// still has that identity, and the copy is not older than the user file, not dated in the future
// and of the current data version. A copy without an identity is not served.
//
//   auto rec = Tavrin::Config::LoadTnUserFile::load("alice");
//   if (!rec->empty()) use(rec->get("DOMAIN"));
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "Tavrin/Config/TnUser/Object.hpp"
#include "Tavrin/Handle.hpp"
#include "Tavrin/SafeFile.hpp"

namespace Tavrin::Config::LoadTnUserFile {

// The administrator account whose missing user file gives a built-in record.
inline constexpr const char* ADMIN_NAME = "tavrin";
inline constexpr const char* DEFAULT_LOCALE = "en";
// Version of the record layout in cache files; a cache of another version is deleted.
inline constexpr int CACHE_DATA_VERSION = 1003;
inline constexpr const char* CACHE_DIR_SUFFIX = ".cache";
inline constexpr const char* CACHE_INFIX = ".cache/";
// Suffix given to a file or link found where the users cache folder belongs.
inline constexpr const char* MISPLACED_SUFFIX = ".bad";
inline constexpr mode_t CACHE_PERMS = 0640;
// Open modes of a locked load: an existing file, a missing one.
inline constexpr const char* MODE_EXISTING = "+<";
inline constexpr const char* MODE_CREATE = "+>";

struct Settings {
  // Called after the user file was read and before the cache is written (where a replacement of
  // the file would make a cache of old contents).
  std::function<void()> before_cache_write;
};
extern Settings settings;

struct Options {
  bool quiet = false;               // no warnings
  std::optional<std::string> file;  // read this path instead of the user's file (no cache)
  bool lock = false;                // keep the file open and locked (see _load_locked)
};

// How _load treats a missing user file.
enum class IfMissing { Unset, Raise, Return };

// The user file, the users cache folder and the user's cache file.
std::string user_file(std::string_view user);
std::string users_cache_dir();
std::string cache_file(std::string_view user);

// The record; an empty record (warned unless quiet) when nothing could be loaded.
TnUser::ObjectPtr load(std::string_view user, const Options& options = {});
TnUser::ObjectPtr loadtnuserfile(std::string_view user);
// The record, or raises UserNotFound (missing file or invalid name) or IO::FileOpenError.
TnUser::ObjectPtr load_or_die(std::string_view user);
// The record, or null when the user file does not exist.
TnUser::ObjectPtr load_if_exists(std::string_view user);
// Parses the file at path (read-only, no lock, no cache); an open failure raises IO::FileOpenError.
TnUser::ObjectPtr load_file(std::string_view path);
// Parses everything the handle holds; the text form.
TnUser::ObjectPtr parse_tnuser_file(Handle& fh);
TnUser::ObjectPtr parse_tnuser_file_buffer(std::string_view text);

// What _load gives: with the lock option the open, locked handle and its lock.
struct LoadResult {
  HandlePtr fh;
  SafeFile::LockResult lock;
  TnUser::ObjectPtr record;  // null: nothing loaded
};
LoadResult _load(std::string_view user, const Options& options, IfMissing if_missing = IfMissing::Unset);
// A locked load: the handle (at the start of the file), the lock and the record, or nothing.
// The caller releases with SafeFile::safeclose(*fh, lock).
struct Locked {
  HandlePtr fh;
  SafeFile::LockResult lock;
  TnUser::ObjectPtr record;
};
std::optional<Locked> _load_locked(std::string_view user);

// Removes the user's cache file; true when one was removed.
bool clear_cache(std::string_view user);
// Makes sure the users cache folder exists; a plain file or link in its place is moved aside.
void create_users_cache_dir();

// The built-in record of the administrator account.
TnUser::ObjectPtr _admin_record();

}  // namespace Tavrin::Config::LoadTnUserFile
