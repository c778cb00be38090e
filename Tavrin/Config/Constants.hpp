// Tavrin::Config::Constants: fixed names of the product configuration (default themes and a few
// limits).
#pragma once

#include <array>

namespace Tavrin::Config::Constants {

inline constexpr const char* DEFAULT_TAVRIN_THEME = "lumen";
inline constexpr const char* DEFAULT_WEBMAIL_THEME = "lumen";
inline constexpr const char* DEFAULT_TAVRIN_MAILONLY_THEME = "mailonly";
inline constexpr const char* DEFAULT_WEBMAIL_MAILONLY_THEME = "mailonly";
// Longest time, in seconds, that a stream of the home folder may run.
inline constexpr long MAX_HOMEDIR_STREAM_TIME = 172800;
inline constexpr std::array<const char*, 6> DORMANT_SERVICES_LIST = {"tavrind", "tavrinlogd", "dnsadmin",
                                                                     "spamd",   "tailwatchd", "tavdavd"};

}  // namespace Tavrin::Config::Constants
