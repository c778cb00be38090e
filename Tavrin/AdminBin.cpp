#include "Tavrin/AdminBin.hpp"

#include "Tavrin/AdminBin/Call.hpp"
#include "Tavrin/JSON.hpp"
#include "Tavrin/LoadModule.hpp"

namespace Tavrin::AdminBin {

namespace {
LoadModule::ModuleRegistrar module("Tavrin::AdminBin", {.load = [] {}});
}

std::string adminstor(std::string_view bin, std::string_view name, const Value& input) {
  auto answer = Call::call(bin, name, ADMINSTOR_FUNCTION, List{input});
  if (!answer || answer->is_undef()) return {};
  if (answer->is_bytes()) return answer->as_bytes();
  return JSON::Dump(*answer);
}

}  // namespace Tavrin::AdminBin
