#include "Tavrin/Quota.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>

#include "Tavrin/CachedCommand/Utils.hpp"
#include "Tavrin/CachedCommand/Valid.hpp"
#include "Tavrin/Config/LoadTnConf.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/FileUtils/Write.hpp"
#include "Tavrin/Filesys/Info.hpp"
#include "Tavrin/Form/Account.hpp"
#include "Tavrin/JSON.hpp"
#include "Tavrin/LoadFile.hpp"
#include "Tavrin/Locale.hpp"
#include "Tavrin/Math/Bytes.hpp"
#include "Tavrin/ProcessState.hpp"
#include "Tavrin/PwCache.hpp"
#include "Tavrin/Quota/Common.hpp"
#include "Tavrin/QuotaMtime.hpp"
#include "Tavrin/Seams.hpp"
#include "Tavrin/Shared.hpp"
#include "Tavrin/Tavrin.hpp"
#include "Tavrin/UserDatastore.hpp"

namespace Tavrin::Quota {

namespace {

// What the process knows of a user's quota.
struct CacheEntry {
  std::optional<List> parse;  // the six figures in bytes, without database and list sizes
  std::optional<std::int64_t> sqldbs_disk_usage_total;
  std::optional<std::int64_t> mailman_disk_usage_total;
};
std::map<std::string, CacheEntry> quota_cache;
ProcessStateRegistrar registrar("Tavrin::Quota cache", [] { quota_cache.clear(); });

// The form reader takes the upload space left from displayquota once the account context exists.
std::optional<std::function<List()>> form_quota_before_context;
AccountContextHookRegistrar context_hook({
    .install =
        [] {
          if (!form_quota_before_context) form_quota_before_context = Form::Account::settings.displayquota;
          Form::Account::settings.displayquota = [] { return displayquota(); };
        },
    .restore =
        [] {
          if (!form_quota_before_context) return;
          Form::Account::settings.displayquota = std::move(*form_quota_before_context);
          form_quota_before_context.reset();
        },
});

constexpr std::size_t FIGURES = 6;

Value conf_value(std::string_view key) {
  MapPtr conf = Config::LoadTnConf::loadtnconf_not_copy();
  if (!conf) return Value();
  const Value* v = conf->find(key);
  return v ? *v : Value();
}

// Quota figures are counts within the signed range: a sum or a product beyond it stands at its
// top, so that a huge limit or usage never wraps to a small or negative one.
constexpr std::int64_t TOP_COUNT = std::numeric_limits<std::int64_t>::max();

std::int64_t add_counts(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  return __builtin_add_overflow(a, b, &sum) ? TOP_COUNT : sum;
}

std::int64_t blocks_to_bytes(std::int64_t blocks) {
  std::int64_t bytes = 0;
  return __builtin_mul_overflow(blocks, BLOCKS_TO_BYTES, &bytes) ? TOP_COUNT : bytes;
}

// A figure as a count: never negative, at most the top of the range.
std::int64_t count(const Value& v) {
  if (v.is_int()) return std::max<std::int64_t>(0, v.as_int());
  const double n = to_number(v);
  if (!(n > 0)) return 0;
  // 2^63 is the first double past the range.
  return n >= 9223372036854775808.0 ? TOP_COUNT : static_cast<std::int64_t>(n);
}

// A figure of a cache file: a count or nothing.
bool plausible_figure(const Value& v) {
  return v.is_undef() || (v.is_number() && to_number(v) >= 0);
}

std::optional<List> read_cache_file(const std::string& file) {
  struct stat st;
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  // Without a known change time of the quota data the file only serves while it is young.
  auto quota_mtime = QuotaMtime::get_quota_mtime();
  CachedCommand::Valid::Options o;
  o.datastore_file = file;
  o.datastore_file_mtime =
      static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
  o.datastore_file_size = st.st_size;
  o.ttl = CACHE_TTL;
  o.min_expire_time = MIN_CACHE_AGE;
  o.mtime = quota_mtime ? *quota_mtime : static_cast<double>(Tavrin::now()) + 10000;
  if (!CachedCommand::Valid::is_cache_valid(o)) return std::nullopt;
  try {
    Value doc = JSON::LoadFile(std::string_view(file));
    if (!doc.is_map()) return std::nullopt;
    const Value* version = doc.find("VERSION");
    const Value* data = doc.find("data");
    if (!version || to_text(*version) != VERSION || !data || !data->is_list()) return std::nullopt;
    const List& figures = data->as_list();
    if (figures.size() != FIGURES || !std::all_of(figures.begin(), figures.end(), plausible_figure))
      return std::nullopt;
    return figures;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void write_cache_file(const std::string& file, const List& figures) {
  const std::string text = JSON::Dump(Value::map({{"VERSION", Value(VERSION)}, {"data", Value(figures)}}));
  try {
    FileUtils::Write::overwrite(file, text, 0600);
  } catch (const Exception& e) {
    if (e.error_number() == IGNORED_WRITE_ERRNO) return;
    throw;
  }
}

// The six figures in bytes from the system's quota reader; nothing when it has no answer.
std::optional<List> ask_reader(const std::string& user) {
  Map limits;
  try {
    Common reader(Map{{"user", Value(user)}});
    if (!reader.quotas_are_enabled()) return std::nullopt;
    limits = reader.get_limits();
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (limits.empty()) return std::nullopt;
  std::vector<std::string> devices = limits.keys();
  std::sort(devices.begin(), devices.end());
  std::int64_t block_limit = 0, blocks = 0, inode_limit = 0, inodes = 0;
  auto field = [](const Value& entry, std::string_view group, std::string_view key) -> std::int64_t {
    const Value* g = entry.is_map() ? entry.find(group) : nullptr;
    const Value* v = g && g->is_map() ? g->find(key) : nullptr;
    return v ? count(*v) : 0;
  };
  for (const auto& device : devices) {
    const Value& entry = *limits.find(device);
    // One limit applies to the account: the first file system that sets one gives it.
    if (!block_limit) block_limit = field(entry, "block", "soft");
    if (!inode_limit) inode_limit = field(entry, "inode", "soft");
    blocks = add_counts(blocks, field(entry, "block", "blocks"));
    inodes = add_counts(inodes, field(entry, "inode", "inodes"));
  }
  const std::int64_t used = blocks_to_bytes(blocks);
  List figures(FIGURES);
  figures[SPACE_USED] = Value(static_cast<long long>(used));
  if (block_limit) {
    const std::int64_t limit = blocks_to_bytes(block_limit);
    figures[SPACE_LIMIT] = Value(static_cast<long long>(limit));
    figures[SPACE_LEFT] = Value(static_cast<long long>(std::max<std::int64_t>(0, limit - used)));
  }
  figures[INODES_USED] = Value(static_cast<long long>(inodes));
  if (inode_limit) {
    figures[INODES_LIMIT] = Value(static_cast<long long>(inode_limit));
    figures[INODES_LEFT] = Value(static_cast<long long>(std::max<std::int64_t>(0, inode_limit - inodes)));
  }
  return figures;
}

std::int64_t usage_file_bytes(const std::string& user, std::string_view name) {
  auto dir = UserDatastore::get_path(user);
  if (!dir) return 0;
  auto text = LoadFile::loadbinfile(*dir + "/" + std::string(name));
  if (!text) return 0;
  return count(Value(to_number(*text)));
}

std::string effective_user() {
  return PwCache::getusername().value_or("");
}

std::string two_decimals(double x) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", x);
  return buf;
}

Value figure_at(std::size_t index, bool bytes) {
  Options o;
  o.bytes = bytes;
  List q = displayquota(o);
  return index < q.size() ? q[index] : Value();
}

}  // namespace

std::optional<std::string> _cache_file(const std::string& user) {
  return CachedCommand::Utils::get_datastore_filename(CACHE_PROGRAM, {user});
}

std::int64_t _sqldbs_disk_usage_total(const std::string& user) {
  auto& entry = quota_cache[user];
  if (!entry.sqldbs_disk_usage_total)
    entry.sqldbs_disk_usage_total =
        add_counts(usage_file_bytes(user, MYSQL_USAGE_FILE), usage_file_bytes(user, POSTGRES_USAGE_FILE));
  return *entry.sqldbs_disk_usage_total;
}

std::int64_t _mailman_disk_usage_total(const std::string& user) {
  auto& entry = quota_cache[user];
  if (!entry.mailman_disk_usage_total)
    entry.mailman_disk_usage_total = usage_file_bytes(user, MAILMAN_USAGE_FILE);
  return *entry.mailman_disk_usage_total;
}

List displayquota(const Options& options) {
  const std::string user = options.user ? *options.user : Tavrin::current_username();
  const bool include_sqldbs =
      options.include_sqldbs ? *options.include_sqldbs : truthy(conf_value("disk_usage_include_sqldbs"));
  const bool include_mailman =
      options.include_mailman ? *options.include_mailman : truthy(conf_value("disk_usage_include_mailman"));

  List figures;
  auto known = quota_cache.find(user);
  if (known != quota_cache.end() && known->second.parse) {
    figures = *known->second.parse;
  } else {
    auto file = _cache_file(user);
    std::optional<List> cached = file ? read_cache_file(*file) : std::nullopt;
    if (cached) {
      figures = std::move(*cached);
    } else {
      auto fresh = ask_reader(user);
      if (!fresh) return List{Value(QUOTA_NOT_ENABLED_STRING)};
      figures = std::move(*fresh);
      if (file) write_cache_file(*file, figures);
    }
    quota_cache[user].parse = figures;
  }

  // Databases and mailing lists count as used space; they do not change the limit.
  std::int64_t used = count(figures[SPACE_USED]);
  if (include_sqldbs) used = add_counts(used, _sqldbs_disk_usage_total(user));
  if (include_mailman) used = add_counts(used, _mailman_disk_usage_total(user));
  if (include_sqldbs || include_mailman) figures[SPACE_USED] = Value(static_cast<long long>(used));

  if (!options.bytes) {
    for (std::size_t i : {SPACE_USED, SPACE_LIMIT, SPACE_LEFT})
      figures[i] =
          Value(figures[i].is_undef() ? std::string("0.00") : Math::Bytes::to_mib(to_number(figures[i])));
  }
  return figures;
}

List displayquota(bool bytes, std::optional<bool> include_sqldbs, std::optional<bool> include_mailman) {
  Options o;
  o.bytes = bytes;
  o.include_sqldbs = include_sqldbs;
  o.include_mailman = include_mailman;
  return displayquota(o);
}

List displayquota(const Map& options) {
  Options o;
  auto get = [&](std::string_view key) -> const Value* {
    const Value* v = options.find(key);
    return v && !v->is_undef() ? v : nullptr;
  };
  if (auto v = get("bytes")) o.bytes = truthy(*v);
  if (auto v = get("include_sqldbs")) o.include_sqldbs = truthy(*v);
  if (auto v = get("include_mailman")) o.include_mailman = truthy(*v);
  if (auto v = get("user")) o.user = to_text(*v);
  return displayquota(o);
}

MapPtr getdiskinfo() {
  if (!Tavrin::abshomedir || Tavrin::abshomedir->empty())
    throw_exception<Exception>("The account’s home folder is unknown.");
  const std::string home = *Tavrin::abshomedir;
  // The record's sizes are shown in the account's language.
  try {
    Locale::lh();
  } catch (const std::exception&) {
  }

  Map fs = Filesys::Info::filesystem_info(home);
  const Value* blocks_free = fs.find("blocks_free");
  const double free_bytes = (blocks_free ? to_number(*blocks_free) : 0) * BLOCKS_TO_BYTES;

  Options o;
  o.bytes = true;
  const List q = displayquota(o);
  auto fig = [&](std::size_t i) { return i < q.size() ? q[i] : Value(); };

  const Value must_leave_conf = conf_value("file_upload_must_leave_bytes");
  double must_leave = (must_leave_conf.is_undef() ? 0 : to_number(must_leave_conf)) * ONE_MEGABYTE;
  if (must_leave > 10737418240.0) must_leave = 5242880;

  const Value max_conf = conf_value("file_upload_max_bytes");
  const std::string max_text = to_text(max_conf);
  const bool max_is_keyword = max_text == NO_LIMIT_KEYWORD;
  const double max_bytes = !max_conf.is_undef() && !max_text.empty() && !max_is_keyword
                               ? std::trunc(to_number(max_text)) * ONE_MEGABYTE
                               : 99999999999999.0;
  std::optional<double> ceiling;
  if (truthy(max_conf) && !max_is_keyword) ceiling = to_number(max_text) * ONE_MEGABYTE;

  const Value left = fig(SPACE_LEFT);
  if (!left.is_undef()) {
    const double remaining = std::max(0.0, to_number(left) - must_leave);
    ceiling = ceiling ? std::min(*ceiling, remaining) : remaining;
  }
  // The free space lowers a bound; alone it sets none.
  if (ceiling && free_bytes < *ceiling) ceiling = free_bytes;

  const std::pair<std::string_view, Value> raw[] = {
      {"file_upload_max_bytes", Value(max_bytes)},
      {"file_upload_must_leave_bytes", Value(must_leave)},
      {KEY_SPACE_LEFT, left},
      {KEY_SPACE_LIMIT, fig(SPACE_LIMIT)},
      {KEY_SPACE_USED, fig(SPACE_USED)},
      {KEY_FILES_LEFT, fig(INODES_LEFT)},
      {KEY_FILES_LIMIT, fig(INODES_LIMIT)},
      {KEY_FILES_USED, fig(INODES_USED)},
      {"file_upload_remain", ceiling ? Value(*ceiling) : Value()},
  };
  auto record = std::make_shared<Map>();
  for (const auto& [key, value] : raw) {
    const std::string human_key = std::string(key) + std::string(HUMAN_SIZE_SUFFIX);
    if (value.is_undef()) {
      record->set(key, Value(UNDEFINED_TEXT));
      record->set(human_key, Value(UNDEFINED_TEXT));
      continue;
    }
    Value shown = value;
    if (key.find("files") == std::string_view::npos) {
      const double n = to_text(value) == QUOTA_NOT_ENABLED_STRING ? 0 : to_number(value);
      shown = Value(two_decimals(n));
    }
    record->set(key, shown);
    record->set(human_key, Value(Math::Bytes::_toHumanSize(Value(to_number(shown)))));
  }
  return record;
}

void reset_cache(std::optional<std::string> user) {
  const std::string name = user ? *user : effective_user();
  quota_cache.erase(name);
  CachedCommand::Utils::invalidate_cache(CACHE_PROGRAM, {name});
}

bool is_available() {
  return to_text(figure_at(SPACE_USED, true)) != QUOTA_NOT_ENABLED_STRING;
}

Value _getspaceused() {
  return figure_at(SPACE_USED, false);
}
Value _getspacelimit() {
  return figure_at(SPACE_LIMIT, false);
}
Value _getspaceremain() {
  return figure_at(SPACE_LEFT, false);
}
Value _getfilesused() {
  return figure_at(INODES_USED, false);
}
Value _getfileslimit() {
  return figure_at(INODES_LIMIT, false);
}
Value _getfilesremain() {
  return figure_at(INODES_LEFT, false);
}
Value _getspaceused_bytes() {
  return figure_at(SPACE_USED, true);
}
Value _getspacelimit_bytes() {
  return figure_at(SPACE_LIMIT, true);
}

std::optional<double> _uploadspace() {
  MapPtr info = getdiskinfo();
  const Value* remain = info->find("file_upload_remain");
  if (!remain || to_text(*remain) == UNDEFINED_TEXT) return std::nullopt;
  return to_number(*remain) / ONE_MEGABYTE;
}

}  // namespace Tavrin::Quota
