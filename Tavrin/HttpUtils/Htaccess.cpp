#include "Tavrin/HttpUtils/Htaccess.hpp"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "Tavrin/ApacheConf/Check.hpp"
#include "Tavrin/ApacheConf/DCV.hpp"
#include "Tavrin/ApacheConf/ModRewrite/Directive.hpp"
#include "Tavrin/App.hpp"
#include "Tavrin/ConfigFiles/Apache.hpp"
#include "Tavrin/Debug.hpp"
#include "Tavrin/DomainLookup.hpp"
#include "Tavrin/Encoder/Tiny.hpp"
#include "Tavrin/Encoder/URI.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/Finally.hpp"
#include "Tavrin/HttpUtils/Version.hpp"
#include "Tavrin/LoadModule.hpp"
#include "Tavrin/Rand/Get.hpp"
#include "Tavrin/Regex.hpp"
#include "Tavrin/Rlimit.hpp"
#include "Tavrin/SafeDir/MK.hpp"
#include "Tavrin/SafeFile/Util.hpp"
#include "Tavrin/SafeRun/Object.hpp"
#include "Tavrin/Seams.hpp"
#include "Tavrin/StringFunc.hpp"
#include "Tavrin/StringFunc/UnquoteMeta.hpp"
#include "Tavrin/Tavrin.hpp"
#include "Tavrin/Transaction/File/RawReader.hpp"
#include "Tavrin/UTF8/Utils.hpp"

namespace Tavrin::HttpUtils::Htaccess {

namespace MR = ApacheConf::ModRewrite;
using Debug::debug_level;
using Debug::log_die;
using Debug::log_info;
using Debug::log_warn;
using Transaction::File::Raw;
using Transaction::File::RawReader;

const std::map<Mode, std::string> MODES = {
    {Mode::READWRITE, "Tavrin::Transaction::File::Raw"},
    {Mode::READONLY, "Tavrin::Transaction::File::Read::Raw"},
};

std::map<std::string, std::map<std::string, RewriteMemo>> rewrite_cache_ref;
int rewrite_cache_changed = 0;
void clear_rewrite_cache() {
  rewrite_cache_ref.clear();
  rewrite_cache_changed = 0;
}

namespace {

// Pieces of what setupredirection writes and the readers find again.
constexpr std::string_view HOST_COND = "RewriteCond %{HTTP_HOST} ";
constexpr std::string_view ENGINE_LINE = "\nRewriteEngine on\n";
constexpr std::string_view OPTIONS_LINE = "\nRewriteOptions inherit\n";
constexpr std::string_view REQUEST_URI = "%{REQUEST_URI}";
// A rule flag that asks for the request path to be appended to the target.
constexpr std::string_view APPEND_PATH_FLAGS = "%";

// Test copy and its wrapper.
constexpr std::string_view TEST_MIDDLE = "/.htaccess.";
constexpr std::string_view TEST_FIRST_LINE =
    "# Test copy of a changed .htaccess file for the configuration test\n";
constexpr std::string_view BLOCK_CLOSE = "\n</Directory>\n";
constexpr std::string_view IFMODULE_CLOSE = "\n</IfModule>\n";

std::string quotemeta(std::string_view s) {
  return UTF8::Utils::quotemeta(s);
}

std::vector<std::string> split_lines(const std::string& text) {
  return StringFunc::copies(StringFunc::lines(text));
}

std::string join(const std::vector<std::string>& lines, std::string_view sep = "") {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += sep;
    out += lines[i];
  }
  return out;
}

int debug_number() {
  return static_cast<int>(to_number(debug_level()));
}

std::string strip_quotes(std::string_view s) {
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
  return std::string(s);
}

// A status code of a redirect line: nothing (and a warning naming the line) when it does not fit.
std::optional<int> status_code(std::string_view digits, std::string_view line) {
  int code = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), code);
  if (ec == std::errc() && end == digits.data() + digits.size()) return code;
  log_warn("Skipped the redirect line with the status code “" + std::string(digits) +
           "” that is out of range: " + std::string(line));
  return std::nullopt;
}

// Removes a wildcard tail ("%{REQUEST_URI}" or "$1"); true when there was one.
bool strip_wildcard_tail(std::string& target) {
  static const Regex tail("(\\%\\{REQUEST_URI\\}|\\$1)$");
  auto m = tail.search(target);
  if (!m) return false;
  target.erase(m->start());
  return true;
}

}  // namespace

std::string htaccess_path(std::string_view docroot) {
  return std::string(docroot) + std::string(HTACCESS_SUFFIX);
}

std::string Opened::text() {
  if (rw) return rw->text();
  if (ro) {
    const Value& v = ro->get_data();
    return v.is_bytes() ? v.as_bytes() : std::string();
  }
  return {};
}

int _validate_ownership(std::string_view path) {
  struct stat st {};
  if (::stat(std::string(path).c_str(), &st) != 0) return 1;
  uid_t euid = seams.geteuid();
  if (st.st_uid == euid) return 1;
  Map fields;
  fields.set("path", std::string(path));
  fields.set("file_uid", static_cast<std::int64_t>(st.st_uid));
  fields.set("pid", static_cast<std::int64_t>(seams.getpid()));
  fields.set("euid", static_cast<std::int64_t>(euid));
  fields.set("egid", static_cast<std::int64_t>(seams.getegid()));
  throw_exception<Exceptions::IO::BadOwnership>(std::move(fields));
}

