#include "Tavrin/Paths.hpp"

namespace Tavrin::Paths {

Settings settings;

std::string rooted(std::string_view abs) {
  std::string out = settings.root;
  out.append(abs);
  return out;
}

}  // namespace Tavrin::Paths
