// Tavrin::Ext::I18N::LangTags: the language-tag operations that the locale engine needs when it
// widens a list of requested tags (RFC 3066 style tags such as "en-us", "pt-br", "i-default").
// Tags are compared case-insensitively and returned in lower case.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Tavrin::Ext::I18N::LangTags {

// Whether the text is a language tag: alphanumeric subtags of 1 to 8 characters joined by "-",
// the first of 2 to 8 letters (or "i"/"x" for the IANA and private forms).
bool is_language_tag(std::string_view text);
// A tag for a tag or a POSIX locale name ("en_US.UTF-8" -> "en-us"); nothing for other values
// ("C", "POSIX", empty text, garbage).
std::optional<std::string> locale2language_tag(std::string_view value);
// Other tags that name the same language ("he" and "iw", "id" and "in", "yi" and "ji").
std::vector<std::string> alternate_language_tags(std::string_view tag);
// The tag's super-tags, longest first ("de-at-vienna" -> "de-at", "de").
std::vector<std::string> super_languages(std::string_view tag);
// The tags, each followed directly by its super-tags that are not already listed.
std::vector<std::string> implicate_supers(const std::vector<std::string>& tags);
// The tags, then the super-tags that are not already listed, after all of them.
std::vector<std::string> implicate_supers_strictly(const std::vector<std::string>& tags);
// Last-resort tags for the list: the primary languages of the tags that are not in it yet,
// then "en".
std::vector<std::string> panic_languages(const std::vector<std::string>& tags);

namespace Detect {
// The environment's preferred tags: under a web server HTTP_ACCEPT_LANGUAGE (by quality), else
// LANGUAGE, LC_ALL, LC_MESSAGES and LANG.
std::vector<std::string> detect();
}  // namespace Detect

}  // namespace Tavrin::Ext::I18N::LangTags
