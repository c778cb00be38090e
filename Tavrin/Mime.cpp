#include "Tavrin/Mime.hpp"

#include <sys/stat.h>

#include <set>
#include <sstream>

#include "Tavrin/API.hpp"
#include "Tavrin/API/Mime.hpp"
#include "Tavrin/API/Mime/Hotlink.hpp"
#include "Tavrin/API/Mime/Maps.hpp"
#include "Tavrin/Api2/Registry.hpp"
#include "Tavrin/Autodie.hpp"
#include "Tavrin/ChildErrorStringifier.hpp"
#include "Tavrin/Config/userdata/Load.hpp"
#include "Tavrin/DomainLookup.hpp"
#include "Tavrin/Encoder/Tiny.hpp"
#include "Tavrin/ErrnoGuard.hpp"
#include "Tavrin/HttpUtils/Htaccess.hpp"
#include "Tavrin/Imports.hpp"
#include "Tavrin/LoadFile.hpp"
#include "Tavrin/LoadFile/AccountFile.hpp"
#include "Tavrin/Parser/Vars.hpp"
#include "Tavrin/Regex.hpp"
#include "Tavrin/Result.hpp"
#include "Tavrin/StringFunc.hpp"
#include "Tavrin/Tavrin.hpp"

namespace Tavrin::Mime {

namespace AM = ::Tavrin::API::Mime;

namespace {

constexpr std::string_view MODULE = "Mime";
// The start of a default hotlink URL, with and without the host prefix.
constexpr std::string_view URL_PREFIX = "http://";
constexpr std::string_view WWW_URL_PREFIX = "http://www.";
// What listredirects appends to a wildcard target, and puts before the type.
constexpr std::string_view WILDCARD_AFTER_SLASH = "*";
constexpr std::string_view WILDCARD_SUFFIX = "/*";
constexpr char TYPE_SEPARATOR = ' ';
constexpr const char* OPEN_FAILED = "The file “[_1]” could not be opened.";

// The account's .htaccess file and its lines; nothing when it cannot be read, and then errno
// tells why.
std::optional<std::vector<std::string>> htaccess_lines(const std::string& path) {
  return LoadFile::load_lines(path);
}

// Whether anything has the name (a dangling link too: it is not followed).
bool exists(const std::string& path) {
  ErrnoGuard keep;
  struct stat st {};
  return !path.empty() && ::lstat(path.c_str(), &st) == 0;
}

// Creates the account's file when it is missing, without following a link.
void create_if_missing(const std::string& path) {
  if (!path.empty()) LoadFile::AccountFile::create_if_missing(path, HttpUtils::Htaccess::HTACCESS_PERMS);
}

// A value from the file, as page output.
void print_value(std::string_view value) {
  Autodie::print(Encoder::Tiny::safe_html_encode_str(value));
}

void print_open_failed(const std::string& path) {
  Autodie::print(Phrase{OPEN_FAILED, {Value(path)}}.to_string());
}

bool is_referer_cond(std::string_view line, bool indented) {
  static const Regex first("^RewriteCond", Regex::Caseless);
  static const Regex any("^\\s*RewriteCond", Regex::Caseless);
  return (indented ? any : first).test(line) && line.find("%{HTTP_REFERER}") != std::string_view::npos;
}

// The line split on single blanks into at most `most` fields.
std::vector<std::string> blank_fields(std::string_view line, std::size_t most) {
  return StringFunc::copies(StringFunc::split(line, ' ', {.limit = most}));
}

std::vector<std::string> ws_fields(std::string_view line, std::size_t most) {
  static const Regex ws("\\s+");
  return ws.split(line, most);
}

Map with_quiet(Map options) {
  options.set("api.quiet", Value(1));
  return options;
}

// The listing selector of the old options.
Map with_selector(const Map& options) {
  Map args = with_quiet(options);
  auto says_no = [&](std::string_view key) {
    const Value* v = options.find(key);
    return v && to_text(*v) == NO_WORD;
  };
  if (says_no("system"))
    args.set("type", Value(AM::WORD_USER));
  else if (says_no("user"))
    args.set("type", Value(AM::WORD_SYSTEM));
  return args;
}

List data_list(const Result& r) {
  return r.data().is_list() ? r.data().as_list() : List{};
}

List with_ext(const Result& r) {
  List out = data_list(r);
  for (auto& rec : out)
    if (rec.is_map())
      if (const Value* e = rec.as_map().find("extension")) rec.as_map().set("ext", *e);
  return out;
}

std::shared_ptr<Result> call(std::string_view function, Map args) {
  return ::Tavrin::API::wrap_deprecated(MODULE, function, args);
}

std::string joined(const Value& list, std::string_view separator, bool html) {
  std::string out;
  if (!list.is_list()) return out;
  for (const auto& item : list.as_list()) {
    if (!out.empty()) out += separator;
    out += html ? Encoder::Tiny::safe_html_encode_str(to_text(item)) : to_text(item);
  }
  return out;
}

Map status_record(const Result& r, std::string_view separator, bool html) {
  return Map{{"status", Value(r.status())},
             {std::string(MESSAGES_FIELD), Value(joined(r.messages(), separator, html))},
             {std::string(ERRORS_FIELD), Value(joined(r.errors(), separator, html))}};
}

template <class M>
Pairs pairs(const M& map) {
  return Pairs(map.begin(), map.end());
}

template <class M>
Pairs user_pairs(const AM::UserMap<M>& user) {
  if (user.message) Autodie::print(*user.message);
  return user.map ? pairs(*user.map) : Pairs();
}

Map pairs_to_map(const List& pairs) {
  Map m;
  for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) m.set(to_text(pairs[i]), pairs[i + 1]);
  return m;
}

Api2::Registry::Registrar api2_reg(std::string(MODULE), [] {
  Api2::Module m;
  m.api2 = [](std::string_view function) { return api2(function); };
  for (auto [name, fn] : {std::pair{"api2_listmime", &api2_listmime},
                          {"api2_listhandlers", &api2_listhandlers},
                          {"api2_listredirects", &api2_listredirects},
                          {"api2_redirecturlname", &api2_redirecturlname},
                          {"api2_redirectname", &api2_redirectname}})
    m.functions[name] = [fn](const List& pairs) { return fn(pairs_to_map(pairs)); };
  m.functions["api2_list_hotlinks"] = [](const List&) { return api2_list_hotlinks(); };
  return m;
});

}  // namespace

