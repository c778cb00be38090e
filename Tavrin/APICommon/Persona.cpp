#include "Tavrin/APICommon/Persona.hpp"

#include "Tavrin/APICommon/Error.hpp"
#include "Tavrin/App.hpp"
#include "Tavrin/ErrnoGuard.hpp"
#include "Tavrin/Exception/Localize.hpp"
#include "Tavrin/ProcessState.hpp"
#include "Tavrin/Shared.hpp"

namespace Tavrin::APICommon::Persona {

namespace {

std::string send_to_parent(const std::string& user) {
  return API::localize("Send requests for the account “[_1]” to its parent node.", {Value(user)});
}

ProcessStateRegistrar reg("Tavrin::APICommon::Persona VERIFIED_ONCE", [] { settings.VERIFIED_ONCE = false; });

std::string _str_tavrin() {
  return API::localize("Send this request to the parent node of this account.");
}

using MessageFn = std::function<std::string(const std::optional<std::string>&)>;

std::optional<Refusal> _get_expect_parent_error_pieces(const Value& caller_persona, const MessageFn& message,
                                                       const std::optional<std::string>& user) {
  if (caller_persona.is_scalar() && !caller_persona.is_undef() && to_text(caller_persona) == PARENT)
    return std::nullopt;
  settings.VERIFIED_ONCE = false;
  ErrnoGuard errno_guard;
  if (user) {
    if (user->empty()) return std::nullopt;
    std::optional<Map> record;
    std::exception_ptr failure;
    try {
      record = API::Account::checks.load_user_or_die(*user);
    } catch (...) {
      failure = std::current_exception();
    }
    if (!record) {
      if (API::Account::checks.is_reseller(*user)) return std::nullopt;
      std::rethrow_exception(failure);
    }
    const Value* workloads = record->find("child_workloads");
    if (!workloads || !truthy(*workloads)) return std::nullopt;
  }
  return Refusal{message(user), Error::convert_to_payload(EXPECT_PARENT_TYPE)};
}

}  // namespace

Settings settings{false, send_to_parent};

std::optional<Refusal> get_expect_parent_error_pieces(const Value& caller_persona) {
  if (settings.VERIFIED_ONCE) return std::nullopt;
  settings.VERIFIED_ONCE = true;
  if (App::is_webmail()) return std::nullopt;
  return _get_expect_parent_error_pieces(
      caller_persona, [](const std::optional<std::string>&) { return _str_tavrin(); }, std::nullopt);
}

std::optional<Refusal> get_vok_expect_parent_error_pieces(const Value& caller_persona,
                                                          const std::string& user) {
  if (user == EXEMPT_ADMIN) return std::nullopt;
  return _get_expect_parent_error_pieces(
      caller_persona,
      [](const std::optional<std::string>& u) { return settings.send_to_parent_string(u.value_or("")); },
      user);
}

}  // namespace Tavrin::APICommon::Persona
