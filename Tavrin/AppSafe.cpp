#include "Tavrin/AppSafe.hpp"

#include "Tavrin/App.hpp"
#include "Tavrin/ProcessState.hpp"

namespace Tavrin::AppSafe {

namespace {

struct State {
  Table table;
  bool webmail_built = false;
};
State state;

ProcessStateRegistrar reg("Tavrin::AppSafe table", [] { state = State{}; });

// The rows of the webmail allow-list (module, version, function). None are known to this build.
struct Row {
  const char* module;
  const char* version;
  const char* function;
};
constexpr Row WEBMAIL_ROWS[] = {{nullptr, nullptr, nullptr}};

void ensure_built() {
  if (!state.webmail_built) load_webmail_appsafe();
}

}  // namespace

void load_webmail_appsafe() {
  ModuleMap webmail;
  for (const auto& row : WEBMAIL_ROWS)
    if (row.module) webmail[row.module][row.version][row.function] = 1;
  state.table[std::string(WEBMAIL)] = std::move(webmail);
  state.webmail_built = true;
}

int checksafefunc(std::string_view module, std::string_view function, std::string_view version) {
  ensure_built();
  auto app = state.table.find(App::settings.appname);
  if (app == state.table.end()) return 0;
  auto mod = app->second.find(module);
  if (mod == app->second.end()) return 0;
  auto ver = mod->second.find(version);
  if (ver == mod->second.end()) return 0;
  auto fn = ver->second.find(function);
  return fn == ver->second.end() ? 0 : fn->second;
}

int makewebmailsafe(std::string_view module, std::string_view version, std::string_view function) {
  ensure_built();
  state.table[std::string(WEBMAIL)][std::string(module)][std::string(version)][std::string(function)] = 1;
  return 1;
}

const Table& table() {
  ensure_built();
  return state.table;
}

}  // namespace Tavrin::AppSafe