// --- tables ------------------------------------------------------------------------------------

const std::map<std::string, Map, std::less<>>& API() {
  static const std::map<std::string, Map, std::less<>> table = [] {
    std::map<std::string, Map, std::less<>> t;
    const Value role(AM::ROLE);
    for (const char* name : {"listmime", "listhandlers", "redirecturlname", "redirectname"})
      t.emplace(name, Map{{"needs_role", role}, {"allow_demo", Value(1)}});
    t.emplace("listredirects", Map{{"needs_role", role}, {"needs_feature", Value(AM::FEATURE_REDIRECTS)}});
    t.emplace("list_hotlinks", Map{{"needs_role", role}, {"needs_feature", Value(AM::FEATURE_HOTLINK)}});
    return t;
  }();
  return table;
}

std::optional<Map> api2(std::string_view function) {
  auto it = API().find(function);
  if (it == API().end()) return std::nullopt;
  return it->second;
}

const Map& api1() {
  static const Map table = [] {
    auto entry = [](Api2::Code::Fn fn) {
      return Value(Map{{"needs_role", Value(AM::ROLE)},
                       {"legacy_function", Value(2)},
                       {"modify", Value(MODIFY_CLASS)},
                       {"function", Api2::code(std::move(fn))}});
    };
    auto arg = [](const List& a, std::size_t i) { return i < a.size() ? to_text(a[i]) : std::string(); };
    Map t;
    t.set("add_redirect", entry([arg](const List& a) {
            return Value(add_redirect(arg(a, 0), arg(a, 1), arg(a, 2), arg(a, 3), arg(a, 4), arg(a, 5)));
          }));
    t.set("del_redirect",
          entry([arg](const List& a) { return Value(del_redirect(arg(a, 0), arg(a, 1), arg(a, 2))); }));
    return t;
  }();
  return table;
}

LoggerPtr logger() {
  return Imports::logger();
}

// --- forwarders to the API ---------------------------------------------------------------------

