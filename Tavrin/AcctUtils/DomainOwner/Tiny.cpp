#include "Tavrin/AcctUtils/DomainOwner/Tiny.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Tavrin/Config/HasTnUserFile.hpp"
#include "Tavrin/Config/LoadTnUserFile.hpp"
#include "Tavrin/Config/LoadUserDomains.hpp"
#include "Tavrin/Config/userdata/Load.hpp"
#include "Tavrin/ConfigFiles.hpp"
#include "Tavrin/ErrnoGuard.hpp"
#include "Tavrin/FileLookup.hpp"
#include "Tavrin/ProcessState.hpp"
#include "Tavrin/PwCache.hpp"
#include "Tavrin/Seams.hpp"

namespace Tavrin::AcctUtils::DomainOwner::Tiny {

namespace {

// Characters a domain may hold; "*" only for wildcard names.
bool allowed_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
         c == '_' || c == '*';
}
constexpr std::string_view FORBIDDEN_SEQUENCE = "..";
constexpr char WILDCARD = '*';
constexpr const char* REASON_DEFAULT = "";

struct State {
  Map cache;
  bool cache_is_set = false;
  void clear() {
    cache.clear();
    cache_is_set = false;
  }
};
State g_state;
ProcessStateRegistrar g_reg("Tavrin::AcctUtils::DomainOwner::Tiny", [] { g_state.clear(); });

std::pair<std::string, std::string> remember(std::string_view domain, std::string owner, std::string reason) {
  g_state.cache.set(domain, Value::list({Value(owner), Value(reason)}));
  return {std::move(owner), std::move(reason)};
}

bool readable(const std::string& path) {
  ErrnoGuard keep;
  return ::faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) == 0;
}

std::optional<std::string> valiases_owner(std::string_view domain) {
  if (domain.find(WILDCARD) != std::string_view::npos) return std::nullopt;
  const std::string path = ConfigFiles::VALIASES_DIR() + "/" + std::string(domain);
  ErrnoGuard keep;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || st.st_uid == 0) return std::nullopt;
  auto entry = PwCache::getpwuid_noshadow(st.st_uid);
  if (!entry || !Config::HasTnUserFile::has_tnuser_file(entry->name)) return std::nullopt;
  return entry->name;
}

std::optional<std::string> map_owner(const std::string& path, std::string_view domain) {
  if (seams.geteuid() != 0 && !readable(path)) return std::nullopt;
  auto owner = FileLookup::filelookup(path, domain);
  if (owner && !owner->empty()) return owner;
  return std::nullopt;
}

std::optional<std::string> own_account_owner(std::string_view domain) {
  if (seams.geteuid() == 0) return std::nullopt;
  auto user = PwCache::getusername();
  if (!user || !Config::HasTnUserFile::has_readable_tnuser_file(*user)) return std::nullopt;
  auto record = Config::LoadTnUserFile::load(*user, {.quiet = true});
  if (!record || record->empty()) return std::nullopt;
  if (to_text(record->get("DOMAIN")) == domain) return user;
  Value domains = record->get("DOMAINS");
  if (domains.is_list())
    for (const auto& d : domains.as_list())
      if (to_text(d) == domain) return user;
  return std::nullopt;
}

std::pair<std::string, std::string> with_default(std::pair<std::string, std::string> found,
                                                 const Map& options) {
  if (found.first == DEFAULT_USER_TO_RETURN)
    if (const Value* d = options.find("default")) found.first = to_text(*d);
  return found;
}

}  // namespace

std::string _normalize(std::string_view domain) {
  std::string out = Config::userdata::Load::normalize_domain(domain);
  if (!out.empty() && out.back() == '.') out.pop_back();
  return out;
}

std::pair<std::string, std::string> _getdomainowner(std::string_view domain_in, const Map& options) {
  std::pair<std::string, std::string> none{DEFAULT_USER_TO_RETURN, REASON_DEFAULT};
  // The maps, the alias files and the account records all hold the lower-case name without
  // the root's dot; a name typed otherwise is the same domain.
  const std::string normalized = _normalize(domain_in);
  const std::string_view domain = normalized;
  if (domain.size() > 255 || domain.size() < 3 || domain.find(FORBIDDEN_SEQUENCE) != std::string_view::npos)
    return none;
  for (char c : domain)
    if (!allowed_char(c)) return none;

  if (const Value* hit = g_state.cache.find(domain); hit && hit->is_list() && hit->size() == 2)
    return {to_text(hit->at(0)), to_text(hit->at(1))};
  if (g_state.cache_is_set) return none;

  if (auto owner = valiases_owner(domain)) return remember(domain, *owner, REASON_VALIASES);

  const Value* skip = options.find("skiptruelookup");
  if (!(skip && truthy(*skip))) {
    auto owner = map_owner(ConfigFiles::TRUEUSERDOMAINS_FILE(), domain);
    if (!owner) owner = map_owner(ConfigFiles::USERDOMAINS_FILE(), domain);
    if (owner) return remember(domain, *owner, REASON_USERDOMAINS);
  }

  if (auto owner = own_account_owner(domain)) return remember(domain, *owner, REASON_TNUSER_FILE);
  return none;
}

std::string getdomainowner(std::string_view domain, const Map& options) {
  return with_default(_getdomainowner(domain, options), options).first;
}

std::pair<std::string, std::string> getdomainowner_with_reason(std::string_view domain, const Map& options) {
  return with_default(_getdomainowner(domain, options), options);
}

int domain_has_owner(std::string_view domain) {
  return _getdomainowner(domain, Map{{"skiptruelookup", Value(1)}}).first == DEFAULT_USER_TO_RETURN ? 0 : 1;
}

void build_domain_cache() {
  for (const auto& [domain, owner] : Config::LoadUserDomains::loaduserdomains())
    g_state.cache.set(domain, Value::list({owner, Value(REASON_USERDOMAINS)}));
  g_state.cache_is_set = true;
}

void build_truedomain_cache() {
  for (const auto& [domain, owner] : Config::LoadUserDomains::loadtrueuserdomains())
    g_state.cache.set(domain, Value::list({owner, Value(REASON_USERDOMAINS)}));
}

int clearcache() {
  g_state.clear();
  return 1;
}

const Map& get_cache() {
  return g_state.cache;
}
bool cache_is_set() {
  return g_state.cache_is_set;
}

}  // namespace Tavrin::AcctUtils::DomainOwner::Tiny
