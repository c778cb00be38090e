// Tavrin::Config::userdata::Cache: the domain index, one line per domain:
//   "domain: user==owner==type==parent==docroot==...==php_version" (empty fields kept)
// Lines starting (after blanks) with "#" are comments. A JSON copy beside the index is read
// instead while it is not older than the index and not dated in the future.
//
// A process reads its own account's index; a root process without a user name reads the
// index of every account (Constants::CACHE_FILE).
#pragma once

#include <sys/types.h>
#include <time.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Tavrin/Handle.hpp"
#include "Tavrin/Value.hpp"

namespace Tavrin::Config::userdata::Cache {

struct Settings {
  // Builds the indexes when open_cache finds none (Tavrin::Config::userdata::UpdateCache).
  std::function<void()> update_all_users;
};
extern Settings settings;

// Map domain → list of fields (byte strings); empty when there is no readable index. With
// permit_memory_cache, the copy held from the last load of the same index is reused.
Map load_cache(const std::optional<std::string>& user = std::nullopt, bool permit_memory_cache = false);

// Field 0, 1, 2, 3, 4 or 8 of the domain's line in the user's index, or in the index of every
// account (root only: another process logs and raises). Nothing when the domain is not there.
std::optional<std::string> get_user(std::string_view user, std::string_view domain);
std::optional<std::string> get_user(std::string_view domain);
std::optional<std::string> get_owner(std::string_view user, std::string_view domain);
std::optional<std::string> get_owner(std::string_view domain);
std::optional<std::string> get_domain_type(std::string_view user, std::string_view domain);
std::optional<std::string> get_domain_type(std::string_view domain);
std::optional<std::string> get_parent_domain(std::string_view user, std::string_view domain);
std::optional<std::string> get_parent_domain(std::string_view domain);
std::optional<std::string> get_docroot(std::string_view user, std::string_view domain);
std::optional<std::string> get_docroot(std::string_view domain);
std::optional<std::string> get_modsecurity_disabled(std::string_view user, std::string_view domain);
std::optional<std::string> get_modsecurity_disabled(std::string_view domain);
// The field of the domain's line, looked up once per process per index and domain.
std::optional<std::string> _get_info(const std::optional<std::string>& user, std::string_view domain,
                                     int field);

// The index file of the user (see above for the default), its modification time and owner.
// Nothing when it is missing (another failure is warned about). The administrator account
// has no index: asking for it raises a plain error.
struct CacheFile {
  std::string path;
  time_t mtime = 0;
  uid_t uid = 0;
};
std::optional<CacheFile> get_cache_file(const std::optional<std::string>& user = std::nullopt);
// The index file's path for the user, without looking at the file.
std::string cache_path(const std::optional<std::string>& user);

// Reads an index line by line.
struct Entry {
  std::string domain;
  std::vector<std::string> fields;
};
class Reader {
 public:
  Reader(Handle fh) : fh_(std::move(fh)) {}
  std::optional<Entry> next();

 private:
  std::optional<std::string> line();
  Handle fh_;
  std::string buf_;
  bool eof_ = false;
};
using ReaderPtr = std::unique_ptr<Reader>;
// The open index; when it does not exist, the indexes are built and the open tried once more.
// Null when it still cannot be opened.
ReaderPtr open_cache(const std::optional<std::string>& user = std::nullopt);
std::optional<Entry> read_cache(Reader& reader);
void close_cache(ReaderPtr& reader);

// The fields of an index line's value: split at "==", empty fields kept.
std::vector<std::string> split_fields(std::string_view value);
// The entry of one index line; nothing for a comment or a line without fields.
std::optional<Entry> parse_line(std::string_view line);

// Forgets the memory copy and the field lookups.
void reset_cache();

}  // namespace Tavrin::Config::userdata::Cache
