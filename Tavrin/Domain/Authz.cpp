#include "Tavrin/Domain/Authz.hpp"

#include "Tavrin/Config/userdata/Load.hpp"
#include "Tavrin/PwCache.hpp"
#include "Tavrin/Tavrin.hpp"

namespace Tavrin::Domain::Authz {

namespace L = Config::userdata::Load;

bool user_controls_domain(std::string_view domain_in) {
  const std::string domain = L::normalize_domain(domain_in);
  if (domain.empty()) return false;
  const auto user = PwCache::getusername();
  if (user && L::is_valid_name(*user))
    for (const auto& d : L::get_all_domains_for_user(*user))
      if (L::normalize_domain(d) == domain) return true;
  if (DOMAINS)
    for (const auto& d : *DOMAINS)
      if (L::normalize_domain(to_text(d)) == domain) return true;
  return false;
}

}  // namespace Tavrin::Domain::Authz
