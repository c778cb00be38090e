/*
 * Keeps one process-wide context in a function-local static pointer that is never null: installing
 * null puts a fresh default in place, so account_context() can always dereference it.
 */
#include "Tavrin/Locale/AccountContext.hpp"

namespace Tavrin::Locale {
namespace {
std::shared_ptr<AccountContext>& current() {
  static std::shared_ptr<AccountContext> c = std::make_shared<AccountContext>();
  return c;
}
}  // namespace

AccountContext::~AccountContext() = default;

AccountContext& account_context() {
  return *current();
}

void set_account_context(std::shared_ptr<AccountContext> context) {
  current() = context ? std::move(context) : std::make_shared<AccountContext>();
}

}  // namespace Tavrin::Locale
