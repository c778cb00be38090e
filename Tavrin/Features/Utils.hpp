// Tavrin::Features::Utils: the feature keys of an account record and the test on them.
#pragma once

#include <string>
#include <string_view>

#include "Tavrin/Value.hpp"

namespace Tavrin::Features::Utils {

// The value that switches a feature off.
inline constexpr const char* OFF = "0";
// The prefix of a feature's key in the account record.
inline constexpr const char* KEY_PREFIX = "FEATURE-";
// The feature list item that allows calendar delegation.
inline constexpr const char* CALENDAR_DELEGATION = "caldav_delegation";

// 0 when the record's key of the feature holds the off value, else 1 (a missing key counts as
// on). Raises for an empty record or name.
int tnuser_data_has_feature(const Map& record, std::string_view feature);
// The record key of a feature: the prefix and the name in upper case.
std::string _make_feature_key(std::string_view feature);
// 1 when the user's merged feature lists give the calendar-delegation item the on value.
int calendar_delegation_available_for(std::string_view user);

}  // namespace Tavrin::Features::Utils