Opened open(std::string_view docroot, Mode mode) {
  std::string file = htaccess_path(docroot);
  if (mode == Mode::READWRITE) _validate_ownership(docroot);
  Opened out;
  try {
    if (mode == Mode::READWRITE) {
      out.rw = Raw::open({.path = file, .permissions = HTACCESS_PERMS, .restore_original_permissions = true});
      if (!out.rw)
        create_exception<Exceptions::IO::FileOpenError>("The file “[_1]” could not be opened.", {file})
            ->raise();
    } else {
      auto r = std::make_unique<RawReader>(file);
      r->get_data();
      out.ro = std::move(r);
    }
  } catch (const std::exception& e) {
    if (debug_number() > 3)
      log_info("Could not open the .htaccess file " + file + ": " + get_string_no_id(e));
    throw;
  }
  return out;
}

std::unique_ptr<Transaction::File::BaseReader> open_htaccess_ro(std::string_view docroot) {
  return open(docroot, Mode::READONLY).ro;
}
std::unique_ptr<Raw> open_htaccess_rw(std::string_view docroot) {
  return open(docroot, Mode::READWRITE).rw;
}

Opened _open_htaccess(std::string_view docroot, std::string_view class_name) {
  std::string file = htaccess_path(docroot);
  Opened out;
  try {
    SafeDir::MK::safemkdir(docroot, Value(std::int64_t{0755}));
    if (class_name == MODES.at(Mode::READWRITE)) {
      out.rw = Raw::open({.path = file, .permissions = HTACCESS_PERMS, .restore_original_permissions = true});
      if (!out.rw)
        create_exception<Exceptions::IO::FileOpenError>("The file “[_1]” could not be opened.", {file})
            ->raise();
    } else if (class_name == MODES.at(Mode::READONLY)) {
      auto r = std::make_unique<RawReader>(file);
      r->get_data();
      out.ro = std::move(r);
    } else {
      create_exception<Exceptions::InvalidParameter>("“[_1]” is not a transaction class of .htaccess files.",
                                                     {std::string(class_name)})
          ->raise();
    }
  } catch (const std::exception& e) {
    std::string message = "The .htaccess file “" + file + "” could not be opened: " + get_string_no_id(e);
    TNERROR.set(App::settings.context, Value(message));
    if (debug_number() > 3) log_info(message);
    create_raw_exception<Exception>(message)->raise();
  }
  return out;
}

std::string redirect_type(std::string_view v) {
  static const Regex perm("301|perm", Regex::Caseless);
  return std::string(perm.test(v) ? TYPE_PERMANENT : TYPE_TEMPORARY);
}

// --- reading -------------------------------------------------------------------------------

std::vector<RedirectEntry> getredirects(std::optional<std::string> docroot, std::optional<std::string> user) {
  std::vector<std::string> roots;
  if (docroot) {
    roots.push_back(*docroot);
  } else {
    std::string u = user ? *user : Tavrin::user.value_or("");
    for (const auto& r : DomainLookup::getdocrootlist(u)) roots.push_back(r);
  }
  static const Regex cond_re("^\\s*RewriteCond", Regex::Caseless);
  static const Regex host_re("\\^(www\\\\?\\.)?([^\\$]+)\\$", Regex::Caseless);
  static const Regex www_re("\\s+\\^www\\\\?\\.|\\s+\\^\\(\\.\\*\\)|\\s+\\^\\.\\*\\$");
  static const Regex proxy_re("P\\,QSA\\,L\\]\\s*$");
  static const Regex rule_q("^\\s*RewriteRule\\s+((?:\\S|\\\\ )+)\\s+[\"]((?:\\\\\"|[^\"])+)[\"]\\s*(\\S*)",
                            Regex::Caseless);
  static const Regex rule_p("^\\s*RewriteRule\\s+((?:\\S|\\\\ )+)\\s+(\\S+)\\s*(\\S*)", Regex::Caseless);
  static const Regex src_strip("^\\^|(?:/\\?)?\\(?\\.\\*\\)?\\$$|(?:/\\?)?\\$$");
  static const Regex code_re("R=(\\d+),?");
  static const Regex redir_re("^\\s*redirect(match)?\\s+(.*)$", Regex::Caseless);
  static const Regex token_re("\"(?:\\\\.|[^\"\\\\])*\"|'(?:\\\\.|[^'\\\\])*'|\\S+");
  static const Regex perm_re("perm", Regex::Caseless);
  static const Regex digits("^\\d+$");

  std::vector<RedirectEntry> out;
  std::string domain;
  bool nextrule = false, www = false;
  for (const auto& root : roots) {
    std::string text;
    try {
      text = open(root, Mode::READONLY).text();
    } catch (...) {
      continue;
    }
    if (text.empty()) continue;
    for (const auto& line : split_lines(text)) {
      if (cond_re.test(line) && line.find("HTTP_HOST") != std::string::npos) {
        if (auto m = host_re.search(line)) {
          domain = StringFunc::UnquoteMeta::unquotemeta(m->group(2));
          nextrule = true;
          www = www_re.test(line);
          continue;
        }
      }
      if (nextrule && !proxy_re.test(line)) {
        auto m = rule_q.search(line);
        if (!m) m = rule_p.search(line);
        if (m) {
          nextrule = false;
          RedirectEntry e;
          e.docroot = root;
          e.kind = KIND_REWRITE;
          e.domain = domain;
          e.matchwww = www ? 1 : 0;
          std::string source = StringFunc::UnquoteMeta::unquotemeta(m->group(1));
          std::string target = StringFunc::UnquoteMeta::unquotemeta(strip_quotes(m->group(2)));
          std::string flags(m->group(3));
          e.wildcard = strip_wildcard_tail(target) ? 1 : 0;
          source = src_strip.replace(source, "");
          if (source.empty() || source.front() != '/') source = "/" + source;
          if (auto c = code_re.search(flags)) {
            e.statuscode = status_code(c->group(1), line);
            if (!e.statuscode) continue;
            flags = code_re.replace(flags, "", false);
          }
          std::size_t lb = flags.find('['), rb = flags.find(']', lb == std::string::npos ? 0 : lb);
          if (lb != std::string::npos)
            flags = flags.substr(lb + 1, rb == std::string::npos ? std::string::npos : rb - lb - 1);
          e.opts = flags;
          e.type = redirect_type(e.statuscode ? std::to_string(*e.statuscode) : "");
          e.sourceurl = source;
          e.targeturl = target;
          out.push_back(std::move(e));
          www = false;
          continue;
        }
      }
      if (auto m = redir_re.search(line)) {
        bool match = m->matched(1);
        std::vector<std::string> args;
        for (const auto& t : token_re.find_all(m->group(2))) args.emplace_back(t.group());
        if (args.empty()) continue;
        RedirectEntry e;
        e.docroot = root;
        e.domain = ANY_DOMAIN;
        e.arguments = std::string(m->group(2));
        std::string kind, source, target;
        if (digits.test(args[0])) {
          kind = TYPE_PERMANENT;
          e.statuscode = status_code(args[0], line);
          if (!e.statuscode) continue;
          source = args.size() > 1 ? args[1] : "";
          target = args.size() > 2 ? args[2] : "";
        } else if (args.size() > 2) {
          kind = args[0], source = args[1], target = args[2];
        } else {
          kind = TYPE_PERMANENT, source = args[0];
          target = args.size() > 1 ? args[1] : "";
        }
        if (!e.statuscode) e.statuscode = perm_re.test(kind) ? 301 : 302;
        if (match) {
          while (!source.empty() && source.front() == '^') source.erase(0, 1);
          while (!source.empty() && source.back() == '$') source.pop_back();
        }
        e.wildcard = strip_wildcard_tail(target) ? 1 : 0;
        e.kind = std::string(KIND_REDIRECT) + (match ? std::string(m->group(1)) : "");
        e.type = redirect_type(kind);
        e.sourceurl = source;
        e.targeturl = target;
        out.push_back(std::move(e));
      }
    }
  }
  return out;
}

