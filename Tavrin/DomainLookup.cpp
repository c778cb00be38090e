#include "Tavrin/DomainLookup.hpp"

#include <algorithm>

#include "Tavrin/Api2/Registry.hpp"
#include "Tavrin/Config/userdata/Cache.hpp"
#include "Tavrin/Config/userdata/Constants.hpp"
#include "Tavrin/Config/userdata/Load.hpp"
#include "Tavrin/Debug.hpp"
#include "Tavrin/Domain/Authz.hpp"
#include "Tavrin/DomainLookup/DocRoot.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/ProcessState.hpp"
#include "Tavrin/PwCache.hpp"
#include "Tavrin/StringFunc.hpp"
#include "Tavrin/Tavrin.hpp"

namespace Tavrin::DomainLookup {

namespace U = Config::userdata;

namespace {

struct State {
  std::optional<std::vector<std::string>> basedomains;  // the domain cache
  std::optional<Map> subdomains;
  std::optional<Map> multiparked;
  void clear() {
    basedomains.reset();
    subdomains.reset();
    multiparked.reset();
  }
};
State g_state;
ProcessStateRegistrar g_reg("Tavrin::DomainLookup", [] { g_state.clear(); });

std::string current_user() {
  return PwCache::getusername().value_or("");
}

std::string home_folder() {
  if (auto h = homedir.get(); h && !h->empty()) return *h;
  return PwCache::gethomedir().value_or("");
}

std::string field_of(const Value& fields, int n) {
  if (!fields.is_list() || static_cast<std::size_t>(n) >= fields.size()) return {};
  return to_text(fields.at(static_cast<std::size_t>(n)));
}

Map index() {
  try {
    return U::Cache::load_cache(std::nullopt, PERMIT_MEMORY_CACHE);
  } catch (const std::exception& e) {
    Debug::log_warn("The domain index could not be read: " + get_string(e));
    return Map{};
  }
}

std::string squeeze_slashes(std::string_view s) {
  std::string out;
  for (char c : s)
    if (!(c == '/' && !out.empty() && out.back() == '/')) out += c;
  return out;
}

bool climbs(std::string_view path) {
  for (std::string_view name : StringFunc::split(path, '/'))
    if (name == "..") return true;
  return false;
}

std::string main_domain() {
  const std::string user = current_user();
  if (U::Load::is_valid_name(user)) {
    const Map main = U::Load::load_userdata_main(user);
    if (const Value* md = main.find("main_domain"); md && truthy(*md)) return to_text(*md);
  }
  if (TNDATA)
    if (const Value* d = TNDATA->find("DOMAIN"); d && truthy(*d)) return to_text(*d);
  return {};
}

Value record(std::initializer_list<std::pair<std::string, Value>> items) {
  return Value(Map(items));
}

Map pairs_to_map(const List& pairs) {
  Map m;
  for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) m.set(to_text(pairs[i]), pairs[i + 1]);
  return m;
}

Api2::Registry::Registrar api2_reg("DomainLookup", [] {
  Api2::Module m;
  m.api2 = [](std::string_view function) { return api2(function); };
  for (auto [name, fn] : {std::pair{"api2_getbasedomains", &api2_getbasedomains},
                          {"api2_countbasedomains", &api2_countbasedomains},
                          {"api2_getdocroot", &api2_getdocroot},
                          {"api2_getdocroots", &api2_getdocroots},
                          {"api2_getmaindomain", &api2_getmaindomain}})
    m.functions[name] = [fn](const List& pairs) { return fn(pairs_to_map(pairs)); };
  return m;
});

}  // namespace

std::string getdocroot(std::string_view domain_in) {
  const std::string domain = U::Load::normalize_domain(domain_in);
  const std::string user = current_user();
  if (U::Load::is_valid_name(user) && U::Load::is_valid_name(domain)) {
    try {
      const Map data = U::Load::load_userdata(user, domain);
      if (!data.empty())
        if (const Value* root = data.find("documentroot")) return to_text(*root);
    } catch (const std::exception& e) {
      Debug::log_warn("The user data of “" + domain + "” could not be read: " + get_string(e));
    }
  }
  for (const auto& [parent, domains] : getmultiparked())
    if (domains.is_map())
      if (const Value* root = domains.as_map().find(domain)) return to_text(*root);
  return home_folder() + std::string(PUBLIC_HTML_SUFFIX);
}

DocRootPair getdocroot_with_relative(std::string_view domain) {
  DocRootPair out{getdocroot(domain), {}};
  const std::string prefix = home_folder() + "/";
  out.relative =
      out.docroot.compare(0, prefix.size(), prefix) == 0 ? out.docroot.substr(prefix.size()) : out.docroot;
  return out;
}

std::set<std::string> getdocrootlist(std::string_view user) {
  std::set<std::string> out;
  for (const auto& [domain, root] : DocRoot::getdocroots(user)) out.insert(to_text(root));
  return out;
}

const Map& getmultiparked() {
  if (g_state.multiparked) return *g_state.multiparked;
  Map out;
  for (const auto& [domain, fields] : index()) {
    const std::string type = field_of(fields, U::Constants::FIELD_DOMAIN_TYPE);
    if (type != U::Constants::TYPE_PARKED && type != U::Constants::TYPE_ADDON) continue;
    const std::string parent = field_of(fields, U::Constants::FIELD_PARENT_DOMAIN);
    Value& group = out[parent];
    if (!group.is_map()) group = Value::map();
    group.as_map().set(domain, Value(field_of(fields, U::Constants::FIELD_DOCROOT)));
  }
  return g_state.multiparked.emplace(std::move(out));
}

