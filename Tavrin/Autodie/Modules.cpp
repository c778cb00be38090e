// The wrappers as modules: each is "Tavrin::Autodie::CORE::<name>", loaded (marked in the
// module table) on its first call or when the front end imports it by name.
#include <array>
#include <string>

#include "Tavrin/Autodie.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/LoadModule.hpp"

namespace Tavrin::Autodie {
namespace {

constexpr std::array<std::string_view, 17> kWrappers{
    "open",     "syswrite_sigguard",
    "syswrite", "print",
    "exists",   "exists_nofollow",
    "stat",     "lstat",
    "seek",     "close",
    "rename",   "fcntl",
    "truncate", "chmod",
    "link",     "unlink_if_exists",
    "read",
};

struct Registrations {
  Registrations() {
    for (auto name : kWrappers)
      LoadModule::register_module(std::string(detail::CORE_PREFIX) + std::string(name), {});
    // The front end is linked in and loaded from the start; import() loads wrappers by name.
    LoadModule::register_module("Tavrin::Autodie", {.preloaded = true});
  }
};
Registrations registrations;

}  // namespace

void import(const std::vector<std::string>& names) {
  for (const auto& name : names) {
    bool known = false;
    for (auto w : kWrappers) known = known || w == name;
    if (!known) throw_raw<Exceptions::Generic>("Tavrin::Autodie has no wrapper “" + name + "”.");
    LoadModule::load_named_module(std::string(detail::CORE_PREFIX) + name);
  }
}

void detail::use(std::string_view module) {
  if (!LoadModule::module_is_loaded(module)) LoadModule::load_named_module(module);
}

}  // namespace Tavrin::Autodie
