#include "Tavrin/AdminBin/Call.hpp"

namespace Tavrin::AdminBin::Call {

Settings settings;

std::optional<Value> call(std::string_view bin, std::string_view ns, std::string_view function,
                          const List& args) {
  if (!settings.handler) return std::nullopt;
  return settings.handler(bin, ns, function, args);
}

}  // namespace Tavrin::AdminBin::Call
