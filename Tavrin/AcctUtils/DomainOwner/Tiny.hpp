// Tavrin::AcctUtils::DomainOwner::Tiny: the account that owns a domain, with the reason the
// answer was found. Answers are cached for the process.
//
//   auto owner = Tiny::getdomainowner("example.com", {{"default", Value("")}});
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "Tavrin/Value.hpp"

namespace Tavrin::AcctUtils::DomainOwner::Tiny {

// The name returned when no account owns the domain.
inline constexpr const char* DEFAULT_USER_TO_RETURN = "root";
// The reasons.
inline constexpr const char* REASON_VALIASES = "valiases";
inline constexpr const char* REASON_USERDOMAINS = "userdomains";
inline constexpr const char* REASON_TNUSER_FILE = "user file";

// The owner; when none is found and options has "default", that value's text. With
// "skiptruelookup" true the system's domain maps are not read.
std::string getdomainowner(std::string_view domain, const Map& options = {});
// The owner and the reason (empty for the default name).
std::pair<std::string, std::string> getdomainowner_with_reason(std::string_view domain,
                                                               const Map& options = {});
// 1 unless the lookup without the domain maps gives the default name.
int domain_has_owner(std::string_view domain);

// Loads the whole domain → account map as the cache; an uncached domain then has no owner.
void build_domain_cache();
// Adds the map of main domains to the cache.
void build_truedomain_cache();
// Empties both caches. 1.
int clearcache();
// Map domain → [owner, reason].
const Map& get_cache();
bool cache_is_set();

// The domain as the lookup matches it: lower case, one trailing dot dropped.
std::string _normalize(std::string_view domain);
// The lookup itself (of the normalized domain): (owner, reason).
std::pair<std::string, std::string> _getdomainowner(std::string_view domain, const Map& options);

}  // namespace Tavrin::AcctUtils::DomainOwner::Tiny
