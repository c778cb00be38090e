/*
 * Answers lookups of the account's home through a replaceable provider that is asked afresh on
 * each call, so nothing is cached here; without a provider an empty context comes back, and the
 * lookups end in an empty string or the effective uid.
 */
#include "Tavrin/SafeDir/Home.hpp"

#include <utility>

#include "Tavrin/Seams.hpp"

namespace Tavrin::SafeDir::Home {

Settings settings;

std::function<Context()> fixed(Context context) {
  return [context = std::move(context)] { return context; };
}

Context current() {
  return settings.provider ? settings.provider() : Context{};
}

namespace {
bool perl_true(std::string_view s) {
  return !s.empty() && s != "0";
}
}  // namespace

std::string homedir_or_context(std::string_view given) {
  if (perl_true(given)) return std::string(given);
  return current().homedir.value_or("");
}

std::string abshomedir_or_context(std::string_view given) {
  if (perl_true(given)) return std::string(given);
  return current().abshomedir.value_or("");
}

std::string cache_uid() {
  std::string uid = current().uid;
  if (!uid.empty()) return uid;
  return std::to_string(seams.geteuid());
}

}  // namespace Tavrin::SafeDir::Home