RewriteInfo getrewriteinfo(std::string_view docroot, std::string_view domain, std::optional<time_t> now_arg) {
  std::string file = htaccess_path(docroot);
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0 || st.st_size == 0) return {std::string(STATUS_NOT_REDIRECTED), "", 0};
  time_t now = now_arg ? *now_arg : Tavrin::now();
  std::string root(docroot), dom(domain);
  if (auto r = rewrite_cache_ref.find(root); r != rewrite_cache_ref.end()) {
    if (auto d = r->second.find(dom); d != r->second.end()) {
      const auto& rec = d->second;
      if (rec.mtime > st.st_mtime && rec.mtime < now) {
        if (debug_number() >= 5) log_info("getrewiteinfo: memo used for " + root + " " + dom);
        return {rec.status, rec.url.value_or(""), rec.url ? 1 : 0};
      }
    }
  }
  std::string text;
  try {
    text = open(docroot, Mode::READONLY).text();
  } catch (const std::exception& e) {
    log_warn("Could not read " + file + ": " + get_string_no_id(e));
    return {std::string(STATUS_FAILED), "", 0};
  }
  static const Regex cond_re("^\\s*RewriteCond", Regex::Caseless);
  std::string q = quotemeta(dom);
  std::string qq = quotemeta(q);
  std::vector<Regex> names = {
      Regex("\\s\\^?" + q + "\\$?(\\s|$)", Regex::Caseless),
      Regex("\\s\\^?\\(www\\\\?\\.\\)\\?" + q + "\\$?(\\s|$)", Regex::Caseless),
      Regex("\\s\\^?" + qq + "\\$?(\\s|$)", Regex::Caseless),
      Regex("\\s\\^?www\\\\\\." + qq + "\\$?(\\s|$)", Regex::Caseless),
  };
  static const Regex rule_q("^\\s*RewriteRule\\s+\\S+\\s+[\"]((?:\\\\\"|[^\"])+)[\"]", Regex::Caseless);
  static const Regex rule_p("^\\s*RewriteRule\\s+\\S+\\s+(\\S+)", Regex::Caseless);
  static const Regex rmatch("^\\s*redirectmatch\\s+\\S+\\s+(\\S+)", Regex::Caseless);
  std::optional<std::string> url;
  bool nextrule = false;
  for (const auto& line : split_lines(text)) {
    if (cond_re.test(line) && line.find("HTTP_HOST") != std::string::npos) {
      for (const auto& n : names)
        if (n.test(line)) nextrule = true;
      if (nextrule) continue;
    }
    if (nextrule) {
      auto m = rule_q.search(line);
      if (!m) m = rule_p.search(line);
      if (m) {
        url = StringFunc::UnquoteMeta::unquotemeta(strip_quotes(m->group(1)));
        nextrule = false;
        continue;
      }
    }
    if (!url) {
      if (auto m = rmatch.search(line)) url = std::string(m->group(1));
    }
  }
  std::string status = url ? *url : std::string(STATUS_NOT_REDIRECTED);
  static const Regex scheme("^((https?|ftp)://)");
  if (url && !scheme.test(*url)) {
    std::string rest = *url;
    if (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
    status = "http://" + dom + "/" + rest;
  }
  rewrite_cache_ref[root][dom] = {status, url, now - 1};
  rewrite_cache_changed = 1;
  return {status, url.value_or(""), url ? 1 : 0};
}

