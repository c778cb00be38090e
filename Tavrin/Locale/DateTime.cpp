// Dates of the locale handle, formatted with the locale's CLDR patterns (ICU).
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <memory>

#include "Tavrin/Exception.hpp"
#include "Tavrin/Locale.hpp"
#include "Tavrin/Locale/Detail.hpp"
#include "Tavrin/Regex.hpp"
#include "Tavrin/Seams.hpp"

namespace Tavrin::Locale {
namespace {

// The digits the pattern below matched; they always convert.
int to_int(const std::string& digits) {
  // Base 10 is given explicitly, so “08” reads as 8 and not as an octal number.
  return static_cast<int>(std::strtol(digits.c_str(), nullptr, 10));
}

// Epoch seconds of an ISO 8601 time ("2024-02-29T12:30:00Z", "2024-02-29 12:30:00+02:00");
// raises InvalidParameter for anything else.
double iso2unix(std::string_view text) {
  // Groups 1 to 3 hold the date, 4 to 6 the time, 7 the fraction with its dot and 8 the zone. The
  // time and the zone may be left out, and a fraction needs seconds before it.
  static const Regex iso(
      "^(\\d{4})-(\\d{2})-(\\d{2})(?:[T "
      "](\\d{2}):(\\d{2})(?::(\\d{2})(\\.\\d+)?)?)?\\s*(Z|[+-]\\d{2}:?\\d{2})?$",
      Regex::DollarEndOnly);
  auto m = iso.search(text);
  if (!m)
    throw_exception<Exceptions::InvalidParameter>("The value “[_1]” is not a valid ISO 8601 time.",
                                                  {Value(text)});
  // A group that did not match counts as 0, so a date alone means midnight.
  auto num = [&](int g) { return m->matched(g) ? to_int(std::string(m->group(g))) : 0; };
  struct tm tm {};
  // struct tm counts years from 1900 and months from 0: 2024-02 is stored as 124 and 1.
  tm.tm_year = num(1) - 1900;
  tm.tm_mon = num(2) - 1;
  tm.tm_mday = num(3);
  tm.tm_hour = num(4);
  tm.tm_min = num(5);
  tm.tm_sec = num(6);
  if (tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 ||
      tm.tm_min > 59 || tm.tm_sec > 60) {
    throw_exception<Exceptions::InvalidParameter>("The value “[_1]” is not a valid ISO 8601 time.",
                                                  {Value(text)});
  }
  // timegm() reads the fields as UTC whatever the process's time zone is; a written offset is
  // taken off below.
  double epoch = static_cast<double>(timegm(&tm));
  if (m->matched(7)) epoch += std::strtod(std::string("0").append(m->group(7)).c_str(), nullptr);
  if (m->matched(8) && m->group(8) != "Z") {
    std::string z(m->group(8));
    int sign = z[0] == '-' ? -1 : 1;
    z.erase(std::remove(z.begin(), z.end(), ':'), z.end());
    int hh = to_int(z.substr(1, 2)), mm = to_int(z.substr(3, 2));
    // A plus sign means local time is ahead of UTC, so the offset is subtracted: 12:30 at +02:00
    // loses 7200 seconds and becomes 10:30 UTC.
    epoch -= sign * (hh * 3600 + mm * 60);
  }
  return epoch;
}

// An empty text means the current time, while a false value that has text, such as 0, is converted
// as a number. Text of digits and dots is taken as epoch seconds; any other character sends it to
// iso2unix(), which may raise.
double to_epoch(const Value& when) {
  std::string text = Tavrin::to_text(when);
  if (!truthy(when)) return text.empty() ? static_cast<double>(Tavrin::now()) : to_number(when);
  if (text.find_first_not_of("0123456789.") != std::string::npos) return iso2unix(text);
  return to_number(when);
}

// Named formats must match exactly; any other text is compiled as a CLDR pattern, and a bad one
// raises InvalidParameter. The ICU factories can return null, which datetime() checks.
std::unique_ptr<icu::DateFormat> make_format(const std::string& format, const icu::Locale& loc) {
  static const std::pair<const char*, icu::DateFormat::EStyle> styles[] = {
      {"short", icu::DateFormat::kShort},
      {"medium", icu::DateFormat::kMedium},
      {"long", icu::DateFormat::kLong},
      {"full", icu::DateFormat::kFull}};
  for (const auto& [word, style] : styles) {
    if (format == std::string("date_format_") + word)
      return std::unique_ptr<icu::DateFormat>(icu::DateFormat::createDateInstance(style, loc));
    if (format == std::string("time_format_") + word)
      return std::unique_ptr<icu::DateFormat>(icu::DateFormat::createTimeInstance(style, loc));
    if (format == std::string("datetime_format_") + word)
      return std::unique_ptr<icu::DateFormat>(icu::DateFormat::createDateTimeInstance(style, style, loc));
  }
  UErrorCode status = U_ZERO_ERROR;
  auto df = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString::fromUTF8(format), loc, status);
  if (U_FAILURE(status))
    throw_exception<Exceptions::InvalidParameter>("The date format “[_1]” is not valid.", {Value(format)});
  return df;
}

}  // namespace

// Uses the process's local time zone, whereas datetime() defaults to UTC, so around New Year the
// two can give different years.
int Handle::current_year() const {
  time_t t = Tavrin::now();
  struct tm tm {};
  localtime_r(&t, &tm);
  return tm.tm_year + 1900;
}

std::string Handle::datetime(const Value& when, const std::optional<std::string>& format,
                             const std::optional<std::string>& zone) {
  double epoch = to_epoch(when);
  icu::Locale loc = icu::Locale::createCanonical(get_language_tag().c_str());
  auto df = make_format(format.value_or("date_format_long"), loc);
  if (!df) throw_raw<Exceptions::LocaleError>("The date formats of the locale could not be loaded.");
  // ICU answers an unknown zone name with a GMT zone rather than null, so the dereference below
  // holds.
  std::unique_ptr<icu::TimeZone> tz(
      icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone.value_or("UTC"))));
  df->setTimeZone(*tz);
  icu::UnicodeString out;
  // ICU dates count milliseconds, hence the factor 1000.
  df->format(epoch * 1000.0, out);
  std::string text;
  out.toUTF8String(text);
  return text;
}

std::string Handle::local_datetime(const Value& when, const std::optional<std::string>& format) {
  const char* tz = std::getenv("TZ");
  return datetime(when, format, tz ? std::optional<std::string>(tz) : detail::system_time_zone());
}

Map Handle::get_lookup_hash_of_multi_epoch_datetime(const List& epochs,
                                                    const std::optional<std::string>& format,
                                                    const std::optional<std::string>& zone) {
  Map out;
  // Results are keyed by the text of the epoch, so repeated epochs share one entry.
  for (const auto& e : epochs) out.set(Tavrin::to_text(e), Value(datetime(e, format, zone)));
  return out;
}

namespace detail {

std::string system_time_zone() {
  std::unique_ptr<icu::TimeZone> tz(icu::TimeZone::detectHostTimeZone());
  icu::UnicodeString id;
  tz->getID(id);
  std::string text;
  id.toUTF8String(text);
  return text.empty() ? "UTC" : text;
}

std::string product_version() {
  return "11.118.0.3";
}

}  // namespace detail

}  // namespace Tavrin::Locale
