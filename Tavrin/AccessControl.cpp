#include "Tavrin/AccessControl.hpp"

#include "Tavrin/Config/LoadTnUserFile.hpp"
#include "Tavrin/Config/Username.hpp"
#include "Tavrin/Reseller.hpp"

namespace Tavrin::AccessControl {

bool user_has_access_to_account(std::string_view user, std::string_view account) {
  if (user.empty() || account.empty()) return false;
  if (user == account || user == Reseller::kRootUser) return true;
  if (!Config::Username::is_valid(account) || !Reseller::isreseller(std::string(user))) return false;
  auto record = Config::LoadTnUserFile::load_if_exists(account);
  if (!record) return false;
  const Value* owner = record->map().find("OWNER");
  return owner && to_text(*owner) == user;
}

}  // namespace Tavrin::AccessControl
