// Tavrin::DomainLookup: domain questions for the current account (the effective uid's user):
// document roots, parked and addon domains by parent, subdomains, base domains, and the local
// path a URL of one of its domains stands for. Answers are built once per process from the
// user data and the domain index; reset_caches forgets them.
//
//   auto root = Tavrin::DomainLookup::getdocroot("example.com");   // "/home/alice/public_html"
//   auto r = Tavrin::DomainLookup::resolve_url_to_localpath("/images/a.png");
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "Tavrin/Value.hpp"

namespace Tavrin::DomainLookup {

inline constexpr int PERMIT_MEMORY_CACHE = 1;
// The public web folder below the home folder: the document root of a domain without one.
inline constexpr std::string_view PUBLIC_HTML_SUFFIX = "/public_html";
// What a URL without a scheme is taken to start with (then the main domain).
inline constexpr std::string_view DEFAULT_SCHEME = "http://";
// Hosts of a URL that stand for every domain and need no ownership check.
inline constexpr std::string_view WILDCARD_HOSTS[] = {".*", "(.*)"};
// Put between a subdomain's own part and its root domain in listsubdomains keys.
inline constexpr char SUBDOMAIN_SEPARATOR = '_';

// The document root of the domain (lower-cased): its user-data file's documentroot, else the
// root it has as a parked or addon domain, else the home folder's public web folder.
std::string getdocroot(std::string_view domain);
// The document root and the same path relative to the home folder.
struct DocRootPair {
  std::string docroot;
  std::string relative;
};
DocRootPair getdocroot_with_relative(std::string_view domain);
// Every document root of the user's domains.
std::set<std::string> getdocrootlist(std::string_view user);

// Map parent domain → map parked or addon domain → document root.
const Map& getmultiparked();
// The map of one parent; an empty map when it has none.
Map getparked(std::string_view domain);
// Forgets getmultiparked's map and the domain index's memory copy.
void flushmultiparked();
// Map subdomain key → document root; the key has SUBDOMAIN_SEPARATOR where its root domain
// begins ("blog_example.com").
const Map& listsubdomains();
void reset_caches();

struct UrlResolution {
  bool ok = false;
  std::string localpath;
  std::string protocol;
};
// The local path the URL stands for. Not ok when the host is not one of the user's domains, has
// no document root, or the path climbs out of the document root with "..". Raises a plain
// error for a URL that cannot be split into scheme, host and path.
UrlResolution resolve_url_to_localpath(std::string_view url);

// The sorted, distinct base domains: the main domain, the parked and addon domains, and the
// account context's domains the index does not hold. Sets TNVAR basedomainscount.
const std::vector<std::string>& getbasedomains();

// The legacy API-2 table: function name → options.
const std::map<std::string, Map, std::less<>>& API();
// A copy of the function's options, or nothing.
std::optional<Map> api2(std::string_view function);
// [{domain}] per base domain.
List api2_getbasedomains(const Map& args = {});
// [{count}]
List api2_countbasedomains(const Map& args = {});
// [{docroot, reldocroot}] of args' "domain".
List api2_getdocroot(const Map& args = {});
// [{domain, docroot}] per domain of the account, sorted by domain.
List api2_getdocroots(const Map& args = {});
// [{main_domain}]
List api2_getmaindomain(const Map& args = {});

void DomainLookup_init();

}  // namespace Tavrin::DomainLookup
