// Tavrin::API::Mime: the API module "Mime", with which an account lists and changes what its web
// server does with its files: MIME types (AddType lines), handlers (AddHandler lines), redirects
// (host-conditioned rewrite rules and Redirect lines) and hotlink protection (referrer
// conditions with one rewrite rule), in the .htaccess file of every document root.
//
// Every function runs through the call frame (Tavrin::API::execute) with an argument object and
// a result; it returns 1 on success and nothing on failure, the reason recorded in the result.
// The redirect and hotlink writers install a root's changed file only after the web server's
// configuration test has accepted it. Outside text never becomes a second directive or a flag:
// control characters are refused everywhere, and names are limited to what the directives take.
//
//   auto r = Tavrin::API::execute("Mime", "add_mime", {{"type", "text/x-notes"}, {"extension", ".notes"}});
#pragma once

#include <string>
#include <string_view>

#include "Tavrin/API/Mime/Maps.hpp"
#include "Tavrin/API/Table.hpp"
#include "Tavrin/Value.hpp"

namespace Tavrin::API::Mime {

// The server role of the whole module and the features of its function groups.
inline constexpr std::string_view ROLE = "webserver";
inline constexpr std::string_view FEATURE_MIME = "mime";
inline constexpr std::string_view FEATURE_HANDLERS = "handlers";
inline constexpr std::string_view FEATURE_REDIRECTS = "redirects";
inline constexpr std::string_view FEATURE_HOTLINK = "hotlink";

// The selector words of the listing functions and the field that marks each entry's origin.
inline constexpr std::string_view WORD_SYSTEM = "system";
inline constexpr std::string_view WORD_USER = "user";
inline constexpr std::string_view ORIGIN_FIELD = "origin";

// Hotlink protection's state words.
inline constexpr std::string_view HOTLINK_ENABLED = "enabled";
inline constexpr std::string_view HOTLINK_DISABLED = "disabled";
// Separator of protected extensions in a hotlink record, and the default list.
inline constexpr char HOTLINK_EXT_SEPARATOR = ',';
inline constexpr std::string_view DEFAULT_HOTLINK_EXTENSIONS = "jpg,jpeg,gif,png,bmp";
// The line that lets requests without a referrer through, and the referrer condition opening.
inline constexpr std::string_view REFERER_COND = "RewriteCond %{HTTP_REFERER} ";
inline constexpr std::string_view ALLOW_NULL_LINE = "RewriteCond %{HTTP_REFERER} !^$";
inline constexpr std::string_view EMPTY_REFERER = "!^$";
// A rule target that means "refuse, do not redirect".
inline constexpr std::string_view NO_REDIRECT = "-";
// The account's main web folder below the home folder.
inline constexpr std::string_view MAIN_WEB_FOLDER = "/public_html";

// A domain that stands for every domain, a second match-anything value, the word shown for
// both, and the marker of a set option.
inline constexpr std::string_view ANY_DOMAIN = ".*";
inline constexpr std::string_view MATCH_ANYTHING = "(.*)";
inline constexpr std::string_view ALL_WORD = "ALL";
inline constexpr std::string_view CHECKED = "checked";
// What a redirect applies to without a source, and what a destination without a scheme gets.
inline constexpr std::string_view DEFAULT_SOURCE = "/";
inline constexpr std::string_view DEFAULT_SCHEME = "http://";
// The two redirect types add_redirect accepts.
inline constexpr std::string_view REDIRECT_PERMANENT = "permanent";
inline constexpr std::string_view REDIRECT_TEMPORARY = "temp";
// The host prefix that a domain's "www" form has.
inline constexpr std::string_view WWW_PREFIX = "www.";
// The labels of redirect_info.
inline constexpr std::string_view LABEL_ALL_URLS = "All Requested URLs";
inline constexpr std::string_view LABEL_ALL_DOMAINS = "Every domain of the site";
// A delete_redirect source that means the whole site.
inline constexpr std::string_view WHOLE_SITE_SOURCE = "/*";

// The module's function table (%API): the role for the whole module, a feature per group.
const Table& table();

Value list_mime(Args& args, Result& result);
Value add_mime(Args& args, Result& result);
Value delete_mime(Args& args, Result& result);
Value list_handlers(Args& args, Result& result);
Value add_handler(Args& args, Result& result);
Value delete_handler(Args& args, Result& result);
Value list_redirects(Args& args, Result& result);
Value add_redirect(Args& args, Result& result);
Value delete_redirect(Args& args, Result& result);
Value redirect_info(Args& args, Result& result);
Value get_redirect(Args& args, Result& result);
Value list_hotlinks(Args& args, Result& result);
Value add_hotlink(Args& args, Result& result);
Value delete_hotlink(Args& args, Result& result);

// 1 when the text is "type/subtype", each part 1 to 127 characters of letters, digits and
// !#$&.+-^_; nothing (undefined) otherwise.
Value _is_valid_mime_type(std::string_view text);
// Raises when the domain has no document root.
void _validate_docroot(std::string_view domain, std::string_view docroot);
// Raises when the domain's owner is not the account.
void _validate_domain_ownership(std::string_view domain);
// Sets, in `urls`, every URL of the account's domains (main, sub, parked and addon domains, with
// and without the host prefix, under both web schemes).
void _collect_default_hotlink_urls(Map& urls);

// Whether outside text holds a control character (a line feed, NUL, ...): such text is refused.
bool _has_control_character(std::string_view text);

}  // namespace Tavrin::API::Mime