List api2_listmime(const Map& options) {
  return with_ext(*call("list_mime", with_selector(options)));
}
List api2_listhandlers(const Map& options) {
  return with_ext(*call("list_handlers", with_selector(options)));
}
List api2_listredirects(const Map& options) {
  return data_list(*call("list_redirects", with_quiet(options)));
}
List api2_redirecturlname(const Map& options) {
  return List{call("redirect_info", with_quiet(options))->data()};
}
List api2_redirectname(const Map& options) {
  return List{call("redirect_info", with_quiet(options))->data()};
}
List api2_list_hotlinks() {
  return List{call("list_hotlinks", with_quiet({}))->data()};
}

void add_mime(std::string_view type, std::string_view extensions) {
  call("add_mime", Map{{"type", Value(type)}, {"extension", Value(extensions)}});
}
void del_mime(std::string_view type) {
  call("delete_mime", Map{{"type", Value(type)}});
}
void add_handler(std::string_view extensions, std::string_view handler) {
  call("add_handler", Map{{"extension", Value(extensions)}, {"handler", Value(handler)}});
}
void del_handler(std::string_view extensions) {
  call("delete_handler", Map{{"extension", Value(extensions)}});
}

int add_hotlink(std::string_view urls, std::string_view extensions, std::string_view redirect_url,
                std::string_view allow_null) {
  return call("add_hotlink", Map{{"urls", Value(urls)},
                                 {"extensions", Value(extensions)},
                                 {"allow_null", Value(allow_null)},
                                 {"redirect_url", Value(redirect_url)}})
      ->status();
}
void del_hotlink() {
  call("delete_hotlink", {});
}

Map add_redirect(std::string_view source, std::string_view type, std::string_view url,
                 std::string_view domain, std::string_view wildcard, std::string_view www) {
  auto r = call("add_redirect", with_quiet(Map{{"src", Value(source)},
                                               {"type", Value(type)},
                                               {"redirect", Value(url)},
                                               {"domain", Value(domain)},
                                               {"redirect_wildcard", Value(wildcard)},
                                               {"redirect_www", Value(www)}}));
  return status_record(*r, ADD_REDIRECT_SEPARATOR, true);
}

Map del_redirect(std::string_view source, std::string_view domain, std::string_view docroot) {
  auto r =
      call("delete_redirect",
           with_quiet(Map{{"domain", Value(domain)}, {"src", Value(source)}, {"docroot", Value(docroot)}}));
  return status_record(*r, DEL_REDIRECT_SEPARATOR, false);
}

// --- forwarders to the maps --------------------------------------------------------------------

Pairs system_mime() {
  return pairs(AM::_system_mime());
}
Pairs user_mime() {
  return user_pairs(AM::_user_mime());
}
Pairs system_handlers() {
  return pairs(AM::_system_handlers());
}
Pairs user_handlers() {
  return user_pairs(AM::_user_handlers());
}

// --- page functions ----------------------------------------------------------------------------

std::map<std::string, std::string> listredirects() {
  logger()->info("The page function listredirects is deprecated; it was called from “" +
                 Parser::Vars::settings.file + "”.");
  std::map<std::string, std::string> out;
  for (const auto& e : HttpUtils::Htaccess::getredirects(std::nullopt, current_username())) {
    if (e.domain != AM::ANY_DOMAIN && e.domain != AM::MATCH_ANYTHING) continue;
    std::string text = e.targeturl;
    if (e.wildcard) text += text.ends_with("/") ? WILDCARD_AFTER_SLASH : WILDCARD_SUFFIX;
    out[e.sourceurl] = text + TYPE_SEPARATOR + e.type;
  }
  return out;
}

std::map<std::string, Map> _listredirects() {
  const std::string path = AM::_htaccess_path();
  std::map<std::string, Map> out;
  if (!exists(path)) {
    create_if_missing(path);
    return out;
  }
  auto lines = htaccess_lines(path);
  if (!lines) {
    int err = errno;
    logger()->warn("Could not open “" + path + "”: " + errno_text(err));
    Autodie::print(Phrase{"The file “[_1]” cannot be read.", {Value(path)}}.to_string());
    return out;
  }
  static const Regex line_re("^redirect(match)?\\s+(\\S+)\\s+(\\S+)\\s+(\\S+)", Regex::Caseless);
  for (const auto& line : *lines) {
    auto m = line_re.search(line);
    if (!m) continue;
    std::string source(m->group(3));
    while (!source.empty() && source.front() == '^') source.erase(0, 1);
    while (!source.empty() && source.back() == '$') source.pop_back();
    out[source] =
        Map{{std::string(DEST_FIELD), Value(m->group(4))}, {std::string(KIND_FIELD), Value(m->group(2))}};
  }
  return out;
}