Map getparked(std::string_view domain) {
  if (const Value* group = getmultiparked().find(domain); group && group->is_map()) return group->as_map();
  return Map{};
}

void flushmultiparked() {
  g_state.multiparked.reset();
  U::Cache::reset_cache();
}

const Map& listsubdomains() {
  if (g_state.subdomains) return *g_state.subdomains;
  const Map idx = index();
  std::vector<std::string> roots;
  for (const auto& [domain, fields] : idx)
    if (field_of(fields, U::Constants::FIELD_DOMAIN_TYPE) != U::Constants::TYPE_SUB) roots.push_back(domain);
  Map out;
  for (const auto& [domain, fields] : idx) {
    if (field_of(fields, U::Constants::FIELD_DOMAIN_TYPE) != U::Constants::TYPE_SUB) continue;
    std::string key = domain;
    std::size_t best = 0;
    for (const auto& root : roots)
      if (root.size() > best && domain.size() > root.size() + 1 &&
          domain.compare(domain.size() - root.size(), root.size(), root) == 0 &&
          domain[domain.size() - root.size() - 1] == '.') {
        best = root.size();
        key = domain.substr(0, domain.size() - root.size() - 1) + SUBDOMAIN_SEPARATOR + root;
      }
    out.set(key, Value(field_of(fields, U::Constants::FIELD_DOCROOT)));
  }
  return g_state.subdomains.emplace(std::move(out));
}

void reset_caches() {
  g_state.clear();
  DocRoot::clear_caches();
}

UrlResolution resolve_url_to_localpath(std::string_view url_in) {
  std::string url(url_in);
  url.erase(0, url.find_first_not_of(" \t\r\n\f\v") == std::string::npos
                   ? url.size()
                   : url.find_first_not_of(" \t\r\n\f\v"));
  auto scheme_end = url.find("://");
  const bool has_scheme = scheme_end != std::string::npos && scheme_end > 0 && url.find(':') == scheme_end;
  if (!has_scheme) {
    url = std::string(DEFAULT_SCHEME) + main_domain() + url;
    scheme_end = url.find("://");
  }
  const std::string protocol = url.substr(0, scheme_end);
  const std::size_t host_start = scheme_end + 3;
  const std::size_t host_end = std::min(url.find('/', host_start), url.size());
  if (protocol.empty() || protocol.find(':') != std::string::npos || host_end == host_start)
    throw_raw<Exceptions::Generic>("The URL “" + std::string(url_in) + "” cannot be resolved.");
  const std::string host = url.substr(host_start, host_end - host_start);
  std::string path = squeeze_slashes(url.substr(host_end));
  if (!path.empty() && path.back() == '/') path.pop_back();

  const bool wildcard =
      std::find(std::begin(WILDCARD_HOSTS), std::end(WILDCARD_HOSTS), host) != std::end(WILDCARD_HOSTS);
  if (!wildcard && !Domain::Authz::user_controls_domain(host)) return {};
  if (climbs(path)) return {};
  const std::string docroot = getdocroot(host);
  if (docroot.empty()) return {};
  return UrlResolution{true, squeeze_slashes(docroot + path), protocol};
}

const std::vector<std::string>& getbasedomains() {
  if (!g_state.basedomains) {
    std::vector<std::string> out;
    if (auto md = main_domain(); !md.empty()) out.push_back(md);
    for (const auto& [parent, domains] : getmultiparked())
      if (domains.is_map())
        for (const auto& [domain, root] : domains.as_map()) out.push_back(domain);
    if (DOMAINS) {
      const Map idx = index();
      for (const auto& d : *DOMAINS) {
        const std::string domain = to_text(d);
        if (!domain.empty() && !idx.contains(domain)) out.push_back(domain);
      }
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    g_state.basedomains = std::move(out);
  }
  TNVAR.set("basedomainscount", Value(static_cast<long long>(g_state.basedomains->size())));
  return *g_state.basedomains;
}

const std::map<std::string, Map, std::less<>>& API() {
  static const std::map<std::string, Map, std::less<>> table = [] {
    std::map<std::string, Map, std::less<>> t;
    for (const char* name :
         {"getbasedomains", "countbasedomains", "getdocroot", "getdocroots", "getmaindomain"})
      t.emplace(name, Map{{"allow_demo", Value(1)}});
    return t;
  }();
  return table;
}

std::optional<Map> api2(std::string_view function) {
  auto it = API().find(function);
  if (it == API().end()) return std::nullopt;
  return it->second;
}

List api2_getbasedomains(const Map&) {
  List out;
  for (const auto& d : getbasedomains()) out.push_back(record({{"domain", Value(d)}}));
  return out;
}

List api2_countbasedomains(const Map&) {
  return List{record({{"count", Value(static_cast<long long>(getbasedomains().size()))}})};
}

List api2_getdocroot(const Map& args) {
  const Value* d = args.find("domain");
  const auto pair = getdocroot_with_relative(d ? to_text(*d) : std::string());
  return List{record({{"docroot", Value(pair.docroot)}, {"reldocroot", Value(pair.relative)}})};
}

List api2_getdocroots(const Map&) {
  const std::string user = current_user();
  if (!U::Load::is_valid_name(user)) return {};
  Map roots = DocRoot::getdocroots(user);
  std::vector<std::string> domains = roots.keys();
  std::sort(domains.begin(), domains.end());
  List out;
  for (const auto& domain : domains)
    out.push_back(record({{"domain", Value(domain)}, {"docroot", *roots.find(domain)}}));
  return out;
}

List api2_getmaindomain(const Map&) {
  return List{record({{"main_domain", Value(main_domain())}})};
}

void DomainLookup_init() {}

}  // namespace Tavrin::DomainLookup