// --- writing -------------------------------------------------------------------------------

std::vector<std::string> _redirect_htaccess_cond(std::string_view domain, std::string_view escaped, int rdwww,
                                                 std::optional<std::string> secure) {
  std::vector<std::string> out;
  if (secure) {
    out.push_back("RewriteCond %{HTTPS} " + *secure + "\n");
    out.push_back("RewriteCond %{REQUEST_URI} !^/\\.well-known/\n");
  }
  std::string e(escaped);
  if (domain == ANY_DOMAIN) {
    out.push_back(std::string(HOST_COND) + "^.*$\n");
  } else if (rdwww == 1) {
    out.push_back(std::string(HOST_COND) + "^" + e + "$\n");
  } else if (rdwww == 2) {
    out.push_back(std::string(HOST_COND) + "^www\\." + e + "$\n");
  } else {
    out.push_back(std::string(HOST_COND) + "^" + e + "$ [OR]\n");
    out.push_back(std::string(HOST_COND) + "^www\\." + e + "$\n");
  }
  return out;
}

std::vector<std::string> without_rule_groups(std::string_view text, const RuleGroupTest& remove) {
  static const Regex cond_re("^[\\s\\t]*RewriteCond", Regex::Caseless);
  static const Regex rule_re("^[\\s\\t]*RewriteRule", Regex::Caseless);
  std::vector<std::string> out;
  // The open group: its conditions so far, and where each of them stands in `out`.
  std::vector<std::string> conds;
  std::vector<std::size_t> at;
  for (const auto& line : split_lines(std::string(text))) {
    if (cond_re.test(line)) {
      conds.push_back(line);
      at.push_back(out.size());
      out.push_back(line + "\n");
      continue;
    }
    if (rule_re.test(line)) {
      if (remove(conds, line)) {
        // Every condition of the rule goes with it; the other lines between them stay.
        for (auto i = at.rbegin(); i != at.rend(); ++i)
          out.erase(out.begin() + static_cast<std::ptrdiff_t>(*i));
      } else {
        out.push_back(line + "\n");
      }
      conds.clear();
      at.clear();
      continue;
    }
    out.push_back(line + "\n");
  }
  // Conditions that no rule follows would join the next rule written.
  for (auto i = at.rbegin(); i != at.rend(); ++i) out.erase(out.begin() + static_cast<std::ptrdiff_t>(*i));
  return out;
}

namespace {
// Whether the rule sends a redirect (its R flag, in either spelling).
bool redirects(const MR::RewriteRule& r) {
  return r.has_flag("R") || r.has_flag("redirect");
}
}  // namespace

bool _is_redirect_rule(std::string_view rule_line) {
  try {
    return redirects(MR::RewriteRule::new_from_string(rule_line));
  } catch (const Exception&) {
    return false;
  }
}

bool _continues(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  return !line.empty() && line.back() == '\\';
}

void end_continued_line(std::string& text) {
  if (text.empty()) return;
  if (text.back() != '\n') text += '\n';
  if (_continues(text)) text += '\n';
}

std::pair<int, std::vector<std::string>> _normalize_htaccess_lines(Raw& trans,
                                                                   std::optional<std::string> domain) {
  static const Regex engine_re("^[\\s\\t]*RewriteEngine on", Regex::Caseless);
  std::vector<Regex> domain_res;
  if (domain) {
    for (const auto& d : {quotemeta(*domain), quotemeta(quotemeta(*domain))})
      domain_res.emplace_back("^\\^?(?:\\(?www\\\\?\\.\\)?\\?\?)?" + d + "\\$?$", Regex::Caseless);
  }
  auto names_domain = [&](const std::vector<std::string>& conds) {
    for (const auto& line : conds) {
      try {
        auto c = MR::RewriteCond::new_from_string(line);
        if (c.TestString() != "%{HTTP_HOST}") continue;
        for (const auto& r : domain_res)
          if (r.test(c.CondPattern())) return true;
      } catch (const Exception&) {
      }
    }
    return false;
  };
  std::vector<std::string> out = without_rule_groups(trans.text(), [&](const auto& conds, const auto& rule) {
    return domain && names_domain(conds) && _is_redirect_rule(rule);
  });
  bool engine = false;
  for (const auto& line : out) engine = engine || engine_re.test(line);
  if (!engine) out.insert(out.begin(), std::string(ENGINE_LINE));
  return {0, out};
}

