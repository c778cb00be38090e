// Tavrin::APICommon::Error: the typed error payload that an API result carries as its data,
// and the type of an error object.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Tavrin/Value.hpp"

namespace Tavrin::APICommon::Error {

inline constexpr std::string_view TYPE_KEY = "type";
inline constexpr std::string_view DETAILS_KEY = "detail";

// {type: type, detail: {pairs} or undefined when there are none}.
Value convert_to_payload(std::string_view type, const Map& extra = {});

// Nothing for a value that is not an object; a product exception's "type" field when it is
// true; otherwise the object's class name.
std::optional<std::string> get_type(const Value& error);

}  // namespace Tavrin::APICommon::Error
