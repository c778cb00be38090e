#include "Tavrin/Destruct.hpp"

#include <atomic>
#include <cstdlib>

#include "Tavrin/LoadModule.hpp"

namespace Tavrin::Destruct {

namespace {
std::atomic<bool> in_teardown{false};
std::atomic<bool> watching{false};

void on_exit_handler() {
  in_teardown.store(true);
}

// The start-up self-test runs at the start of every program of the product.
LoadModule::ModuleRegistrar bincheck_module("Tavrin::BinCheck", {.preloaded = true});
}  // namespace

namespace detail {
void watch() {
  if (!watching.exchange(true)) std::atexit(on_exit_handler);
}
void enter_global_destruction() {
  in_teardown.store(true);
}
}  // namespace detail

bool in_global_destruction() {
  detail::watch();
  return in_teardown.load();
}

int in_dangerous_global_destruction() {
  if (!in_global_destruction()) return 0;
  return LoadModule::module_is_loaded("Tavrin::BinCheck") && !LoadModule::module_is_loaded("Test::Builder")
             ? 1
             : 0;
}

}  // namespace Tavrin::Destruct
