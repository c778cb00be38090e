#include "Tavrin/DB/Utils.hpp"

namespace Tavrin::DB::Utils {

std::string username_to_dbowner(std::string_view user) {
  std::string out;
  out.reserve(user.size());
  for (char c : user)
    if (DBOWNER_STRIPPED.find(c) == std::string_view::npos) out.push_back(c);
  return out;
}

std::optional<std::string> username_to_dbowner(const std::optional<std::string>& user) {
  if (!user) return std::nullopt;
  return username_to_dbowner(std::string_view(*user));
}

}  // namespace Tavrin::DB::Utils