Status setupredirection(const RedirectionOptions& o) {
  std::optional<std::string> secure;
  static const Regex https_re("^https", Regex::Caseless);
  if (o.exclude_dest_protocol) secure = https_re.test(o.redirecturl) ? "off" : "on";
  if (o.docroot.empty())
    create_raw_exception<Exceptions::InvalidParameter>("No document root given")->raise();
  if (o.domain.empty()) create_raw_exception<Exceptions::InvalidParameter>("No domain was given")->raise();
  if (o.redirecturl.empty())
    create_raw_exception<Exceptions::InvalidParameter>("No redirect URL was given")->raise();
  {
    static const Regex uri("^([A-Za-z][A-Za-z0-9+.-]*):(?://([^/?#]*))?");
    auto m = uri.search(o.redirecturl);
    if (!m || !m->matched(2) || m->group(2).empty())
      create_raw_exception<Exceptions::InvalidParameter>("“" + o.redirecturl +
                                                         "” is not a full URL with a scheme and a host.")
          ->raise();
  }
  std::string matchurl = o.matchurl.value_or("");
  matchurl = Regex("^\\\\?/+\\??").replace(matchurl, "", false);
  std::string end_anchor, wildcard, optional_slash;
  bool capture = false;
  auto ends_with = [&](std::string_view t) { return matchurl.size() >= t.size() && matchurl.ends_with(t); };
  if (ends_with("$")) matchurl.pop_back(), end_anchor = "$";
  if (ends_with("(.*)")) {
    matchurl.resize(matchurl.size() - 4), wildcard = "(.*)", capture = true;
  } else if (ends_with(".*")) {
    matchurl.resize(matchurl.size() - 2), wildcard = ".*";
  }
  static const Regex slashq("/+\\?$");
  if (auto m = slashq.search(matchurl)) matchurl.erase(m->start()), optional_slash = "/?";

  std::string code = (o.code == "301" || o.code == "302") ? o.code : "301";
  std::string flags = o.rewriteopts ? *o.rewriteopts : "R=" + code + ",L";

  std::unique_ptr<Raw> trans;
  try {
    trans = open_htaccess_rw(o.docroot);
  } catch (const std::exception& e) {
    return Unexpected(get_string_no_id(e));
  }
  // The redirect this one replaces goes under the same lock: two adds at once leave one rule.
  if (o.replace_source) trans->text() = _without_redirection(trans->text(), o.domain, *o.replace_source);
  auto [zero, lines] =
      _normalize_htaccess_lines(*trans, matchurl.empty() ? std::optional(o.domain) : std::nullopt);
  (void)zero;
  if (!lines.empty() && _continues(lines.back())) lines.emplace_back("\n");
  bool append_path = !capture && flags.find_first_of(APPEND_PATH_FLAGS) != std::string::npos;
  for (auto& c : _redirect_htaccess_cond(o.domain, quotemeta(o.domain), o.rdwww, secure))
    lines.push_back(std::move(c));

  std::string dest = o.redirecturl;
  for (auto& ch : dest)
    if (ch == '"') ch = '\'';
  dest = quotemeta(dest);
  std::string mpath =
      quotemeta(Encoder::URI::uri_decode_str_noform(StringFunc::UnquoteMeta::unquotemeta(matchurl)));
  std::string pattern = !mpath.empty()      ? "^" + mpath + optional_slash + wildcard + end_anchor
                        : !wildcard.empty() ? "^" + wildcard + "$"
                                            : "^.*$";
  std::string target = "\"" + dest + (capture ? "$1" : append_path ? std::string(REQUEST_URI) : "") + "\"";
  lines.push_back("RewriteRule " + pattern + " " + target + " [" + flags + "]\n");
  trans->text() = join(lines);
  return test_and_install_htaccess(o.docroot, trans.get());
}

Status setup_rewrite(std::string_view docroot) {
  std::unique_ptr<Raw> trans;
  try {
    if (!SafeDir::MK::safemkdir(docroot, Value(std::int64_t{0755})))
      return Unexpected("The folder “" + std::string(docroot) +
                        "” could not be created: " + std::strerror(errno));
    trans = open_htaccess_rw(docroot);
  } catch (const std::exception& e) {
    return Unexpected(get_string_no_id(e));
  }
  static const Regex opts_re("^[\\s\\t]*RewriteOptions inherit", Regex::Caseless);
  static const Regex engine_re("^[\\s\\t]*RewriteEngine on", Regex::Caseless);
  bool has_opts = false, has_engine = false;
  std::vector<std::string> lines;
  for (const auto& line : split_lines(trans->text())) {
    has_opts = has_opts || opts_re.test(line);
    has_engine = has_engine || engine_re.test(line);
    lines.push_back(line + "\n");
  }
  if (!has_opts) lines.insert(lines.begin(), std::string(OPTIONS_LINE));
  if (!has_engine) lines.insert(lines.begin(), std::string(ENGINE_LINE));
  trans->text() = join(lines);
  return test_and_install_htaccess(docroot, trans.get());
}

std::string _without_redirection(std::string_view text, std::string_view domain, std::string_view source,
                                 const std::optional<std::string>& destination) {
  std::optional<std::string> qdest;
  if (destination) qdest = quotemeta(*destination);
  std::string src = Regex("\\(?\\.\\*\\)?$").replace(source, "", false);
  src = Regex("^/+").replace(src, "", false);
  std::string qsrc = quotemeta(src);
  std::string dom(domain), qdom = quotemeta(dom);
  Regex cond_names(
      "^!?\\^?(?:\\(?www\\\\?\\.\\)?\\??|\\.\\*)?(?:" + quotemeta(dom) + "|" + quotemeta(qdom) + ")\\$?$",
      Regex::Caseless);
  std::string src_pat = "(?:" + quotemeta(src) + "|" + quotemeta(qsrc) + ")";
  std::string tail = "(?: \\\\? / )? (?: \\\\? \\? )?";
  Regex rule_src("^ \\^? /? \\\\?/? " + (src.empty() ? std::string() : src_pat) + " " + tail +
                     " (?: \\(? \\.\\* \\)? )? \\$? $",
                 Regex::Extended);
  std::optional<Regex> rule_dest;
  if (qdest)
    rule_dest.emplace("^ \"? (?:" + quotemeta(*destination) + "|" + quotemeta(*qdest) +
                          ") (?: \\$1 | %\\{REQUEST_URI\\} )? \"? $",
                      Regex::Extended);
  auto names = [&](const std::vector<std::string>& conds) {
    for (const auto& line : conds) {
      try {
        auto c = MR::RewriteCond::new_from_string(line);
        if (c.TestString() == "%{HTTP_HOST}" &&
            (c.pattern_matches(dom) || c.pattern_matches("www." + dom) || cond_names.test(c.CondPattern())))
          return true;
      } catch (const Exception&) {
      }
    }
    return false;
  };
  // Only a redirect (a rule with the R flag) is removed: a rewrite of the user's own stays.
  std::vector<std::string> out = without_rule_groups(text, [&](const auto& conds, const std::string& line) {
    if (!names(conds)) return false;
    try {
      auto r = MR::RewriteRule::new_from_string(line);
      if (!redirects(r)) return false;
      bool proxy = r.has_flag("P") && r.has_flag("QSA") && r.has_flag("L");
      if (source.empty() && proxy) return false;
      return rule_src.test(r.Pattern()) && (!rule_dest || rule_dest->test(r.Substitution()));
    } catch (const Exception&) {
      log_warn("Could not parse the rule: " + line);
      return false;
    }
  });
  static const Regex any_rw("^\\s*Rewrite(Cond|Rule)", Regex::Caseless);
  static const Regex engine_line("^\\s*RewriteEngine\\s*\"?on", Regex::Caseless);
  bool any = false;
  for (const auto& l : out) any = any || any_rw.test(l);
  if (!any) std::erase_if(out, [](const std::string& l) { return engine_line.test(l); });
  return join(out);
}

