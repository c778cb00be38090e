#include "Tavrin/Mime.hpp"

#include "Tavrin/API/Mime/Maps.hpp"
#include "Tavrin/Autodie.hpp"

namespace Tavrin::Mime {

namespace {

template <class M>
Pairs pairs(const M& map) {
  return Pairs(map.begin(), map.end());
}

template <class M>
Pairs user_pairs(const API::Mime::UserMap<M>& user) {
  if (user.message) Autodie::print(*user.message);
  return user.map ? pairs(*user.map) : Pairs();
}

}  // namespace

Pairs system_mime() { return pairs(API::Mime::_system_mime()); }
Pairs user_mime() { return user_pairs(API::Mime::_user_mime()); }
Pairs system_handlers() { return pairs(API::Mime::_system_handlers()); }
Pairs user_handlers() { return user_pairs(API::Mime::_user_handlers()); }

}  // namespace Tavrin::Mime
