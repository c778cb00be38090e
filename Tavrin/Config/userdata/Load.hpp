// Tavrin::Config::userdata::Load: an account's per-domain user data (Constants.hpp has the
// layout). Each file is a data file of the cached data store; an unreadable file gives an
// empty map, except a permission error, which raises. Invalid user or domain names (empty,
// a leading dot, a path separator or another forbidden character) raise plain errors.
//
//   auto main = Load::load_userdata_main("alice");          // main_domain, parked_domains, ...
//   auto docroot = Load::load_userdata("alice", "blog.example.com").find("documentroot");
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Tavrin/Context.hpp"
#include "Tavrin/Value.hpp"

namespace Tavrin::Config::userdata::Load {

// The file's map (a shallow copy); an empty map when it cannot be read. Unless skip_addon_check,
// a missing domain file of an addon domain is read from the file of the subdomain serving it
// (the secure suffix kept). A documentroot loses one trailing "/".
Map load_userdata(std::string_view user, std::string_view file = "main", int skip_addon_check = 0);
// The main map, sanitized (Tavrin::Config::userdata::Utils).
Map load_userdata_main(std::string_view user);
// The secure variant's map.
Map load_ssl_domain_userdata(std::string_view user, std::string_view domain, int skip_addon_check = 0);
// As above; an empty result raises a plain error naming the file and the user.
Map load_userdata_domain_or_die(std::string_view user, std::string_view file, int skip_addon_check = 0);
Map load_ssl_domain_userdata_or_die(std::string_view user, std::string_view domain, int skip_addon_check = 0);

// The map of the domain's real file and the real domain; nothing without a real domain.
struct RealDomainData {
  Map data;
  std::string real_domain;
};
std::optional<RealDomainData> load_userdata_real_domain(std::string_view user, std::string_view domain,
                                                        const Value* main_map = nullptr);

// In the functions below the domain is lower-cased first, and main_map (default: the user's
// main map) that is not a map logs a warning naming the user and counts as empty.
// The main domain for the main domain and parked domains, the serving subdomain for an addon
// domain, else the domain; nothing when the main map has no main_domain.
std::optional<std::string> get_real_domain(std::string_view user, std::string_view domain,
                                           const Value* main_map = nullptr);
bool is_parked_domain(std::string_view user, std::string_view domain, const Value* main_map = nullptr);
// The subdomain serving the addon domain.
std::optional<std::string> is_addon_domain(std::string_view user, std::string_view domain,
                                           const Value* main_map = nullptr);
// "main", "addon", "parked" or "sub"; nothing (with a warning naming the domain) otherwise.
std::optional<std::string> get_domain_type(std::string_view user, std::string_view domain,
                                           const Value* main_map = nullptr);

// The main domain and the subdomains that have a secure file. Must be called for a list.
std::vector<std::string> get_ssl_domains(std::string_view user, Want want = Want::List);

std::string get_userdata_file_for_domain(std::string_view user, std::string_view domain);
// Whether the (secure) domain file exists; another error than not-found, or a path that is not
// a plain file, raises.
bool user_has_domain(std::string_view user, std::string_view domain);
bool user_has_ssl_domain(std::string_view user, std::string_view domain);

std::vector<std::string> get_subdomains(std::string_view user);
std::vector<std::string> get_parked_domains(std::string_view user);
std::vector<std::string> get_addon_domains(std::string_view user);
std::vector<std::string> get_all_domains_for_user(std::string_view user);
ListPtr get_all_domains_for_user_ar(std::string_view user);
// True when the user-data folder is a folder, false when missing; raises otherwise.
bool user_exists(std::string_view user);

// Forget the data store's memory copy of the main file, or of both files of one domain.
void clear_memory_cache_for_user(std::string_view user);
void clear_memory_cache_for_user_vhost(std::string_view user, std::string_view domain);

// The domain with ASCII letters lower-cased.
std::string normalize_domain(std::string_view domain);
// Raises a plain error naming the kind ("user", "domain") for a name that cannot be a file name
// in the user-data folder.
void validate_name_or_die(std::string_view kind, std::string_view name);
bool is_valid_name(std::string_view name);

}  // namespace Tavrin::Config::userdata::Load
