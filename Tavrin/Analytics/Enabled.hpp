// Tavrin::Analytics::Enabled: whether usage analytics is switched on (its switch file exists),
// answered once per process.
#pragma once

namespace Tavrin::Analytics::Enabled {

// 1 when the switch file exists, else 0; the first answer is kept until clear_cache().
int is_enabled();
void clear_cache();

}  // namespace Tavrin::Analytics::Enabled
