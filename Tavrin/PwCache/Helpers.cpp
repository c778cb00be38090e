#include "Tavrin/PwCache/Helpers.hpp"

#include "Tavrin/Carp.hpp"
#include "Tavrin/Debug.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/Paths.hpp"

namespace Tavrin::PwCache::Helpers {

namespace {
struct State {
  Provider provider;
  bool skip_uid_cache = false;
};
State state;
}  // namespace

void init(Provider provider, bool skip) {
  state.provider = std::move(provider);
  state.skip_uid_cache = skip;
}

void tiedto(Provider provider) {
  state.provider = std::move(provider);
}
Provider tiedto() {
  return state.provider;
}
bool istied() {
  return state.provider != nullptr;
}

void deinit() {
  state.provider.reset();
  state.skip_uid_cache = false;
}

void no_uid_cache() {
  state.skip_uid_cache = true;
}
void uid_cache() {
  state.skip_uid_cache = false;
}
bool skip_uid_cache() {
  return state.skip_uid_cache;
}

std::string default_conf_dir() {
  return Paths::rooted("/etc");
}
std::string default_product_dir() {
  return Paths::rooted("/var/tavrin");
}

void confess(std::string_view message) {
  throw_raw<Exceptions::Generic>(Carp::safe_longmess(message));
}
void cluck(std::string_view message) {
  Debug::log_warn(Carp::safe_longmess(message));
}

}  // namespace Tavrin::PwCache::Helpers
