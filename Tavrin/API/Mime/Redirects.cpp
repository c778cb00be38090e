// The redirect functions of the Mime API module: listing, adding (with the loop guard) and
// removing redirects, and what a domain redirects to.
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>

#include "Tavrin/API/Mime.hpp"
#include "Tavrin/API/Mime/Detail.hpp"
#include "Tavrin/AcctUtils/DomainOwner/Tiny.hpp"
#include "Tavrin/Args.hpp"
#include "Tavrin/ChildErrorStringifier.hpp"
#include "Tavrin/DomainLookup.hpp"
#include "Tavrin/Encoder/URI.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/HttpUtils/Htaccess.hpp"
#include "Tavrin/Regex.hpp"
#include "Tavrin/Result.hpp"
#include "Tavrin/SafeDir.hpp"
#include "Tavrin/SafeDir/Fixup.hpp"
#include "Tavrin/StringFunc/UnquoteMeta.hpp"
#include "Tavrin/Tavrin.hpp"
#include "Tavrin/UTF8/Utils.hpp"

namespace Tavrin::API::Mime {

namespace H = HttpUtils::Htaccess;
using detail::text_of;

namespace {

// The prefix of the pattern that finds a Redirect line by its arguments.
constexpr std::string_view REDIRECT_LINE_FIND = "^\\s*redirect(match)?\\s+";
// The longest destination a redirect may have.
constexpr std::size_t MAX_DESTINATION = 255;

bool is_any_domain(std::string_view domain) {
  return domain == ANY_DOMAIN || domain == MATCH_ANYTHING;
}

Value record_of(const H::RedirectEntry& e) {
  Map m;
  m.set("docroot", Value(e.docroot));
  if (e.matchwww) m.set("matchwww", Value(*e.matchwww));
  m.set("wildcard", Value(e.wildcard));
  m.set("kind", Value(e.kind));
  m.set("domain", Value(e.domain));
  m.set("sourceurl", Value(e.sourceurl));
  m.set("targeturl", Value(e.targeturl));
  m.set("type", Value(e.type));
  if (e.opts) m.set("opts", Value(*e.opts));
  m.set("statuscode", e.statuscode ? Value(*e.statuscode) : Value());
  if (e.arguments) m.set("arguments", Value(*e.arguments));
  return Value(std::move(m));
}

std::string main_domain() {
  if (TNDATA)
    if (const Value* dns = TNDATA->find("DNS")) return to_text(*dns);
  return {};
}

struct Place {
  bool ok = false;
  std::string path;
  std::string protocol;
};

Place resolve(const std::string& url) {
  try {
    auto r = DomainLookup::resolve_url_to_localpath(url);
    return {r.ok, r.localpath, r.protocol};
  } catch (const std::exception&) {
    return {};
  }
}

bool is_folder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string strip_trailing_slashes(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

// The destination cleaned as a URL: a scheme when it has none, decoded, without whitespace
// other than the blanks it was given.
std::string clean_destination(std::string dest) {
  static const Regex full_url("^\\S+[:][/][/].+");
  static const Regex scheme_only("^\\S+[:][/][/]$");
  // A scheme alone is no destination (not a host named after the scheme).
  if (scheme_only.test(dest)) return {};
  if (!full_url.test(dest)) dest = std::string(DEFAULT_SCHEME) + dest;
  if (auto plus = dest.find('+'); plus != std::string::npos) dest.replace(plus, 1, "%2B");
  dest = Encoder::URI::uri_decode_str(dest);
  std::string spaced;
  for (char c : dest) spaced += c == ' ' ? std::string("%20") : std::string(1, c);
  std::string out;
  for (char c : spaced)
    if (!isspace(static_cast<unsigned char>(c))) out += c;
  std::size_t at = 0;
  while ((at = out.find("%20", at)) != std::string::npos) out.replace(at, 3, " "), at += 1;
  return out;
}

// Refuses a redirect whose destination is the source itself (or, with a wildcard, below it).
// Returns the error text, or "" (setting `exclude_protocol` when the two differ only by scheme).
std::string loop_error(const std::string& domain, const std::string& source, const std::string& dest,
                       bool wildcard, const Value& redirect_www, bool& exclude_protocol) {
  Place src;
  if (is_any_domain(domain)) {
    src = {true, homedir.get().value_or("") + "/" + source, "http"};
  } else {
    src = resolve(std::string(DEFAULT_SCHEME) + domain + "/" + source);
  }
  const Place dst = resolve(dest);
  const std::string test_url = strip_trailing_slashes(dest);
  const std::string test_source = strip_trailing_slashes(source);
  std::string test_domain;
  if (auto s = dest.find("//"); s != std::string::npos) {
    auto e = dest.find('/', s + 2);
    test_domain = dest.substr(s + 2, e == std::string::npos ? std::string::npos : e - s - 2);
  }
  const bool www_form = !redirect_www.is_undef() && to_text(redirect_www) != "1";
  const bool same_domain =
      test_domain == domain || (www_form && test_domain == std::string(WWW_PREFIX) + domain);
  const bool both_local = src.ok && dst.ok;
  auto refuse_or_exclude = [&](std::string message) {
    if (src.protocol == dst.protocol) return message;
    exclude_protocol = true;
    return std::string();
  };
  if (wildcard) {
    if (same_domain && both_local && dst.path.compare(0, src.path.size(), src.path) == 0)
      return refuse_or_exclude(Phrase{
          "A wildcard redirect from “[_1]” to “[_2]” on “[_3]” would send every request "
          "below “[_4]” to itself again, without end. Choose a destination outside the "
          "source folder.",
          {Value(source), Value(dest), Value(domain),
           Value(src.path)}}.to_string());
    return {};
  }
  if (std::string(DEFAULT_SCHEME) + domain + "/" + test_source == test_url ||
      (same_domain && both_local && src.path == dst.path)) {
    std::string e = refuse_or_exclude(Phrase{
        "A redirect from “[_1]” to “[_2]” would send the request to itself "
        "(“[_3]” is “[_4]”), without end.",
        {Value(test_source), Value(test_url), Value(src.path),
         Value(dst.path)}}.to_string());
    if (!e.empty()) return e;
  }
  static const Regex bare_host("http\\://[^/]+$");
  if (is_any_domain(domain) && both_local && bare_host.test(test_url))
    return refuse_or_exclude(Phrase{
        "A redirect of every domain to the bare host “[_1]” would send the request to "
        "itself again, without end. Give a path in the destination.",
        {Value(test_url)}}.to_string());
  return {};
}

// One of the account's document roots, reached without a link that leads out of the home.
bool is_account_docroot(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const auto roots = detail::docroots();
  if (std::find(roots.begin(), roots.end(), path) == roots.end()) return false;
  const std::string home = homedir.get().value_or("");
  if (home.empty()) return false;
  char real_root[PATH_MAX], real_home[PATH_MAX];
  if (!::realpath(path.c_str(), real_root) || !::realpath(home.c_str(), real_home)) return false;
  return SafeDir::_path_is_within_homedir(real_root, real_home) == 1;
}

}  // namespace

Value list_redirects(Args& args, Result& result) {
  const std::string regex = text_of(args.get("regex"));
  std::optional<Regex> keep;
  if (!regex.empty()) keep.emplace(regex);
  List out;
  for (const auto& e : H::getredirects(std::nullopt, detail::account())) {
    if (keep && !keep->test(e.sourceurl)) continue;
    Value rec = record_of(e);
    Map& m = rec.as_map();
    m.set("source", Value(e.sourceurl));
    m.set("displaysourceurl", Value(is_any_domain(e.sourceurl) ? std::string(ALL_WORD) : e.sourceurl));
    m.set("destination", Value(e.targeturl));
    if (e.domain == ANY_DOMAIN) {
      m.set("urldomain", Value(main_domain()));
      m.set("displaydomain", Value(ALL_WORD));
    } else {
      m.set("urldomain", Value(e.domain));
      m.set("displaydomain", Value(e.domain));
    }
    m.set("matchwww_text", Value(e.matchwww.value_or(0) ? std::string(CHECKED) : std::string()));
    m.set("wildcard_text", Value(e.wildcard ? std::string(CHECKED) : std::string()));
    out.push_back(std::move(rec));
  }
  std::stable_sort(out.begin(), out.end(), [](const Value& a, const Value& b) {
    return to_text(*a.as_map().find("displaydomain")) < to_text(*b.as_map().find("displaydomain"));
  });
  result.data(Value(std::move(out)));
  return Value(1);
}

Value add_redirect(Args& args, Result& result) {
  std::string domain = text_of(args.get_required("domain"));
  std::string dest = text_of(args.get_required("redirect"));
  Value src_v = args.get("src");
  std::string source =
      src_v.is_undef() || text_of(src_v).empty() ? std::string(DEFAULT_SOURCE) : text_of(src_v);
  std::string type = text_of(args.get("type"));
  bool wildcard = truthy(args.get("redirect_wildcard"));
  const Value redirect_www = args.get("redirect_www");

  static const Regex full_url("^\\S+[:][/][/]");
  if (full_url.test(source))
    throw_exception<Exceptions::InvalidParameter>(
        "The source of a redirect is a path on the domain, such as “/old”, not a full URL such as “[_1]”.",
        {Value(source)});
  // Control characters, also percent-encoded ones, would end the directive line early.
  if (_has_control_character(source) || _has_control_character(Encoder::URI::uri_decode_str_noform(source)) ||
      _has_control_character(dest) || _has_control_character(Encoder::URI::uri_decode_str(dest)) ||
      _has_control_character(domain)) {
    result.error("You must give a redirect type and a valid destination URL.");
    return Value();
  }
  if (type != REDIRECT_PERMANENT && type != REDIRECT_TEMPORARY) type = REDIRECT_PERMANENT;

  dest = clean_destination(dest);
  if (dest.size() > MAX_DESTINATION) {
    result.error("The URL is too long.");
    return Value();
  }
  if (dest.size() == DEFAULT_SCHEME.size()) dest.clear();

  source = Regex("\\?[^\\?]*").replace(source, "");
  source = Regex("[\\t\\n\\r\\f]+").replace(source, "");
  source = UTF8::Utils::quotemeta(source);

  if (type.empty() || dest.empty() || dest.front() == '/') {
    result.error("You must give a redirect type and a valid destination URL.");
    return Value();
  }
  if (source.ends_with("\\*")) source.resize(source.size() - 2), wildcard = true;
  if (dest.ends_with("*")) dest.pop_back(), wildcard = true;

  // No leading slash; a slash needs no escape in the web server's patterns.
  source = Regex("^(?:\\\\?/)+").replace(source, "", false);
  source = Regex("\\\\/").replace(source, "/");
  const std::string plain_source = StringFunc::UnquoteMeta::unquotemeta(source);

  bool exclude_protocol = false;
  std::string loop = loop_error(domain.empty() ? std::string(ANY_DOMAIN) : domain, plain_source, dest,
                                wildcard, redirect_www, exclude_protocol);
  if (!loop.empty()) {
    result.raw_error(Value(loop));
    return Value();
  }

  if (domain.empty()) domain = ANY_DOMAIN;
  const std::string docroot = DomainLookup::getdocroot(domain);

  std::string matchurl = source;
  const std::string optional_slash = source.ends_with("/") ? "?" : "/?";
  bool add_slash = wildcard;
  if (!wildcard) {
    Place src = is_any_domain(domain) ? Place{true, homedir.get().value_or("") + "/" + plain_source, "http"}
                                      : resolve(std::string(DEFAULT_SCHEME) + domain + "/" + plain_source);
    static const Regex page(
        "\\.(html|htm|jsp|cgi|pl|php|asp|ppl|plx|perl|shtml|js|php[1-9][0-9]*|phtml|pht|phtm)$");
    add_slash = src.ok ? is_folder(src.path) : !page.test(plain_source);
  }
  if (add_slash) matchurl += optional_slash;
  matchurl += wildcard ? "(.*)$" : "$";

  static const Regex host_only("^\\S+[:][/][/][^/]+$");
  if (host_only.test(dest)) dest += "/";

  static const Regex temp("temp", Regex::Caseless);
  int rdwww = redirect_www.is_undef() ? 0 : static_cast<int>(to_number(redirect_www));
  H::Status installed = H::setupredirection({.docroot = docroot,
                                             .domain = domain,
                                             .redirecturl = dest,
                                             .code = temp.test(type) ? "302" : "301",
                                             .matchurl = matchurl,
                                             .rdwww = rdwww,
                                             .exclude_dest_protocol = exclude_protocol,
                                             .replace_source = "/" + plain_source});
  if (installed && domain == ANY_DOMAIN) {
    for (const auto& root : detail::docroots()) {
      installed = H::setup_rewrite(root);
      if (!installed) break;
    }
  }
  if (!installed) {
    result.raw_error(Value(installed.error()));
    return Value();
  }
  result.raw_message(Value(installed.value()));
  return Value(1);
}

Value delete_redirect(Args& args, Result& result) {
  const std::string domain = text_of(args.get("domain"));
  const Value docroot_v = args.get("docroot");
  std::string docroot;
  if (!docroot_v.is_undef() && !text_of(docroot_v).empty()) {
    auto fixed = SafeDir::Fixup::homedirfixup(text_of(docroot_v));
    if (!fixed || !is_account_docroot(*fixed))
      throw_exception<Exceptions::InvalidParameter>(
          "The folder “[_1]” is not a document root of this account.", {docroot_v});
    docroot = *fixed;
  } else {
    docroot = DomainLookup::getdocroot(domain);
  }
  const Value args_v = args.get("args");
  H::Status status = [&]() -> H::Status {
    if (args_v.is_undef() || text_of(args_v).empty()) {
      std::string src = text_of(args.get("src"));
      src.erase(0, std::min(src.find_first_not_of(" \t\r\n\f\v"), src.size()));
      if (src == WHOLE_SITE_SOURCE) src.clear();
      return H::disableredirection(docroot, domain.empty() ? ANY_DOMAIN : domain, src);
    }
    std::string wanted = detail::trim(text_of(args_v));
    std::transform(wanted.begin(), wanted.end(), wanted.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    const Regex line_re(std::string(REDIRECT_LINE_FIND) + UTF8::Utils::quotemeta(wanted) + "$",
                        Regex::Caseless);
    std::unique_ptr<Transaction::File::Raw> trans;
    try {
      trans = H::open_htaccess_rw(docroot);
    } catch (const std::exception& e) {
      return Unexpected(get_string_no_id(e));
    }
    std::string kept;
    for (const auto& line : detail::lines_with_ends(trans->text())) {
      std::string bare = line.substr(0, line.size() - 1);
      // Leading blanks off, or else trailing ones.
      std::size_t lead = bare.find_first_not_of(" \t\r\f\v");
      if (lead != 0 && lead != std::string::npos)
        bare.erase(0, lead);
      else if (lead == 0)
        bare.erase(bare.find_last_not_of(" \t\r\f\v") + 1);
      if (!line_re.test(bare)) kept += line;
    }
    trans->text() = kept;
    return H::test_and_install_htaccess(docroot, trans.get());
  }();
  if (!status) {
    result.raw_error(Value(status.error()));
    return Value();
  }
  result.raw_message(Value(status.value()));
  return Value(1);
}

Value redirect_info(Args& args, Result& result) {
  std::string url = text_of(args.get("url"));
  std::string domain = text_of(args.get("domain"));
  if (is_any_domain(url)) url = LABEL_ALL_URLS;
  if (domain == ANY_DOMAIN) domain = LABEL_ALL_DOMAINS;
  result.data(Value::map({{"url", Value(url)}, {"domain", Value(domain)}}));
  return Value(1);
}

void _validate_domain_ownership(std::string_view domain) {
  const std::string owner = AcctUtils::DomainOwner::Tiny::getdomainowner(domain, Map{{"default", Value("")}});
  if (owner.empty() || owner != detail::account())
    throw_exception<Exceptions::InvalidParameter>("The domain “[_1]” does not belong to this account.",
                                                  {Value(domain)});
}

void _validate_docroot(std::string_view domain, std::string_view docroot) {
  if (docroot.empty())
    throw_exception<Exceptions::InvalidParameter>(
        "The domain “[_1]” has no document root, so it cannot be redirected.", {Value(domain)});
}

Value get_redirect(Args& args, Result& result) {
  const std::string domain = text_of(args.get_length_required("domain"));
  _validate_domain_ownership(domain);
  const std::string docroot = DomainLookup::getdocroot(domain);
  _validate_docroot(domain, docroot);
  auto info = H::getrewriteinfo(docroot, domain);
  std::string url = Regex("\\%\\{REQUEST_URI\\}").replace(info.url, std::string(DEFAULT_SOURCE));
  url = Regex("\\$1").replace(url, "");
  result.data(Value::map(
      {{"redirection_enabled", Value(info.redirected)}, {"url", url.empty() ? Value() : Value(url)}}));
  return Value(1);
}

}  // namespace Tavrin::API::Mime
