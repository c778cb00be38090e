// Tavrin::APICommon::Persona: whether an API call for an account whose workloads are spread
// over child nodes must be refused because it did not come through the parent node, which
// declares itself by passing the parent persona with the call.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "Tavrin/Value.hpp"

namespace Tavrin::APICommon::Persona {

// The persona value of the parent node, and the payload type of a refusal.
inline constexpr std::string_view PARENT = "parent";
inline constexpr std::string_view EXPECT_PARENT_TYPE = "ExpectParent";
// The administrator whose calls are never refused on the administrator side.
inline constexpr std::string_view EXEMPT_ADMIN = "root";

struct Settings {
  // Once set, the account-side check passes without looking.
  bool VERIFIED_ONCE = false;
  // The administrator interface's text asking to send the request for a user to the parent
  // node.
  std::function<std::string(const std::string& user)> send_to_parent_string;
};
extern Settings settings;

// A refusal: the localized message and the typed error payload.
struct Refusal {
  std::string message;
  Value payload;
};

// Account side: nothing when the call may go on. The caller persona is the api.persona
// argument (undefined when absent).
std::optional<Refusal> get_expect_parent_error_pieces(const Value& caller_persona);
// Administrator side, for a call about `user`. Raises the loader's error when the user's record
// cannot be loaded and the user is not a reseller.
std::optional<Refusal> get_vok_expect_parent_error_pieces(const Value& caller_persona,
                                                          const std::string& user);

}  // namespace Tavrin::APICommon::Persona