Status disableredirection(std::string_view docroot, std::string_view domain, std::string_view source,
                          const std::optional<std::string>& destination) {
  std::unique_ptr<Raw> trans;
  try {
    trans = open_htaccess_rw(docroot);
  } catch (const std::exception& e) {
    return Unexpected(get_string_no_id(e));
  }
  trans->text() = _without_redirection(trans->text(), domain, source, destination);
  return test_and_install_htaccess(docroot, trans.get());
}

std::vector<std::string> _get_redirect_exclusions() {
  return ApacheConf::DCV::get_patterns();
}

int _add_missing_dcv_exclusions(std::vector<std::string> exclusions, std::vector<std::string>& lines) {
  std::sort(exclusions.begin(), exclusions.end());
  for (const auto& e : exclusions)
    if (!e.empty())
      lines.push_back("RewriteCond %{REQUEST_URI} !" + MR::Utils::escape_for_stringify(e) + "\n");
  return 1;
}

// --- test and install ----------------------------------------------------------------------

std::string _test_file_header() {
  std::string h(TEST_FIRST_LINE);
  h += "ServerName localhost\nErrorLog /dev/null\n";
  std::string mods;
  try {
    mods = ConfigFiles::Apache::apache_paths_facade()->dir_modules();
  } catch (...) {
  }
  for (const auto& [mod, file] : std::vector<std::pair<std::string, std::string>>{
           {"mime", "mod_mime.so"}, {"rewrite", "mod_rewrite.so"}, {"alias", "mod_alias.so"}}) {
    std::string path = mods + "/" + file;
    if (mods.empty() || ::access(path.c_str(), R_OK) != 0) continue;
    h += "<IfModule !mod_" + mod + ".c>\nLoadModule " + mod + "_module \"" + path + "\"\n</IfModule>\n";
  }
  return h;
}

std::string _wrap_lines_not_already_inside_directory_block_with_directory_block(std::string_view text,
                                                                                std::string_view installdir) {
  std::string open = "<Directory ~ \"^" + quotemeta(installdir) + "\">\n";
  static const Regex ifm_open("^\\s*<\\s*IfModule", Regex::Caseless);
  static const Regex ifm_close("^\\s*<\\s*\\/\\s*IfModule", Regex::Caseless);
  static const Regex sec_open("^\\s*<\\s*(?:Location|Directory)", Regex::Caseless);
  static const Regex sec_close("^\\s*<\\s*\\/\\s*(?:Location|Directory)", Regex::Caseless);
  std::string out = open;
  int depth = 0;
  for (std::string_view line : StringFunc::lines(text, {.keep_end = true})) {
    if (ifm_open.test(line)) {
      ++depth;
      out += line;
    } else if (ifm_close.test(line)) {
      --depth;
      out += line;
    } else if (sec_close.test(line)) {
      out += line;
      if (!line.ends_with("\n")) out += "\n";
      out += open;
    } else if (sec_open.test(line)) {
      out += std::string(BLOCK_CLOSE) + std::string(line);
    } else {
      out += line;
    }
  }
  for (; depth > 0; --depth) out += IFMODULE_CLOSE;
  out += BLOCK_CLOSE;
  return out;
}

namespace {

// The account's ids, for a root caller: those of the owner of the folder the test copy lies in.
struct Ids {
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> groups;
};
std::optional<Ids> owner_ids(const std::string& folder) {
  struct stat st {};
  if (::geteuid() != 0 || ::stat(folder.c_str(), &st) != 0 || st.st_uid == 0) return std::nullopt;
  Ids ids{st.st_uid, st.st_gid, {}};
  passwd pw{}, *found = nullptr;
  std::vector<char> buf(16384);
  if (::getpwuid_r(st.st_uid, &pw, buf.data(), buf.size(), &found) == 0 && found) {
    ids.gid = pw.pw_gid;
    int n = 64;
    ids.groups.resize(static_cast<std::size_t>(n));
    if (::getgrouplist(pw.pw_name, pw.pw_gid, ids.groups.data(), &n) < 0) {
      ids.groups.resize(static_cast<std::size_t>(n));
      ::getgrouplist(pw.pw_name, pw.pw_gid, ids.groups.data(), &n);
    }
    ids.groups.resize(static_cast<std::size_t>(std::max(n, 0)));
  }
  if (ids.groups.empty()) ids.groups.push_back(ids.gid);
  return ids;
}

// The configuration test of the file. A root caller runs it with the account's ids: the text is
// the account's, and an Include in it must not read what the account may not.
SafeRun::Object run_check(std::string_view path) {
  auto ids = owner_ids(SafeFile::detail::dir_of(path));
  if (!ids) return ApacheConf::Check::check_path(path);
  LoadModule::load_named_module("Tavrin::Rlimit");
  Rlimit::set_rlimit_to_infinity();
  return SafeRun::Object({.program = ConfigFiles::Apache::apache_paths_facade()->bin_httpd(),
                          .args = ApacheConf::Check::_arguments(path),
                          .before_exec = [ids = *ids] {
                            if (::setgroups(ids.groups.size(), ids.groups.data()) != 0 ||
                                ::setgid(ids.gid) != 0 || ::setuid(ids.uid) != 0)
                              ::_exit(126);
                          }});
}

// The one refusal the test of a copy in a directory section may give for a text that an
// .htaccess file may hold.
bool only_rewritebase_refusal(const std::string& err, std::string_view path) {
  const Regex only("^(?:AH00526: )?Syntax error on line \\d+ of " + quotemeta(path) +
                   ":\nRewriteBase: only valid in per-directory config files\n*$");
  return only.test(err);
}

}  // namespace