std::string gethotlinkurls() {
  if (!hasfeature(AM::FEATURE_HOTLINK)) return {};
  const std::string path = AM::_htaccess_path();
  create_if_missing(path);
  std::set<std::string> urls;
  if (auto lines = htaccess_lines(path)) {
    for (const auto& line : *lines) {
      if (!is_referer_cond(line, false)) continue;
      auto f = blank_fields(line, 4);
      if (f.size() < 3) continue;
      if (auto url = AM::Hotlink::referer_url(f[2])) urls.insert(*url);
    }
  } else {
    print_open_failed(path);
  }
  if (urls.empty()) {
    std::vector<std::string> domains;
    const Map main = Config::userdata::Load::load_userdata_main(current_username());
    for (const char* key : {"sub_domains", "parked_domains"})
      if (const Value* v = main.find(key); v && v->is_list())
        for (const auto& d : v->as_list()) domains.push_back(to_text(d));
    if (TNDATA)
      if (const Value* dns = TNDATA->find("DNS"); dns && truthy(*dns)) domains.push_back(to_text(*dns));
    for (const auto& d : domains) {
      urls.insert(std::string(URL_PREFIX) + d);
      urls.insert(std::string(WWW_URL_PREFIX) + d);
    }
  }
  for (const auto& u : urls) {
    print_value(u);
    Autodie::print("\n");
  }
  return {};
}

std::string linkallownull() {
  if (!hasfeature(AM::FEATURE_HOTLINK)) return {};
  if (auto lines = htaccess_lines(AM::_htaccess_path()))
    for (auto line : *lines) {
      std::erase(line, '\n');
      if (line == AM::ALLOW_NULL_LINE) {
        Autodie::print(AM::CHECKED);
        break;
      }
    }
  return {};
}

std::string hotlinkingenabled() {
  if (!hasfeature(AM::FEATURE_HOTLINK)) return {};
  if (auto lines = htaccess_lines(AM::_htaccess_path()))
    for (const auto& line : *lines)
      if (is_referer_cond(line, true)) return std::string(AM::HOTLINK_ENABLED);
  return std::string(AM::HOTLINK_DISABLED);
}

void gethotlinkext() {
  if (!hasfeature(AM::FEATURE_HOTLINK)) return;
  const std::string path = AM::_htaccess_path();
  create_if_missing(path);
  auto lines = htaccess_lines(path);
  if (!lines) {
    print_open_failed(path);
    lines.emplace();
  }
  static const Regex rule("^RewriteRule", Regex::Caseless);
  static const Regex group("\\(([^)]*)\\)");
  bool next_rule = true, found = false;
  for (const auto& line : *lines) {
    if (is_referer_cond(line, false)) {
      next_rule = true;
      continue;
    }
    if (!next_rule || !rule.test(line)) continue;
    next_rule = false;
    auto f = ws_fields(line, 4);
    if (f.size() < 2) continue;
    auto g = group.search(f[1]);
    if (!g) continue;
    std::string ext;
    for (char c : g->group(1))
      if (c == '|')
        ext += AM::HOTLINK_EXT_SEPARATOR;
      else if (!isspace(static_cast<unsigned char>(c)))
        ext += c;
    print_value(ext);
    found = true;
  }
  if (!found) Autodie::print(AM::DEFAULT_HOTLINK_EXTENSIONS);
}

std::string gethotlinkrurl() {
  if (!hasfeature(AM::FEATURE_HOTLINK)) return {};
  const std::string path = AM::_htaccess_path();
  if (!exists(path)) {
    create_if_missing(path);
    return {};
  }
  auto lines = htaccess_lines(path);
  if (!lines) {
    print_open_failed(path);
    return {};
  }
  static const Regex rule("^\\s*RewriteRule", Regex::Caseless);
  bool next_rule = false;
  for (const auto& line : *lines) {
    if (is_referer_cond(line, true)) {
      next_rule = true;
      continue;
    }
    if (!next_rule || !rule.test(line)) continue;
    next_rule = false;
    auto f = blank_fields(line, 4);
    if (f.size() > 2 && f[2] != AM::NO_REDIRECT) print_value(f[2]);
  }
  return {};
}

}  // namespace Tavrin::Mime
