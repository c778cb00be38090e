// Tavrin::Quota: how much disk space and how many files an account uses and may still use, and
// how large an upload may be.
//
// displayquota gives the six quota figures of an account (used, limit and left, for space and
// for files), kept in memory for the process and in a per-user cache file in the invoking
// user's data-store folder. getdiskinfo adds the server's upload settings and the free space of
// the home folder's file system, giving the record that uploads and the request reader use.
//
//   List q = Tavrin::Quota::displayquota(true);          // bytes
//   if (to_text(q[0]) != Tavrin::Quota::QUOTA_NOT_ENABLED_STRING) ... q[Tavrin::Quota::SPACE_LEFT]
//   MapPtr disk = Tavrin::Quota::getdiskinfo();
//   Tavrin::Quota::reset_cache();                        // after writing files
#pragma once

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Tavrin/Quota/Common.hpp"
#include "Tavrin/Value.hpp"

namespace Tavrin::Quota {

// QUOTA_NOT_ENABLED_STRING, the single result of displayquota when the system has no user
// quotas, is in Tavrin/Quota/Common.hpp.
// The cache file's format; a file of another version is rebuilt.
inline constexpr const char* VERSION = "1.0";

// Indexes into displayquota's result.
inline constexpr std::size_t SPACE_USED = 0;
inline constexpr std::size_t SPACE_LIMIT = 1;
inline constexpr std::size_t SPACE_LEFT = 2;
inline constexpr std::size_t INODES_USED = 3;
inline constexpr std::size_t INODES_LIMIT = 4;
inline constexpr std::size_t INODES_LEFT = 5;

inline constexpr std::int64_t BLOCKS_TO_BYTES = 1024;
inline constexpr std::int64_t ONE_MEGABYTE = 1048576;
inline constexpr double CACHE_TTL = 900;
inline constexpr double MIN_CACHE_AGE = 300;

// The program under whose name (with the user name) the cache file is kept.
inline constexpr std::string_view CACHE_PROGRAM = "/usr/sbin/repquota";
// The database and mailing-list usage files, relative to the user's data-store folder.
inline constexpr std::string_view MYSQL_USAGE_FILE = "usage/mysql.bytes";
inline constexpr std::string_view POSTGRES_USAGE_FILE = "usage/postgres.bytes";
inline constexpr std::string_view MAILMAN_USAGE_FILE = "usage/mailman.bytes";
// The server configuration's word for "no upload limit".
inline constexpr std::string_view NO_LIMIT_KEYWORD = "unlimited";
// What getdiskinfo shows for a figure without a value (no limit).
inline constexpr std::string_view UNDEFINED_TEXT = "∞";
// getdiskinfo's key of the human-readable form of a figure: the figure's key and this.
inline constexpr std::string_view HUMAN_SIZE_SUFFIX = "_humansize";
// A cache file that cannot be written because the user is over quota is no error.
inline constexpr int IGNORED_WRITE_ERRNO = EDQUOT;

// getdiskinfo's keys of the six figures.
inline constexpr std::string_view KEY_SPACE_LEFT = "spaceremain";
inline constexpr std::string_view KEY_SPACE_LIMIT = "spacelimit";
inline constexpr std::string_view KEY_SPACE_USED = "spaceused";
inline constexpr std::string_view KEY_FILES_LEFT = "filesremain";
inline constexpr std::string_view KEY_FILES_LIMIT = "fileslimit";
inline constexpr std::string_view KEY_FILES_USED = "filesused";

struct Options {
  // Space figures in bytes; else in MiB with two decimals.
  bool bytes = false;
  // Add the user's database and mailing-list sizes to the space used. Unset: the server
  // configuration's disk_usage_include_sqldbs and disk_usage_include_mailman.
  std::optional<bool> include_sqldbs;
  std::optional<bool> include_mailman;
  // Unset: the account context's user, else the effective user.
  std::optional<std::string> user;
};

// The six figures (space used, limit, left; files used, limit, left), a limit and what is left
// of it undefined without a limit (0.00 in MiB); or the single QUOTA_NOT_ENABLED_STRING. Figures
// are never negative: one beyond the signed 64-bit range stands at its top.
List displayquota(const Options& options);
List displayquota(bool bytes = false, std::optional<bool> include_sqldbs = std::nullopt,
                  std::optional<bool> include_mailman = std::nullopt);
// The options as a map: "bytes", "include_sqldbs", "include_mailman", "user".
List displayquota(const Map& options);

// The disk-information record of the current account: file_upload_max_bytes,
// file_upload_must_leave_bytes, the six figures (keys above) and file_upload_remain, each with
// its human-readable twin. Raises when the account's home folder is unknown or its file system
// cannot be asked.
MapPtr getdiskinfo();

// Forgets the user's figures (default: the effective user): memory and cache file.
void reset_cache(std::optional<std::string> user = std::nullopt);

// Whether the system has user quotas.
bool is_available();

// Single figures: space in MiB (two decimals), files as counts.
Value _getspaceused();
Value _getspacelimit();
Value _getspaceremain();
Value _getfilesused();
Value _getfileslimit();
Value _getfilesremain();
// Space in bytes.
Value _getspaceused_bytes();
Value _getspacelimit_bytes();
// The largest upload possible now, in MiB; nothing when nothing bounds it.
std::optional<double> _uploadspace();

// The user's database and mailing-list sizes in bytes (memoized per user).
std::int64_t _sqldbs_disk_usage_total(const std::string& user);
std::int64_t _mailman_disk_usage_total(const std::string& user);
// The cache file of a user; nothing without a data-store folder.
std::optional<std::string> _cache_file(const std::string& user);

}  // namespace Tavrin::Quota
