// Dates of Tavrin::Ext::Locale::Maketext::Utils, with ICU's CLDR patterns.
#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cmath>
#include <ctime>
#include <memory>

#include "Tavrin/Exception.hpp"
#include "Tavrin/Ext/Locale/Maketext/Utils.hpp"
#include "Tavrin/Seams.hpp"

namespace Tavrin::Ext::Locale {

using Utils = Maketext::Utils;

namespace {

// Zone of a When whose input names none, such as undef or a bare epoch.
constexpr const char* kDefaultZone = "UTC";

// An instant in seconds since 1970 and the ICU name of the zone to show it in; datetime multiplies
// the seconds by 1000 because ICU counts in milliseconds.
struct When {
  double epoch = 0;
  std::string zone = kDefaultZone;
};

// Takes an optional minus, at least one digit and an optional decimal part: "-5", "12." and "1.25"
// pass, while "-", ".5" and "1e3" fail and are then read by when_of as zone names.
bool is_epoch(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && s[i] == '-') ++i;
  std::size_t digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  }
  return digits > 0 && i == s.size();
}

int field(const Map& m, std::string_view key, int fallback) {
  const Value* v = m.find(key);
  if (!v) return fallback;
  double d = to_number(*v);
  if (std::isnan(d)) return fallback;
  // Clamped before the cast, since converting a double outside the range of int is undefined;
  // inside the range the fraction is cut, so 3.9 gives 3.
  return d > 1e6 ? 1000000 : d < -1e6 ? -1000000 : static_cast<int>(d);
}

// Undef means now in UTC, a map holds wall-clock fields in its time_zone, and text is "epoch",
// "epoch:zone" or a bare zone name, which means now in that zone.
When when_of(const Value& v) {
  When w;
  w.epoch = static_cast<double>(Tavrin::now());
  if (v.is_undef()) return w;
  if (v.is_map()) {
    const Map& m = v.as_map();
    if (const Value* z = m.find("time_zone")) w.zone = Tavrin::to_text(*z);
    std::tm tm{};
    tm.tm_year = field(m, "year", 1970) - 1900;
    tm.tm_mon = field(m, "month", 1) - 1;
    tm.tm_mday = field(m, "day", 1);
    tm.tm_hour = field(m, "hour", 0);
    tm.tm_min = field(m, "minute", 0);
    tm.tm_sec = field(m, "second", 0);
    // The fields are read as if they were UTC, and timegm carries overflow, so month 13 becomes
    // January of the next year.
    double utc = static_cast<double>(timegm(&tm));
    std::unique_ptr<icu::TimeZone> tz(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(w.zone)));
    int32_t raw = 0, dst = 0;
    UErrorCode status = U_ZERO_ERROR;
    tz->getOffset(utc * 1000.0, true, raw, dst, status);
    // Wall time minus the zone's offset is the real epoch: noon in New York in July has raw
    // -18000000 and dst 3600000, so 14400 seconds are added, giving 16:00 UTC.
    w.epoch = utc - (U_SUCCESS(status) ? (raw + dst) / 1000.0 : 0);
    return w;
  }
  std::string s = Tavrin::to_text(v);
  if (s.empty()) return w;
  std::string number = s;
  std::size_t colon = s.find(':');
  // Cut at the first colon, so "0:GMT+05:30" keeps the zone "GMT+05:30" whole.
  if (colon != std::string::npos) number = s.substr(0, colon);
  if (is_epoch(number)) {
    w.epoch = std::strtod(number.c_str(), nullptr);
    if (colon != std::string::npos) w.zone = s.substr(colon + 1);
    return w;
  }
  w.zone = s;
  return w;
}

}  // namespace

std::string Utils::datetime(const Value& when_value, const Value& format_value) {
  When w = when_of(when_value);
  std::string tag = language_tag().value_or(BASE_LANGUAGE_TAG);
  for (char& c : tag)
    if (c == '-') c = '_';
  icu::Locale locale(tag.c_str());
  std::unique_ptr<icu::TimeZone> tz(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(w.zone)));
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::DateFormat> fmt;
  std::string format = format_value.is_undef() ? "date_format_long" : Tavrin::to_text(format_value);
  static const std::pair<const char*, icu::DateFormat::EStyle> styles[] = {
      {"short", icu::DateFormat::kShort},
      {"medium", icu::DateFormat::kMedium},
      {"long", icu::DateFormat::kLong},
      {"full", icu::DateFormat::kFull}};
  // The rest after the prefix must equal a style name; "date_format_longer" matches none and ends
  // up as a SimpleDateFormat pattern.
  auto style_of = [&](std::string_view prefix) -> std::optional<icu::DateFormat::EStyle> {
    if (format.rfind(prefix, 0) != 0) return std::nullopt;
    for (const auto& [name, style] : styles)
      if (format.substr(prefix.size()) == name) return style;
    return std::nullopt;
  };
  if (auto s = style_of("date_format_")) {
    fmt.reset(icu::DateFormat::createDateInstance(*s, locale));
  } else if (auto t = style_of("time_format_")) {
    fmt.reset(icu::DateFormat::createTimeInstance(*t, locale));
  } else if (auto d = style_of("datetime_format_")) {
    fmt.reset(icu::DateFormat::createDateTimeInstance(*d, *d, locale));
  } else {
    fmt = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString::fromUTF8(format), locale, status);
  }
  // The style factories report failure by returning null and SimpleDateFormat by status, so both
  // are checked.
  if (!fmt || U_FAILURE(status))
    throw_raw<Exceptions::LocaleError>("The date format “" + format + "” cannot be used.");
  // A new formatter uses the host's default zone until this call.
  fmt->setTimeZone(*tz);
  icu::UnicodeString out;
  fmt->format(w.epoch * 1000.0, out);
  std::string text;
  out.toUTF8String(text);
  return text;
}

std::string Utils::current_year() {
  return datetime(Value(), Value("yyyy"));
}

std::string Utils::is_future(const Value& when, const Value& future, const Value& past) {
  // The comparison is strict, so the present second counts as past, and so does undef.
  double epoch = when_of(when).epoch;
  return Tavrin::to_text(epoch > static_cast<double>(Tavrin::now()) ? future : past);
}

}  // namespace Tavrin::Ext::Locale