std::string _check_path(std::string_view path) {
  return run_check(path).stderr_();
}

std::optional<std::string> _get_error_in_htaccess(std::string_view path) {
  auto run = run_check(path);
  const std::string& err = run.stderr_();
  // The verdict is the server's own line, not a phrase that the file's text may put in a message.
  static const Regex ok("(?:^|\n)Syntax OK\n*$");
  if (run.CHILD_ERROR() == 0 && ok.test(err)) return std::nullopt;
  if (only_rewritebase_refusal(err, path)) return std::nullopt;
  return err;
}

namespace {

// Writes the test copy of `text` for `installdir` to a fresh file and returns its name.
std::string write_test_file(std::string_view installdir, const std::string& text) {
  std::string name =
      std::string(installdir) + std::string(TEST_MIDDLE) + Rand::Get::getranddata(Value(std::int64_t{32}));
  struct stat st {};
  if (::lstat(name.c_str(), &st) == 0) log_die("The test copy of the .htaccess file exists already: " + name);
  int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) log_die("The test copy “" + name + "” could not be created: " + std::strerror(errno));
  // The test runs with the account's ids when the caller is root.
  if (auto ids = owner_ids(std::string(installdir))) (void)::fchown(fd, ids->uid, ids->gid);
  std::string body = std::string(_test_file_header()) +
                     _wrap_lines_not_already_inside_directory_block_with_directory_block(text, installdir);
  std::size_t done = 0;
  while (done < body.size()) {
    ssize_t n = ::write(fd, body.data() + done, body.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int err = errno;
      ::close(fd);
      ::unlink(name.c_str());
      log_die("The test copy “" + name + "” could not be written: " + std::strerror(err));
    }
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return name;
}

}  // namespace

Status test_and_install_htaccess(std::string_view installdir, Transaction::File::Raw* trans) {
  if (!trans)
    log_die(
        "test_and_install_htaccess needs an open read-write transaction of the .htaccess file; given: "
        "(none).");
  std::string& text = trans->text();
  text = Regex("\n{2,}").replace(text, "\n\n");

  static const Regex left_out(
      "^\\s*(?:php|suPHP_ConfigPath|authname|authtype|authuserfile|authgroupfile|require|deny|order|allow)"
      "\\s*",
      Regex::Caseless);
  std::vector<std::string> kept;
  for (const auto& line : split_lines(text))
    if (!left_out.test(line)) kept.push_back(line);
  std::string test_text = join(kept, "\n");
  if (HttpUtils::Version::get_current_apache_version_key() == std::optional<std::string>("2_4")) {
    test_text = Regex("<Limit.+?</Limit>", Regex::Caseless | Regex::DotAll).replace(test_text, "");
    test_text = Regex("<RequireAll.+?</RequireAll>", Regex::Caseless | Regex::DotAll).replace(test_text, "");
  }
  std::string test_file = write_test_file(installdir, test_text);
  Finally remove_test_file([test_file] { ::unlink(test_file.c_str()); });

  if (auto err = _get_error_in_htaccess(test_file)) {
    trans->close();
    return Unexpected("The web server rejected the new .htaccess file: <pre>" +
                      Encoder::Tiny::safe_html_encode_str(*err) + "</pre> Nothing was changed.");
  }
  auto saved = trans->save_and_close();
  if (!saved) return Unexpected(saved.error());
  return std::string(INSTALL_OK);
}

std::optional<std::string> get_error_in_current_htaccess(std::string_view docroot) {
  std::string text;
  {
    RawReader r(htaccess_path(docroot));
    const Value& v = r.get_data();
    if (v.is_bytes()) text = v.as_bytes();
  }
  std::string test_file = write_test_file(docroot, text);
  Finally remove_test_file([test_file] { ::unlink(test_file.c_str()); });
  return _get_error_in_htaccess(test_file);
}

// --- protected directives ------------------------------------------------------------------

namespace {
constexpr std::string_view SECTION_DIVIDER =
    "---------------------------------------------------------------";
constexpr std::string_view AUTH_TYPE_DEFAULT = "None";
constexpr std::string_view AUTH_TYPE_WRITTEN = "Basic";
}  // namespace

void append_section_header(std::string_view tag, std::string_view app, std::vector<std::string>& lines) {
  std::string t(tag), a(app), div = "#" + std::string(SECTION_DIVIDER) + "    " + t;
  lines.push_back(div);
  lines.push_back("# This section is managed by " + a + ".        " + t);
  lines.push_back("# Change it there: manual changes here may be lost when it is saved. " + t);
  lines.push_back(div);
}

