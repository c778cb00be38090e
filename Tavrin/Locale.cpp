// How a process gets its locale handle: the choice of tags, the validity filter, the handle
// cache, the base lexicon and the alias classes of the default tags, and the server locale.
#include "Tavrin/Locale.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <set>

#include "Tavrin/App.hpp"
#include "Tavrin/Carp.hpp"
#include "Tavrin/Cookies.hpp"
#include "Tavrin/ErrnoGuard.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/LoadFile.hpp"
#include "Tavrin/Local.hpp"
#include "Tavrin/Locale/AccountContext.hpp"
#include "Tavrin/Locale/Detail.hpp"
#include "Tavrin/Locale/Log.hpp"
#include "Tavrin/Locale/Utils.hpp"
#include "Tavrin/Locale/Utils/Legacy.hpp"
#include "Tavrin/Paths.hpp"
#include "Tavrin/ProcessState.hpp"

namespace Tavrin::Locale {

using Ext::Locale::Maketext;

Settings settings;

namespace {

struct State {
  // class -> cache key -> handle (a null handle is kept but never handed out)
  std::map<std::string, std::map<std::string, HandlePtr>> handles;
  std::optional<std::optional<std::string>> server_locale_file_contents;
  bool prepared = false;
  HandlePtr lh;
};

State& state() {
  static State s;
  return s;
}

// Tags whose alias classes exist; the classes live as long as the process.
std::set<std::string>& aliased() {
  static std::set<std::string> s;
  return s;
}

// The language classes made from language-class files (they depend on files on disk).
std::set<std::string>& loaded_classes() {
  static std::set<std::string> s;
  return s;
}

ProcessStateRegistrar reg("Tavrin::Locale handles", [] {
  state().handles.clear();
  state().server_locale_file_contents.reset();
  state().prepared = false;
  state().lh.reset();
  grapheme().clear();
  for (const auto& name : loaded_classes()) Maketext::_unload_class(name);
  loaded_classes().clear();
  auto base = Maketext::language_class(CLASS);
  if (base && base->lexicon) base->lexicon->detach();
  if (base) {
    base->cdb_file_path.reset();
    base->version.reset();
    *base->encoding = std::nullopt;
  }
});

using detail::is_default_tag;

bool is_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

Ext::Locale::LanguageClassPtr base_class() {
  return Maketext::language_class(CLASS, true);
}

// A language class is installed when its file "<tag>.lc" is in the language-class folder;
// loading it attaches its lexicon file.
bool load_language_class(const std::string& class_name) {
  std::string prefix = std::string(CLASS) + "::";
  std::string tag = class_name.substr(prefix.size());
  if (!Utils::is_safe_name(tag) || !is_file(language_class_dir() + "/" + tag + ".lc")) return false;
  auto c = Maketext::language_class(class_name, true);
  if (c->isa.empty()) c->isa = {CLASS};
  if (!c->lexicon) c->lexicon = std::make_shared<Ext::Locale::Lexicon>();
  loaded_classes().insert(class_name);
  Utils::init_package(class_name);
  return true;
}

struct ClassSetup {
  ClassSetup() {
    auto c = base_class();
    c->isa = {Maketext::ROOT_CLASS};
    if (!c->lexicon) c->lexicon = std::make_shared<Ext::Locale::Lexicon>();
    c->factory = [] { return std::make_shared<Handle>(); };
    Maketext::register_class_loader(std::string(CLASS) + "::", load_language_class);
  }
} class_setup;

void attach_base_lexicon() {
  auto c = base_class();
  c->cdb_file_path = Utils::init_lexicon(BASE_TAG, *c->lexicon, &c->version, c->encoding.get());
}

std::string read_server_locale_file() {
  ErrnoGuard keep;
  std::string path = server_locale_file();
  std::string text;
  try {
    // The file names one locale: the first 8 KiB are more than enough.
    text = LoadFile::load(path, 0, 8192);
  } catch (const Exceptions::IO::FileNotFound&) {
    return "";
  } catch (const Exceptions::IO::FileOpenError& e) {
    Log::warn("The system failed to open “" + path + "”: " + errno_text(e.error_number()));
    return "";
  } catch (const Exception& e) {
    Log::warn("The system failed to read “" + path + "”: " + errno_text(e.error_number()));
    return "";
  }
  if (text.empty()) Log::warn("The system failed to read “" + path + "”: the file is empty");
  return text;
}

const char* env(const char* name) {
  return std::getenv(name);
}

// First request of the process: the account's locale keys, the cookie table, the graphemes.
void prepare() {
  State& s = state();
  if (s.prepared) return;
  s.prepared = true;
  AccountContext& ctx = account_context();
  if (ctx.loaded()) {
    const Value* locale = ctx.record().find("LOCALE");
    if (!locale || !truthy(*locale)) ctx.init_tndata_keys();
  }
  const char* cookie = env("HTTP_COOKIE");
  if (cookie && *cookie && ctx.cookies().empty()) {
    for (const auto& [k, v] : *Cookies::get_cookie_hashref()) ctx.cookies().set(k, v);
  }
  Map& g = grapheme();
  g.clear();
  g.set("infinity", Value("\xE2\x88\x9E"));
  g.set("right_single_quote", Value("\xE2\x80\x99"));
  g.set("left_single_quote", Value("\xE2\x80\x98"));
  g.set("ellipsis", Value("\xE2\x80\xA6"));
  g.set("right_double_quote", Value("\xE2\x80\x9D"));
  g.set("left_double_quote", Value("\xE2\x80\x9C"));
  g.set("copyright", Value("\xC2\xA9"));
  g.set("trademark", Value("\xE2\x84\xA2"));
  g.set("registered", Value("\xC2\xAE"));
}

std::vector<std::string> texts(const List& tags) {
  std::vector<std::string> out;
  for (const auto& t : tags) out.push_back(to_text(t));
  return out;
}

// The set-up that both getters share; returns the chosen tags.
std::vector<std::string> setup(const List& tags) {
  if (settings.IN_REAL_GET_HANDLE > 0) {
    std::string msg = Carp::safe_longmess(
        "The locale handle was requested again while the system was still setting one up.");
    if (settings.IN_REAL_GET_HANDLE > 1) throw_raw<Exceptions::LocaleError>(msg);
    Log::warn(msg);
    if (Exception::settings.IN_EXCEPTION_CREATION) Exception::settings.LOCALIZE_STRINGS = false;
  }
  Local depth(settings.IN_REAL_GET_HANDLE, settings.IN_REAL_GET_HANDLE + 1);
  AccountContext& ctx = account_context();

  // In the administrator interface the locale is that of the remote user, not of root.
  const char* remote = env("REMOTE_USER");
  if (remote && App::is_vok() && std::string_view(remote) != "root") {
    if (auto record = ctx.load_user_file(remote); record && !record->empty()) ctx.record() = *record;
  }

  std::vector<std::string> chosen;
  const Value* cookie = ctx.cookies().find("session_locale");
  const Value* locale = ctx.record().find("LOCALE");
  const Value* lang = ctx.record().find("LANG");
  if (!tags.empty() && !tags[0].is_undef()) {
    chosen = map_old_style(texts(tags));
  } else if (cookie && truthy(*cookie)) {
    chosen = map_old_style({to_text(*cookie)});
  } else if (locale && truthy(*locale)) {
    chosen = {to_text(*locale)};
  } else if (lang && truthy(*lang)) {
    chosen = map_old_style({to_text(*lang)});
  } else if (auto server = get_server_locale()) {
    chosen = {*server};
  }

  auto c = base_class();
  if (!c->cdb_file_path || !truthy(Value(*c->cdb_file_path))) attach_base_lexicon();
  make_aliases_of_default_tags(chosen.empty() ? std::vector<std::string>{ALIAS_TAG_SHORT} : chosen);
  return chosen;
}

HandlePtr as_handle(const Ext::Locale::HandlePtr& h) {
  return std::dynamic_pointer_cast<Handle>(h);
}

// The tags that are installed (or default), with the alias tags folded into the base tag.
bool valid_locale(std::string_view tag, const std::vector<std::string>& available) {
  if (is_default_tag(tag)) return true;
  for (const auto& a : available)
    if (a == tag) return true;
  return false;
}

}  // namespace

// --- fixed data ------------------------------------------------------------------------------

const std::map<std::string, int>& known_locales_character_orientation() {
  static const std::map<std::string, int> table = [] {
    std::map<std::string, int> t;
    for (const char* tag :
         {"bg",  "bn",    "cs", "da", "de", "el", "en", "en_GB", "en_US", "es", "es_419", "es_es", "fi",
          "fil", "fr",    "hi", "hu", "id", "it", "ja", "ko",    "ms",    "nb", "nl",     "no",    "pl",
          "pt",  "pt_br", "ro", "ru", "sl", "sv", "th", "tr",    "uk",    "vi", "zh",     "zh_cn", "zh_tw"})
      t[tag] = LTR;
    t["ar"] = RTL;
    t["he"] = RTL;
    return t;
  }();
  return table;
}

const std::vector<std::string>& DEFAULT_WHITELIST() {
  static const std::vector<std::string> names = {
      "asis",      "boolean",        "comment",         "current_year",
      "datetime",  "format_bytes",   "get_locale_name", "is_defined",
      "is_future", "join",           "list_and",        "list_and_quoted",
      "list_or",   "list_or_quoted", "local_datetime",  "numerate",
      "numf",      "output",         "quant",           "sprintf"};
  return names;
}

std::string server_locale_file() {
  return Paths::rooted("/var/tavrin/server_locale");
}
std::string custom_whitelist_file() {
  return Paths::rooted("/var/tavrin/maketext_whitelist");
}
std::string internal_locale_dir() {
  return Paths::rooted("/var/tavrin/i_locales");
}
std::string language_class_dir() {
  return Paths::rooted("/usr/local/tavrin/Tavrin/Locale");
}

Map& grapheme() {
  static Map g;
  return g;
}

// --- module functions ------------------------------------------------------------------------

std::vector<std::string> map_old_style(const std::vector<std::string>& tags) {
  const auto& known = known_locales_character_orientation();
  for (const auto& t : tags) {
    if (!known.count(t) && t.rfind(INTERNAL_PREFIX, 0) != 0)
      return Utils::Legacy::map_any_old_style_to_new_style(tags);
  }
  return tags;
}

int make_aliases_of_default_tags(const std::vector<std::string>& tags) {
  std::vector<std::string> list{BASE_TAG};
  list.insert(list.end(), tags.begin(), tags.end());
  auto source = base_class();
  for (const auto& tag : list) {
    if (!is_default_tag(tag) || aliased().count(tag)) continue;
    // The alias class shares the base class's Lexicon and Encoding variables.
    auto alias = Maketext::language_class(std::string(CLASS) + "::" + tag, true);
    alias->lexicon = source->lexicon;
    alias->encoding = source->encoding;
    alias->isa = {CLASS};
    Maketext::_forget_try_use(alias->name);
    aliased().insert(tag);
  }
  return 0;
}

std::optional<std::string> get_server_locale() {
  if (const char* v = env("TAVRIN_SERVER_LOCALE")) {
    std::string_view value(v);
    for (char c : value) {
      bool ok =
          (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
      if (!ok) return std::nullopt;
    }
    return std::string(value);
  }
  Map& tnconf = account_context().tnconf();
  if (!tnconf.empty()) {
    if (const Value* v = tnconf.find("server_locale")) return to_text(*v);
  }
  State& s = state();
  if (!s.server_locale_file_contents) s.server_locale_file_contents = read_server_locale_file();
  return *s.server_locale_file_contents;
}

std::optional<std::string> get_locale_for_user_tavrin() {
  Map& tnconf = account_context().tnconf();
  if (!tnconf.empty()) {
    if (const Value* v = tnconf.find("tavrin_locale")) return to_text(*v);
    if (const Value* v = tnconf.find("server_locale")) return to_text(*v);
    return std::nullopt;
  }
  Map conf = account_context().load_server_config();
  for (const char* key : {"tavrin_locale", "server_locale"}) {
    if (const Value* v = conf.find(key); v && truthy(*v)) return to_text(*v);
  }
  return std::nullopt;
}

void _clear_cache() {
  state().server_locale_file_contents.reset();
}

int _reset_singleton_stash() {
  for (auto& [cls, by_key] : state().handles)
    for (auto& [key, h] : by_key)
      if (h) h->tavrin_detach_lexicon();
  state().handles.clear();
  return 1;
}

// --- handle acquisition ----------------------------------------------------------------------

HandlePtr get_handle(const List& tags) {
  return get_handle_for(CLASS, tags);
}

HandlePtr get_handle_for(const std::string& class_name, const List& tags) {
  prepare();
  std::vector<std::string> chosen = setup(tags);
  std::vector<std::string> available;
  bool scanned = false;
  std::vector<std::string> list;
  for (const auto& tag : chosen) {
    if (!is_default_tag(tag) && !scanned) {
      available = detail::available_locales();
      scanned = true;
    }
    if (!valid_locale(tag, available)) continue;
    list.push_back(tag == ALIAS_TAG_SHORT || tag == ALIAS_TAG_LONG ? std::string(BASE_TAG) : tag);
  }
  if (list.empty()) list = {BASE_TAG};
  std::string key;
  for (const auto& t : list) key += (key.empty() ? "" : ",") + t;
  auto& slot = state().handles[class_name][key];
  if (slot) {
    ++slot->_singleton_reused;
    return slot;
  }
  slot = as_handle(Maketext::get_handle(class_name, list));
  return slot;
}

HandlePtr get_non_singleton_handle(const List& tags) {
  prepare();
  return as_handle(Maketext::get_handle(CLASS, setup(tags)));
}

HandlePtr lh() {
  State& s = state();
  if (!s.lh) s.lh = get_handle();
  return s.lh;
}

std::function<HandlePtr()> import(const std::vector<std::string>& args) {
  if (args.size() == 1 && args[0] == "lh") return lh;
  return nullptr;
}

namespace detail {

bool is_default_tag(std::string_view tag) {
  return tag == BASE_TAG || tag == ALIAS_TAG_SHORT || tag == ALIAS_TAG_LONG;
}

std::vector<std::string> available_locales() {
  static const std::set<std::string> helpers = {"Utils.lc", "Main.lc", "Context.lc", "DateTime.lc"};
  std::vector<std::string> out;
  for (const auto& name : list_directory(language_class_dir())) {
    if (name.size() <= 3 || name.compare(name.size() - 3, 3, ".lc") != 0 || helpers.count(name)) continue;
    std::string tag = name.substr(0, name.size() - 3);
    if (Utils::is_safe_name(tag)) out.push_back(tag);
  }
  return out;
}

}  // namespace detail

}  // namespace Tavrin::Locale
