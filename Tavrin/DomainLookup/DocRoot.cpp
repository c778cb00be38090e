/*
 * Builds a user's map from domain to document root by resolving each domain to the name whose user
 * data is read, then keeps the finished map until the caches are cleared.
 */
#include "Tavrin/DomainLookup/DocRoot.hpp"

#include <map>
#include <string>

#include "Tavrin/Config/userdata/Load.hpp"
#include "Tavrin/Config/userdata/Utils.hpp"
#include "Tavrin/ProcessState.hpp"

namespace Tavrin::DomainLookup::DocRoot {

namespace U = Config::userdata;

namespace {
std::map<std::string, Map, std::less<>> g_docroots;
ProcessStateRegistrar g_reg("Tavrin::DomainLookup::DocRoot", [] { g_docroots.clear(); });
}  // namespace

Map getdocroots(std::string_view user) {
  if (auto it = g_docroots.find(user); it != g_docroots.end()) return it->second;
  Map out;
  const Value main(U::Load::load_userdata_main(user));
  for (const auto& domain : U::Utils::get_all_domains(main.as_map())) {
    auto real = U::Load::get_real_domain(user, domain, &main);
    if (!real || !U::Load::is_valid_name(*real)) continue;
    const Map data = U::Load::load_userdata(user, *real);
    // The key is the listed domain, not the resolved name, so domains sharing one user-data entry
    // each get its root.
    if (const Value* root = data.find("documentroot"); root && truthy(*root))
      out.set(domain, Value(to_text(*root)));
  }
  // Even an empty map is held, so later user-data changes stay unseen until a clear.
  g_docroots.emplace(std::string(user), out);
  return out;
}

void clear_caches() {
  g_docroots.clear();
}

}  // namespace Tavrin::DomainLookup::DocRoot