void append_section_footer(std::string_view tag, std::string_view app, std::vector<std::string>& lines) {
  std::string t(tag), a(app), div = "#" + std::string(SECTION_DIVIDER) + "    " + t;
  lines.push_back(div);
  lines.push_back("# End of the section managed by " + a + ".    " + t);
  lines.push_back(div);
}

std::string _escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

std::string _unescape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == '"' || text[i + 1] == '\\')) ++i;
    out += text[i];
  }
  return out;
}

std::string _quoted(std::string_view text) {
  return "\"" + _escape(text) + "\"";
}

namespace {

// The text with its first backslash escape resolved.
std::string resolve_first_escape(std::string_view s) {
  std::string out(s);
  std::size_t b = out.find('\\');
  if (b != std::string::npos && b + 1 < out.size()) out.erase(b, 1);
  return out;
}

// Writes the lines as the root's new text and installs it; a failure raises its message.
void install_lines_or_die(Raw& trans, const std::vector<std::string>& lines, std::string_view docroot) {
  trans.text() = lines.empty() ? std::string() : join(lines, "\n") + "\n";
  auto installed = test_and_install_htaccess(docroot, &trans);
  if (!installed) create_raw_exception<Exception>(installed.error())->raise();
}

}  // namespace

ProtectedDirectives get_protected_directives(std::string_view docroot) {
  ProtectedDirectives rec{.auth_type = std::string(AUTH_TYPE_DEFAULT)};
  std::string text = open(docroot, Mode::READONLY).text();
  static const Regex type_re("^\\s*AuthType\\s+\"?([^\"\\s]+)", Regex::Caseless);
  static const Regex name_re("^\\s*AuthName\\s+\"?((?:[^\"\\\\\\n]|\\\\.)*)", Regex::Caseless);
  static const Regex file_re("^\\s*AuthUserFile\\s+\"?((?:[^\"\\\\\\n]|\\\\.)*)", Regex::Caseless);
  static const Regex req_re("^\\s*Require\\s+valid-user", Regex::Caseless);
  std::string name;
  for (const auto& line : split_lines(text)) {
    if (auto m = type_re.search(line)) {
      rec.auth_type = std::string(m->group(1));
    } else if (auto n = name_re.search(line)) {
      name = resolve_first_escape(n->group(1));
    } else if (auto f = file_re.search(line)) {
      rec.passwd_file = resolve_first_escape(f->group(1));
    } else if (req_re.test(line)) {
      rec.protected_ = 1;
    }
  }
  rec.auth_name = _unescape(name);
  return rec;
}

ProtectedDirectives set_protected_directives(std::string_view docroot, const ProtectedDirectives& rec) {
  auto trans = open_htaccess_rw(docroot);
  static const std::vector<Regex> drop = {
      Regex("^\\s*AuthType", Regex::Caseless),
      Regex("^\\s*AuthName\\s+\"?((?:[^\"\\\\\\n]|\\\\.)*)\"?", Regex::Caseless),
      Regex("^\\s*AuthUserFile\\s+\"?((?:[^\"\\\\\\n]|\\\\.)*)\"?", Regex::Caseless),
      Regex("^\\s*Require valid-user", Regex::Caseless),
      Regex("^\\s*#.*?" + quotemeta(PROTECT_TAG) + "$"),
  };
  std::vector<std::string> lines;
  for (const auto& line : split_lines(trans->text())) {
    bool gone = false;
    for (const auto& r : drop) gone = gone || r.test(line);
    if (!gone) lines.push_back(line);
  }
  if (rec.protected_) {
    lines.emplace_back();
    append_section_header(PROTECT_TAG, PROTECT_APP, lines);
    lines.push_back("AuthType " + std::string(AUTH_TYPE_WRITTEN));
    lines.push_back("AuthName " + _quoted(rec.auth_name));
    lines.push_back("AuthUserFile " + _quoted(rec.passwd_file));
    lines.push_back("Require valid-user");
    append_section_footer(PROTECT_TAG, PROTECT_APP, lines);
  }
  install_lines_or_die(*trans, lines, docroot);
  ProtectedDirectives out = rec;
  out.auth_type = rec.protected_ ? std::optional<std::string>(AUTH_TYPE_WRITTEN) : std::nullopt;
  return out;
}

ProtectedDirectives update_protected_directives(std::string_view docroot, const ProtectedUpdate& upd) {
  auto trans = open_htaccess_rw(docroot);
  static const Regex name_re("^\\s*AuthName\\s+", Regex::Caseless);
  static const Regex file_re("^\\s*AuthUserFile\\s+", Regex::Caseless);
  static const Regex req_re("^\\s*Require valid-user", Regex::Caseless);
  ProtectedDirectives out;
  std::vector<std::string> lines;
  for (auto line : split_lines(trans->text())) {
    if (upd.auth_name && name_re.test(line))
      line = "AuthName " + _quoted(*upd.auth_name);
    else if (upd.passwd_file && file_re.test(line))
      line = "AuthUserFile " + _quoted(*upd.passwd_file);
    else if (req_re.test(line))
      out.protected_ = 1;
    lines.push_back(std::move(line));
  }
  install_lines_or_die(*trans, lines, docroot);
  out.auth_type = out.protected_ ? std::optional<std::string>(AUTH_TYPE_WRITTEN) : std::nullopt;
  out.auth_name = upd.auth_name.value_or("");
  out.passwd_file = upd.passwd_file.value_or("");
  return out;
}

}  // namespace Tavrin::HttpUtils::Htaccess
