// Tavrin::HttpUtils::Htaccess: the web server's per-directory configuration file (.htaccess) of a
// document root: opening it under a file transaction, reading, writing and removing redirects
// (host-conditioned rewrite rules and Redirect / RedirectMatch lines), and installing a changed
// text only after the web server's configuration test has accepted a copy of it.
//
//   auto installed = Htaccess::setupredirection({.docroot = root, .domain = "example.com",
//                                                .redirecturl = "https://example.org/"});
//   if (!installed) report(installed.error());
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Tavrin/Expected.hpp"
#include "Tavrin/Transaction/File/BaseReader.hpp"
#include "Tavrin/Transaction/File/Raw.hpp"

namespace Tavrin::HttpUtils::Htaccess {

inline constexpr std::string_view HTACCESS_SUFFIX = "/.htaccess";
inline constexpr mode_t HTACCESS_PERMS = 0644;

// Words of redirect entries and statuses.
inline constexpr std::string_view KIND_REWRITE = "rewrite";
inline constexpr std::string_view KIND_REDIRECT = "redirect";
inline constexpr std::string_view TYPE_PERMANENT = "permanent";
inline constexpr std::string_view TYPE_TEMPORARY = "temporary";
inline constexpr std::string_view ANY_DOMAIN = ".*";
inline constexpr std::string_view STATUS_NOT_REDIRECTED = "not redirected";
inline constexpr std::string_view STATUS_FAILED = "unknown";
inline constexpr std::string_view INSTALL_OK = "htaccess installed";

// The open modes: the transaction class each one uses.
enum class Mode { READWRITE, READONLY };
extern const std::map<Mode, std::string> MODES;

// What a change gives: the installation's message, or the error text.
using Status = Expected<std::string>;

// The file of a document root.
std::string htaccess_path(std::string_view docroot);

// An open file: exactly one of the two is set.
struct Opened {
  std::unique_ptr<Transaction::File::Raw> rw;
  std::unique_ptr<Transaction::File::BaseReader> ro;
  // The text held (empty when the file does not exist).
  std::string text();
};

// READWRITE checks the root's ownership first. Raises on failure (logged at debug level > 3).
Opened open(std::string_view docroot, Mode mode);
std::unique_ptr<Transaction::File::BaseReader> open_htaccess_ro(std::string_view docroot);
// Creates the root (0755) when missing, then opens its file with the transaction class named
// (a value of MODES). A failure stores its message in Tavrin::TNERROR under the running module
// (App::settings.context), is logged as open logs, and raises.
Opened _open_htaccess(std::string_view docroot, std::string_view class_name);
std::unique_ptr<Transaction::File::Raw> open_htaccess_rw(std::string_view docroot);
// 1 when the path is missing or owned by the effective user; raises IO::BadOwnership otherwise.
int _validate_ownership(std::string_view path);

struct RedirectEntry {
  std::string docroot;
  std::optional<int> matchwww;  // rewrite entries only
  int wildcard = 0;
  std::string kind;
  std::string domain;
  std::string sourceurl;
  std::string targeturl;
  std::string type;
  std::optional<std::string> opts;       // rewrite entries only
  std::optional<int> statuscode;         // absent for a rule without a redirect code
  std::optional<std::string> arguments;  // Redirect / RedirectMatch entries only
};

// Every redirect of the user's document roots (default: the context's user), or of one root.
std::vector<RedirectEntry> getredirects(std::optional<std::string> docroot = std::nullopt,
                                        std::optional<std::string> user = std::nullopt);

struct RewriteInfo {
  std::string status;
  std::string url;
  int redirected = 0;
};
// Where the domain's host-conditioned rule (or a RedirectMatch) sends it; memoized per root and
// domain until the file changes.
RewriteInfo getrewriteinfo(std::string_view docroot, std::string_view domain,
                           std::optional<time_t> now = std::nullopt);

struct RewriteMemo {
  std::string status;
  std::optional<std::string> url;
  time_t mtime = 0;
};
// The memo of getrewriteinfo: root → domain → record.
extern std::map<std::string, std::map<std::string, RewriteMemo>> rewrite_cache_ref;
extern int rewrite_cache_changed;
void clear_rewrite_cache();

struct RedirectionOptions {
  std::string docroot;
  std::string domain;
  std::string redirecturl;
  std::string code;
  std::optional<std::string> matchurl;
  int rdwww = 0;
  std::optional<std::string> rewriteopts;
  bool exclude_dest_protocol = false;
  // The source path of the domain's redirect that this one replaces: it is removed (as by
  // disableredirection) in the same transaction, so that concurrent writers leave one rule.
  std::optional<std::string> replace_source;
};
// Writes a redirect rule for the domain; raises for missing options or a URL without scheme
// or host; other failures come back as the error.
Status setupredirection(const RedirectionOptions& opts);
// Makes sure the root's file turns the rewrite engine on and inherits rules.
Status setup_rewrite(std::string_view docroot);
// Removes the domain's redirect rules (those with an R flag, each with all its conditions) for
// the source path (and destination, when given); every other line stays, in its order.
Status disableredirection(std::string_view docroot, std::string_view domain, std::string_view source,
                          const std::optional<std::string>& destination = std::nullopt);
// The text as disableredirection leaves it.
std::string _without_redirection(std::string_view text, std::string_view domain, std::string_view source,
                                 const std::optional<std::string>& destination = std::nullopt);

// Whether a rewrite rule (its conditions, each line without its line feed, and the rule line) goes.
using RuleGroupTest = std::function<bool(const std::vector<std::string>& conds, const std::string& rule)>;
// The text's lines (each with a line feed) without the rule groups that `remove` picks: a group
// goes with all its conditions, while the other lines between them stay in place. Conditions that
// no rule follows are dropped at the end.
std::vector<std::string> without_rule_groups(std::string_view text, const RuleGroupTest& remove);
// Whether the rule line redirects (an R flag).
bool _is_redirect_rule(std::string_view rule_line);
// Whether the line (its line feed aside) ends in a backslash: the next line continues it.
bool _continues(std::string_view line);
// Ends the text with a line feed, and with an empty line after a continued last line, so that a
// line appended after it stands on its own.
void end_continued_line(std::string& text);

// The permanent word for a value containing "301" or "perm" (any case), else the temporary word.
std::string redirect_type(std::string_view type_or_code);

// The host condition lines (secure-protocol lines first when a value is given).
std::vector<std::string> _redirect_htaccess_cond(std::string_view domain, std::string_view escaped_domain,
                                                 int rdwww, std::optional<std::string> secure = std::nullopt);
// The transaction's lines without the domain's host-conditioned redirect rules (R flag), each with
// all its conditions (when a domain is given), and with an engine line first when none was
// there; each line ends in a line feed.
std::pair<int, std::vector<std::string>> _normalize_htaccess_lines(
    Transaction::File::Raw& trans, std::optional<std::string> domain = std::nullopt);

// The request paths that certificate validation must reach (Tavrin::ApacheConf::DCV).
std::vector<std::string> _get_redirect_exclusions();
// Appends one request-path exclusion condition for each non-empty text, in sorted order; 1.
int _add_missing_dcv_exclusions(std::vector<std::string> exclusions, std::vector<std::string>& lines);

// --- test and install ----------------------------------------------------------------------

// Tests a copy of the transaction's text with the web server and saves the transaction only
// when it passes; the transaction is closed either way.
Status test_and_install_htaccess(std::string_view installdir, Transaction::File::Raw* htaccess_trans);
std::string _wrap_lines_not_already_inside_directory_block_with_directory_block(std::string_view text,
                                                                                std::string_view installdir);
// The web server's complaint about the root's current file, or nothing when it passes.
std::optional<std::string> get_error_in_current_htaccess(std::string_view docroot);
std::optional<std::string> _get_error_in_htaccess(std::string_view path);
// The error output of the configuration test of the file.
std::string _check_path(std::string_view path);
// The configuration lines put before the tested text: they make the web server read the copy on
// its own (log, the modules the directives need).
std::string _test_file_header();

// --- protected directives ------------------------------------------------------------------

// The tag and application name of the section this module writes.
inline constexpr std::string_view PROTECT_TAG = "TDP";
inline constexpr std::string_view PROTECT_APP = "Tavrin directory privacy tools";

struct ProtectedDirectives {
  std::optional<std::string> auth_type;
  std::string auth_name;
  std::string passwd_file;
  int protected_ = 0;  // "protected" is the record's key
};
struct ProtectedUpdate {
  std::optional<std::string> auth_name;
  std::optional<std::string> passwd_file;
};

// The password-protection directives of the root's file (the last of each kind wins).
ProtectedDirectives get_protected_directives(std::string_view docroot);
// Replaces them with one marked section (or removes them when not protected); raises on failure.
ProtectedDirectives set_protected_directives(std::string_view docroot, const ProtectedDirectives& rec);
// Rewrites the existing AuthName / AuthUserFile lines in place; raises on failure.
ProtectedDirectives update_protected_directives(std::string_view docroot, const ProtectedUpdate& upd);
void append_section_header(std::string_view tag, std::string_view app, std::vector<std::string>& lines);
void append_section_footer(std::string_view tag, std::string_view app, std::vector<std::string>& lines);
std::string _quoted(std::string_view text);
// Backslashes and double quotes escaped with a backslash.
std::string _escape(std::string_view text);
// The inverse of _escape.
std::string _unescape(std::string_view text);

}  // namespace Tavrin::HttpUtils::Htaccess
