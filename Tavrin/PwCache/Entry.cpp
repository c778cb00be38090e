#include "Tavrin/PwCache/Entry.hpp"

namespace Tavrin::PwCache {

List Entry::to_list() const {
  return List{Value(name),          Value(passwd),   Value(uid),         Value(gid),   Value(quota),
              Value(comment),       Value(gecos),    Value(dir),         Value(shell), Value(shadow_warn),
              Value(shadow_change), Value(pw_mtime), Value(shadow_mtime)};
}

}  // namespace Tavrin::PwCache
