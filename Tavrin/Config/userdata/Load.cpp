#include "Tavrin/Config/userdata/Load.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "Tavrin/CachedDataStore.hpp"
#include "Tavrin/Config/Username.hpp"
#include "Tavrin/Config/userdata/Constants.hpp"
#include "Tavrin/Config/userdata/Utils.hpp"
#include "Tavrin/Debug.hpp"
#include "Tavrin/ErrnoGuard.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/Seams.hpp"

namespace Tavrin::Config::userdata::Load {

namespace C = Constants;

namespace {

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

bool path_exists(const std::string& path) {
  ErrnoGuard keep;
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// Whether opening the file for reading fails for want of permission.
bool permission_denied(const std::string& path, int& err) {
  ErrnoGuard keep;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd >= 0) {
    ::close(fd);
    return false;
  }
  err = errno;
  return err == EACCES || err == EPERM;
}

// The main map of the argument or of the user, as a map (warned about when it is not one).
Map main_of(std::string_view user, const Value* main_map) {
  if (!main_map) return load_userdata_main(user);
  if (!main_map->is_map()) {
    Debug::log_warn("The main user data of “" + std::string(user) + "” is not a map.");
    return Map{};
  }
  return Utils::sanitize_main_userdata(main_map->as_map());
}

std::vector<std::string> list_of(const Map& m, std::string_view key) {
  std::vector<std::string> out;
  if (const Value* v = m.find(key); v && v->is_list())
    for (const auto& item : v->as_list()) out.push_back(to_text(item));
  return out;
}

std::optional<std::string> addon_target(const Map& main, std::string_view domain) {
  if (const Value* a = main.find("addon_domains"); a && a->is_map())
    if (const Value* sub = a->as_map().find(domain); sub && truthy(*sub)) return to_text(*sub);
  return std::nullopt;
}

std::string main_domain_of(const Map& main) {
  const Value* md = main.find("main_domain");
  return md && md->is_scalar() && !md->is_undef() ? to_text(*md) : std::string();
}

bool contains(const std::vector<std::string>& list, std::string_view item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// Whether the path is a plain file: false when missing, raises on other errors.
bool plain_file_exists(const std::string& path) {
  ErrnoGuard keep;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return false;
    throw_raw<Exceptions::Generic>("The system failed to examine “" + path + "”: " + errno_text(errno));
  }
  if (!S_ISREG(st.st_mode)) throw_raw<Exceptions::Generic>("“" + path + "” is not a plain file.");
  return true;
}

}  // namespace

std::string normalize_domain(std::string_view domain) {
  std::string out(domain);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool is_valid_name(std::string_view name) {
  return !name.empty() && name.front() != '.' && name.size() <= 255 &&
         !Username::has_forbidden_character(name);
}

void validate_name_or_die(std::string_view kind, std::string_view name) {
  if (is_valid_name(name)) return;
  throw_raw<Exceptions::Generic>("Invalid " + std::string(kind) + " name “" + std::string(name) + "”.");
}

Map load_userdata(std::string_view user, std::string_view file, int skip_addon_check) {
  validate_name_or_die("user", user);
  validate_name_or_die("file", file);
  std::string name(file);
  std::string path = C::userdata_dir(user) + "/" + name;

  if (skip_addon_check != C::ADDON_DOMAIN_CHECK_SKIP && name != C::MAIN_FILE && !path_exists(path)) {
    const bool ssl = ends_with(name, C::SSL_SUFFIX);
    const std::string domain = ssl ? name.substr(0, name.size() - C::SSL_SUFFIX.size()) : name;
    const Map main = load_userdata(user, C::MAIN_FILE, C::ADDON_DOMAIN_CHECK_SKIP);
    if (auto sub = addon_target(main, domain); sub && is_valid_name(*sub)) {
      name = *sub + (ssl ? std::string(C::SSL_SUFFIX) : std::string());
      path = C::userdata_dir(user) + "/" + name;
    }
  }

  CachedDataStore::LoadOptions opts;
  opts.donotlock = seams.geteuid() != 0;
  auto store = CachedDataStore::loaddatastore(path, false, nullptr, opts);
  if (!store || !store->data().is_map()) {
    int err = 0;
    if (path_exists(path) && permission_denied(path, err))
      throw_raw<Exceptions::Generic>("The system failed to read the user data file “" + path + "” of “" +
                                     std::string(user) + "”: " + errno_text(err));
    return Map{};
  }
  Map out = store->data().as_map();  // the entries are shared, the map is a copy
  if (Value* root = out.find("documentroot"); root && root->is_bytes()) {
    std::string& text = root->as_bytes();
    if (text.size() > 1 && text.back() == '/') *root = Value(text.substr(0, text.size() - 1));
  }
  return out;
}

Map load_userdata_main(std::string_view user) {
  return Utils::sanitize_main_userdata(load_userdata(user, C::MAIN_FILE, C::ADDON_DOMAIN_CHECK_SKIP));
}

Map load_ssl_domain_userdata(std::string_view user, std::string_view domain, int skip_addon_check) {
  return load_userdata(user, std::string(domain) + std::string(C::SSL_SUFFIX), skip_addon_check);
}

Map load_userdata_domain_or_die(std::string_view user, std::string_view file, int skip_addon_check) {
  Map m = load_userdata(user, file, skip_addon_check);
  if (m.empty())
    throw_raw<Exceptions::Generic>("The user data file “" + std::string(file) + "” of “" + std::string(user) +
                                   "” could not be loaded.");
  return m;
}

Map load_ssl_domain_userdata_or_die(std::string_view user, std::string_view domain, int skip_addon_check) {
  return load_userdata_domain_or_die(user, std::string(domain) + std::string(C::SSL_SUFFIX),
                                     skip_addon_check);
}

std::optional<RealDomainData> load_userdata_real_domain(std::string_view user, std::string_view domain,
                                                        const Value* main_map) {
  auto real = get_real_domain(user, domain, main_map);
  if (!real) return std::nullopt;
  return RealDomainData{load_userdata(user, *real), *real};
}

std::optional<std::string> get_real_domain(std::string_view user, std::string_view domain_in,
                                           const Value* main_map) {
  const std::string domain = normalize_domain(domain_in);
  const Map main = main_of(user, main_map);
  const std::string md = main_domain_of(main);
  if (md.empty()) return std::nullopt;
  if (domain == md || contains(list_of(main, "parked_domains"), domain)) return md;
  if (auto sub = addon_target(main, domain)) return sub;
  return domain;
}

bool is_parked_domain(std::string_view user, std::string_view domain, const Value* main_map) {
  return contains(list_of(main_of(user, main_map), "parked_domains"), normalize_domain(domain));
}

std::optional<std::string> is_addon_domain(std::string_view user, std::string_view domain,
                                           const Value* main_map) {
  return addon_target(main_of(user, main_map), normalize_domain(domain));
}

std::optional<std::string> get_domain_type(std::string_view user, std::string_view domain_in,
                                           const Value* main_map) {
  const std::string domain = normalize_domain(domain_in);
  const Map main = main_of(user, main_map);
  if (!domain.empty() && domain == main_domain_of(main)) return std::string(C::TYPE_MAIN);
  if (addon_target(main, domain)) return std::string(C::TYPE_ADDON);
  if (contains(list_of(main, "parked_domains"), domain)) return std::string(C::TYPE_PARKED);
  if (contains(list_of(main, "sub_domains"), domain)) return std::string(C::TYPE_SUB);
  Debug::log_warn("The domain “" + domain + "” does not belong to “" + std::string(user) + "”.");
  return std::nullopt;
}

std::vector<std::string> get_ssl_domains(std::string_view user, Want want) {
  Context::must_be_list(want, "get_ssl_domains");
  validate_name_or_die("user", user);
  const Map main = load_userdata_main(user);
  std::vector<std::string> out;
  std::vector<std::string> candidates = list_of(main, "sub_domains");
  if (auto md = main_domain_of(main); !md.empty()) candidates.insert(candidates.begin(), md);
  for (const auto& d : candidates)
    if (is_valid_name(d) && user_has_ssl_domain(user, d)) out.push_back(d);
  return out;
}

std::string get_userdata_file_for_domain(std::string_view user, std::string_view domain) {
  validate_name_or_die("user", user);
  validate_name_or_die("domain", domain);
  return C::userdata_dir(user) + "/" + std::string(domain);
}

bool user_has_domain(std::string_view user, std::string_view domain) {
  return plain_file_exists(get_userdata_file_for_domain(user, domain));
}

bool user_has_ssl_domain(std::string_view user, std::string_view domain) {
  return plain_file_exists(
      get_userdata_file_for_domain(user, std::string(domain) + std::string(C::SSL_SUFFIX)));
}

std::vector<std::string> get_subdomains(std::string_view user) {
  return list_of(load_userdata_main(user), "sub_domains");
}

std::vector<std::string> get_parked_domains(std::string_view user) {
  return list_of(load_userdata_main(user), "parked_domains");
}

std::vector<std::string> get_addon_domains(std::string_view user) {
  std::vector<std::string> out;
  const Map main = load_userdata_main(user);
  if (const Value* a = main.find("addon_domains"); a && a->is_map()) out = a->as_map().keys();
  return out;
}

std::vector<std::string> get_all_domains_for_user(std::string_view user) {
  return Utils::get_all_domains(load_userdata_main(user));
}

ListPtr get_all_domains_for_user_ar(std::string_view user) {
  auto out = std::make_shared<List>();
  for (auto& d : get_all_domains_for_user(user)) out->push_back(Value(d));
  return out;
}

bool user_exists(std::string_view user) {
  validate_name_or_die("user", user);
  const std::string dir = C::userdata_dir(user);
  ErrnoGuard keep;
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) {
    if (errno == ENOENT) return false;
    throw_raw<Exceptions::Generic>("The system failed to examine “" + dir + "”: " + errno_text(errno));
  }
  if (!S_ISDIR(st.st_mode)) throw_raw<Exceptions::Generic>("“" + dir + "” is not a folder.");
  return true;
}

void clear_memory_cache_for_user(std::string_view user) {
  CachedDataStore::clear_one_cache(C::userdata_dir(user) + "/" + std::string(C::MAIN_FILE));
}

void clear_memory_cache_for_user_vhost(std::string_view user, std::string_view domain) {
  const std::string base = C::userdata_dir(user) + "/" + std::string(domain);
  CachedDataStore::clear_one_cache(base);
  CachedDataStore::clear_one_cache(base + std::string(C::SSL_SUFFIX));
}

}  // namespace Tavrin::Config::userdata::Load
