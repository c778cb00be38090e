#include "Tavrin/LoadModule.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>

#include "Tavrin/ErrnoGuard.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/Expected.hpp"
#include "Tavrin/Logger.hpp"
#include "Tavrin/ProcessState.hpp"

namespace Tavrin::LoadModule {

namespace {

constexpr std::string_view kProductNamespace = "Tavrin::";
// A warning that may be silenced is dropped during a base installation unless the running
// program comes from the installed product tree.
constexpr std::string_view kInstalledTree = "/usr/local/tavrin";

// Filled during static initialisation by the registrars, hence built on first use.
std::map<std::string, ModuleDef, std::less<>>& registry() {
  static std::map<std::string, ModuleDef, std::less<>> modules;
  return modules;
}

// The table of loaded modules: path to true (loaded) or false (registered without a value).
std::map<std::string, bool, std::less<>>& table() {
  static std::map<std::string, bool, std::less<>> entries;
  return entries;
}

void reset_table() {
  table().clear();
  for (const auto& [name, def] : registry())
    if (def.preloaded) table()[module_path(name)] = true;
}

ProcessStateRegistrar registrar("Tavrin::LoadModule table", reset_table);

bool is_word(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

std::string running_executable() {
  ErrnoGuard keep;
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

void module_warning(const std::string& text, bool silenceable) {
  ErrnoGuard keep;
  if (silenceable && std::getenv("TAVRIN_BASE_INSTALL") &&
      running_executable().find(kInstalledTree) == std::string::npos) {
    return;
  }
  if (module_is_loaded("Tavrin::Logger")) {
    try {
      Logger::create()->warn(text);
    } catch (...) {
    }
  }
  Logger::plain_warning(text);
}

// Loads a module that is not loaded yet: runs its load step and, with arguments, its import
// step. A module absent from the program leaves no table entry; one whose load step failed
// stays registered without a value.
Expected<void> attempt_load(std::string_view name, const std::vector<std::string>* import_args) {
  const std::string path = module_path(name);
  auto& tab = table();
  if (auto it = tab.find(path); it != tab.end() && !it->second) {
    return Unexpected("Attempt to reload " + path + " aborted: its earlier load failed.");
  }
  auto def = registry().find(name);
  if (def == registry().end()) {
    return Unexpected("The module " + std::string(name) + " (" + path + ") is not part of this program.");
  }
  tab[path] = false;
  try {
    if (def->second.load) def->second.load();
  } catch (...) {
    return Unexpected(get_string(std::current_exception()));
  }
  tab[path] = true;
  if (import_args && def->second.import) {
    try {
      def->second.import(*import_args);
    } catch (...) {
      return Unexpected(get_string(std::current_exception()));
    }
  }
  return {};
}

}  // namespace

void register_module(std::string name, ModuleDef def) {
  const bool preloaded = def.preloaded;
  const std::string path = module_path(name);
  registry()[std::move(name)] = std::move(def);
  if (preloaded) table()[path] = true;
}

void unregister_module(std::string_view name) {
  table().erase(module_path(name));
  if (auto it = registry().find(name); it != registry().end()) registry().erase(it);
}

ModuleState module_state(std::string_view name) {
  auto it = table().find(module_path(name));
  if (it != table().end()) return it->second ? ModuleState::Loaded : ModuleState::Failed;
  return registry().count(name) ? ModuleState::Available : ModuleState::Absent;
}

bool is_valid_module_name(std::string_view name) {
  std::size_t i = 0;
  if (name.empty() || !(is_word(name[0]) && !(name[0] >= '0' && name[0] <= '9'))) return false;
  while (i < name.size() && is_word(name[i])) ++i;
  while (i < name.size()) {
    if (name[i] == '\'') {
      ++i;
    } else if (name.compare(i, 2, "::") == 0) {
      i += 2;
    } else {
      return false;
    }
    std::size_t start = i;
    while (i < name.size() && is_word(name[i])) ++i;
    if (i == start) return false;
  }
  return true;
}

std::string module_path(std::string_view name) {
  std::string path(name);
  if (path.empty()) return path;
  for (auto pos = path.find("::"); pos != std::string::npos; pos = path.find("::", pos + 1))
    path.replace(pos, 2, 1, '/');
  if (!path.ends_with(MODULE_EXTENSION)) path += MODULE_EXTENSION;
  return path;
}

bool module_is_loaded(std::string_view name) {
  auto it = table().find(module_path(name));
  return it != table().end() && it->second;
}

bool tavrin_namespace_module_is_loaded(std::string_view relative_name) {
  return module_is_loaded(std::string(kProductNamespace) + std::string(relative_name));
}

std::string load_named_module(std::string_view name, const List& args) {
  if (name.find('/') != std::string_view::npos) {
    throw_raw<Exceptions::InvalidParameter>("The module name “" + std::string(name) +
                                            "” contains a path separator “/”");
  }
  if (module_is_loaded(name)) return std::string(name);
  ErrnoGuard keep;
  if (!is_valid_module_name(name)) {
    throw_exception<Exceptions::InvalidParameter>("The module name “[_1]” is not a valid module name",
                                                  {Value(name)});
  }
  std::vector<std::string> import_args;
  bool bad_arg = false;
  for (const auto& a : args) {
    if (!a.is_scalar()) bad_arg = true;
    import_args.push_back(to_text(a));
  }
  if (bad_arg) {
    std::string joined;
    for (const auto& a : import_args) joined += (joined.empty() ? "" : " ") + a;
    throw_raw<Exceptions::InvalidParameter>("The import arguments must be plain texts: " + joined);
  }
  Expected<void> got = attempt_load(name, args.empty() ? nullptr : &import_args);
  if (!got)
    throw_exception<Exceptions::ModuleLoadError>(Map{{"module", Value(name)}, {"error", Value(got.error())}});
  return std::string(name);
}

bool loadmodule(std::string_view relative_name) {
  if (tavrin_namespace_module_is_loaded(relative_name)) return true;
  if (relative_name.empty()) {
    module_warning("loadmodule: no module name was given.", false);
    return false;
  }
  if (!is_valid_module_name(relative_name)) {
    module_warning("The module name “" + std::string(relative_name) + "” is invalid; not loaded.", false);
    return false;
  }
  const std::string full = std::string(kProductNamespace) + std::string(relative_name);
  Expected<void> got = attempt_load(full, nullptr);
  if (!got) {
    module_warning("Module “" + full + "” did not load: " + got.error(), false);
    return false;
  }
  return true;
}

bool lazy_load_module(std::string_view name) {
  if (table().count(module_path(name))) return false;
  if (!is_valid_module_name(name)) {
    module_warning("The module name “" + std::string(name) + "” is invalid; not loaded.", false);
    return false;
  }
  Expected<void> got = attempt_load(name, nullptr);
  if (!got) {
    table().erase(module_path(name));
    module_warning("The system failed to lazy-load the module “" + std::string(name) + "”: " + got.error(),
                   true);
    return false;
  }
  return true;
}

std::vector<std::pair<std::string, bool>> loaded_modules_table() {
  return {table().begin(), table().end()};
}

}  // namespace Tavrin::LoadModule
