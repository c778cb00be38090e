// Tavrin::Time::Local: the local time stamp that starts every log line, and the server's offset
// from UTC, cached and kept in step with changes of the system's time zone.
#pragma once

#include <ctime>
#include <optional>
#include <string>

namespace Tavrin::Time::Local {

struct Settings {
  // The system's local-time zone file (a link to the zone, or a copy of it); below the paths root.
  std::string ETC_LOCALTIME = "/etc/localtime";
};
extern Settings settings;

// "YYYY-MM-DD<delim>HH:MM:SS +HHMM" for the epoch time (default now) in local time. The last
// stamp is cached for its time and delimiter. A time whose year the calendar fields cannot hold
// raises InvalidParameter, here and in get_server_offset_as_offset_string.
std::string localtime2timestamp(std::optional<time_t> when = std::nullopt,
                                const std::string& delimiter = " ");

// The UTC offset as "+HHMM"/"-HHMM" for the moment given (not cached), or the cached offset for
// now (re-read when the zone link changes).
std::string get_server_offset_as_offset_string(std::optional<time_t> when = std::nullopt);

// The cached offset in seconds (negative west of UTC); 0 when the offset text does not parse.
long get_server_offset_in_seconds();

// The offset text for an offset in minutes: the sign of the total, then hours and minutes of
// its absolute value (-345 gives -0545).
std::string offset_minutes_to_string(long minutes);
// Seconds of an offset text; the sign comes from the text ("-0030" is -1800). 0 when it does not parse.
long offset_string_to_seconds(const std::string& text);

// Drops every cache of this module (also done when the zone changes).
void clear_caches();

}  // namespace Tavrin::Time::Local
