// The methods of the locale handle: construction, the failure handler, lexicons, locale facts.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <set>

#include "Tavrin/Carp.hpp"
#include "Tavrin/DirReader.hpp"
#include "Tavrin/ErrnoGuard.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/LoadFile.hpp"
#include "Tavrin/Local.hpp"
#include "Tavrin/Locale.hpp"
#include "Tavrin/Locale/AccountContext.hpp"
#include "Tavrin/Locale/Context.hpp"
#include "Tavrin/Locale/Detail.hpp"
#include "Tavrin/Locale/Log.hpp"
#include "Tavrin/Locale/Names.hpp"
#include "Tavrin/Locale/Utils.hpp"
#include "Tavrin/Locale/Utils/Legacy.hpp"
#include "Tavrin/Parser/Vars.hpp"
#include "Tavrin/ProcessState.hpp"
#include "Tavrin/Seams.hpp"
#include "Tavrin/Sprintf.hpp"
#include "Tavrin/StringFunc.hpp"

namespace Tavrin::Locale {

using Ext::Locale::Maketext;

namespace {

using detail::is_default_tag;

// The lexicon path that a detached locale had, for its next attach.
std::optional<std::string>& saved_path() {
  static std::optional<std::string> p;
  return p;
}

bool defined_true(const std::shared_ptr<std::optional<std::string>>& v) {
  return v && *v && truthy(Value(**v));
}

// Logs a phrase that no lexicon has, with the lexicon files that were searched.
void log_missing_phrase(Handle& h, std::string_view key, const List&) {
  std::string chain;
  // The language class comes first, then the base class. For a default tag get_cdb_file_path()
  // already answers with the base class's file, so the loop stops after a class such as
  // “Tavrin::Locale::en”; going on would list the same file twice.
  for (bool core : {false, true}) {
    std::string cls = core ? h.get_base_class() : h.language_class_name();
    if (auto path = h.get_cdb_file_path(core)) chain += " lexicon of class " + cls + ": " + *path + ";";
    std::size_t at = cls.rfind("::");
    if (is_default_tag(at == std::string::npos ? cls : cls.substr(at + 2))) break;
  }
  std::string line;
  const std::string& file = Parser::Vars::settings.file;
  if (!file.empty()) line += "in " + file + ": ";
  line += "The phrase is missing from the lexicons of locale “" + h.get_language_tag() + "”: “" +
          std::string(key) + "”;" + chain;
  Log::info(line);
}

// A file that cannot be loaded gives no lines, so a missing whitelist or locale data file is no
// error for the callers. A trailing CR is cut before the blank test, so a line holding only CR is
// dropped too.
std::vector<std::string> read_lines(const std::string& path) {
  ErrnoGuard keep;
  std::vector<std::string> out;
  auto text = LoadFile::loadbinfile(path);
  if (!text) return out;
  for (std::string_view line : StringFunc::lines(*text)) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!line.empty()) out.emplace_back(line);
  }
  return out;
}

}  // namespace

namespace detail {

std::vector<std::string> list_directory(const std::string& dir) {
  ErrnoGuard keep;
  std::vector<std::string> out;
  DirReader d = DirReader::open(dir);
  if (!d) {
    if (errno == ENOENT) return out;
    throw_exception<Exceptions::IO::DirectoryOpenError>(Map{{"path", Value(dir)}, {"error", Value(errno)}});
  }
  DirReader::Entry e{};
  while (d.next(e)) out.emplace_back(e.name);
  d.close();
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace detail

// --- construction ----------------------------------------------------------------------------

void Handle::init() {
  // The handle does its own part of what Utils::init does, with its own failure handler.
  Maketext::init();  // NOLINT(bugprone-parent-virtual-call)
  // The language class's encoding wins over the base class's.
  for (const std::string& cls : {get_base_class(), language_class_name()}) {
    // The base class is visited first, so the later assignment wins; a class with an unset or
    // false encoding leaves the field as it was.
    if (auto c = Maketext::language_class(cls); c && defined_true(c->encoding))
      encoding_field = **c->encoding;
  }
  // The static_cast relies on this function being installed only here, by a Handle on itself.
  fail_with(Ext::Locale::FailFunction([](Maketext& h, std::string_view key, const List& args) {
    return static_cast<Handle&>(h).failure_handler(key, args);
  }));

  // A configured context takes precedence over the Carp output format. An unknown context raises,
  // whereas an unknown Carp format changes nothing.
  if (const auto& ctx = Context::settings.DEFAULT_OUTPUT_CONTEXT) {
    if (*ctx == "plain") {
      set_context_plain();
    } else if (*ctx == "html") {
      set_context_html();
    } else if (*ctx == "ansi") {
      set_context_ansi();
    } else {
      throw_raw<Exceptions::LocaleError>("The locale handle has no output context “" + *ctx + "”.");
    }
  } else if (const auto& format = Carp::settings.OUTPUT_FORMAT) {
    if (*format == "raw") set_context_plain();
    if (*format == "html") set_context_html();
  }

  // Makes failure_handler() keep missing phrases in this handle's own _external_lex_cache;
  // otherwise it would write them into the base class's lexicon, which handles share.
  use_external_lex_cache = true;
  if (const Value* v = account_context().record().find("LOCALE_LOG_MISSING"); v && truthy(*v)) {
    _log_phantom_key = log_missing_phrase;
  }
  std::vector<std::string> names = DEFAULT_WHITELIST();
  for (auto& line : read_lines(custom_whitelist_file())) names.push_back(line);
  whitelist(names);
}

// Runs when maketext finds no entry for a phrase. A text from _get_key_from_lookup is returned at
// once as it stands, neither logged nor cached. Otherwise the phrase is logged if asked for and
// then allowed to serve as its own entry, so that a second maketext call can compile and run it.
std::string Handle::failure_handler(std::string_view key, const List& args) {
  if (_get_key_from_lookup) {
    if (auto text = _get_key_from_lookup(*this, key, args)) return *text;
  }
  if (_log_phantom_key) _log_phantom_key(*this, key, args);
  // A lexicon chain that cannot take the phrase would send maketext back here.
  if (in_failure_) return failure_handler_auto(key, args);
  // While this flag is set, a failure inside the maketext calls below ends in
  // failure_handler_auto(); without it the handler and maketext could call each other without end.
  Local guard(in_failure_, true);
  if (use_external_lex_cache) {
    if (!_external_lex_cache) _external_lex_cache.emplace();
    _external_lex_cache->auto_ = true;
    // Locale::Maketext does not apply _AUTO to keys that begin with an underscore, so such a key
    // gets a literal entry by hand: “_name” comes back as “_name”, with the arguments unused.
    if (!key.empty() && key[0] == '_') {
      _external_lex_cache->entries[std::string(key)] =
          std::make_shared<Ext::Locale::Compiled>(std::string(key));
      return std::string(key);
    }
    return maketext(key, args);
  }
  auto base = Maketext::language_class(get_base_class());
  // Storing needs a lexicon in memory. With a view attached the entries come from a read-only
  // file, so failure_handler_auto() renders the phrase instead.
  if (!base || !base->lexicon || base->lexicon->view()) return failure_handler_auto(key, args);
  base->lexicon->store("_AUTO", "1");
  if (!key.empty() && key[0] == '_') {
    base->lexicon->store(key, std::string(key));
    return std::string(key);
  }
  return maketext(key, args);
}

std::string Handle::makethis(std::string_view phrase, const List& args) {
  std::string key(phrase);
  auto it = makethis_cache_.find(key);
  if (it == makethis_cache_.end()) it = makethis_cache_.emplace(key, _compile(phrase)).first;
  return run_entry(phrase, it->second, args);
}

std::string Handle::get_language_tag() const {
  std::size_t at = class_.rfind("::");
  return at == std::string::npos ? class_ : class_.substr(at + 2);
}

std::string Handle::get_base_class() const {
  // Without this test the base class itself would lose its last part and become “Tavrin”, which is
  // not the class that holds the base lexicon.
  if (class_ == CLASS) return class_;
  std::size_t at = class_.rfind("::");
  return at == std::string::npos ? class_ : class_.substr(0, at);
}

// --- lexicons --------------------------------------------------------------------------------

std::optional<std::string> Handle::get_cdb_file_path(bool core) const {
  std::string cls = core ? get_base_class() : class_;
  std::size_t at = cls.rfind("::");
  std::string tag = at == std::string::npos ? cls : cls.substr(at + 2);
  // Default tags use the base lexicon: “Tavrin::Locale::en_us” reads its path from
  // “Tavrin::Locale”. An empty path counts as none.
  auto c = Maketext::language_class(is_default_tag(tag) ? std::string(CLASS) : cls);
  if (!c || !c->cdb_file_path || c->cdb_file_path->empty()) return std::nullopt;
  return c->cdb_file_path;
}

// Works on the class table, not on this handle alone, so other handles of the same classes lose
// these lexicons too.
void Handle::tavrin_detach_lexicon() {
  auto base = Maketext::language_class(CLASS, true);
  base->cdb_file_path.reset();
  auto lang = Maketext::language_class(class_);
  if (!is_default_tag(get_language_tag()) && lang) {
    // The path must be saved before it is cleared, because tavrin_attach_lexicon() reads it back
    // from here; this is also why a re-init detaches first. A default tag is skipped, since its
    // file is the base one, which attach sets up anew.
    saved_path() = lang->cdb_file_path;
    lang->cdb_file_path.reset();
  }
  if (lang && lang->lexicon) lang->lexicon->detach();
  if (base->lexicon) base->lexicon->detach();
}

std::shared_ptr<Ext::Locale::LexiconView> Handle::tavrin_attach_lexicon() {
  auto base = Maketext::language_class(CLASS, true);
  base->cdb_file_path =
      Tavrin::Locale::Utils::init_lexicon(BASE_TAG, *base->lexicon, &base->version, base->encoding.get());
  make_aliases_of_default_tags({get_language_tag()});
  auto lang = Maketext::language_class(class_, true);
  // A path saved by an earlier detach wins; without one the language class uses the base file.
  lang->cdb_file_path = saved_path() ? saved_path() : base->cdb_file_path;
  auto path = get_cdb_file_path(false);
  if (!path) return nullptr;
  if (!lang->lexicon) lang->lexicon = std::make_shared<Ext::Locale::Lexicon>();
  return Tavrin::Locale::Utils::get_readonly_tie(*path, *lang->lexicon);
}

std::shared_ptr<Ext::Locale::LexiconView> Handle::tavrin_reinit_lexicon() {
  tavrin_detach_lexicon();
  return tavrin_attach_lexicon();
}

// --- locales ---------------------------------------------------------------------------------

int Handle::tavrin_is_valid_locale(std::string_view tag) const {
  // The default tags are valid without a class file. Other tags must equal an installed one
  // exactly, so case and “-” versus “_” count.
  if (is_default_tag(tag)) return 1;
  for (const auto& t : list_available_locales())
    if (t == tag) return 1;
  return 0;
}

bool Handle::tag_is_default_locale(std::optional<std::string> tag) const {
  return is_default_tag(tag ? *tag : get_language_tag());
}

std::vector<std::string> Handle::list_available_locales() const {
  return detail::available_locales();
}

std::string Handle::get_language_tag_character_orientation(std::optional<std::string> tag) const {
  std::string t = tag ? *tag : fallback_locale ? *fallback_locale : get_language_tag();
  const auto& table = known_locales_character_orientation();
  if (auto it = table.find(t); it != table.end()) return it->second == RTL ? RTL_WORD : LTR_WORD;
  return Names::is_rtl_language(t) ? RTL_WORD : LTR_WORD;
}

int Handle::is_rtl() const {
  return get_language_tag_character_orientation() == RTL_WORD ? 1 : 0;
}

std::optional<std::string> Handle::get_html_dir_attr(std::optional<std::string> value, bool is_tag) const {
  // Without a value the handle's own direction is used and is_tag has no effect. Only the long
  // words are recognised: “right-to-left” gives “rtl”, while “rtl” passed as a word gives nothing.
  std::string word = !value   ? get_language_tag_character_orientation()
                     : is_tag ? get_language_tag_character_orientation(*value)
                              : *value;
  if (word == LTR_WORD) return std::string("ltr");
  if (word == RTL_WORD) return std::string("rtl");
  return std::nullopt;
}

std::optional<std::string> Handle::get_language_tag_name(std::optional<std::string> tag,
                                                         bool in_own_language) const {
  const Names::Language* l = Names::find(tag ? *tag : get_language_tag());
  if (!l) return std::nullopt;
  return std::string(in_own_language ? l->native : l->name);
}

std::optional<std::string> Handle::get_locale_name_or_nothing(std::optional<std::string> name,
                                                              bool in_own_language) const {
  std::string n = name ? *name : get_language_tag();
  // The prefix also covers the alias “i_default”, so its name comes from a data file and not from
  // the Names table. The tag becomes part of a path, hence the is_safe_name() test before the file
  // is read.
  if (n.rfind(INTERNAL_PREFIX, 0) == 0) {
    // Internal locales describe themselves in a small data file: "display_name: <name>".
    if (!Tavrin::Locale::Utils::is_safe_name(n)) return std::nullopt;
    for (const auto& line : read_lines(internal_locale_dir() + "/" + n + ".yaml")) {
      static const std::string key = "display_name:";
      if (line.rfind(key, 0) != 0) continue;
      std::string v = line.substr(key.size());
      v.erase(0, v.find_first_not_of(" \t"));
      // One matching pair of quotes is removed: “'Test'” has six characters, and substr(1, 4)
      // leaves “Test”. The length test keeps a lone quote from matching itself.
      if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
      if (truthy(Value(v))) return v;
    }
    return std::nullopt;
  }
  auto r = get_language_tag_name(n, in_own_language);
  if (r && truthy(Value(*r))) return r;
  return std::nullopt;
}

std::string Handle::get_locale_name_or_tag(std::optional<std::string> name, bool in_own_language) const {
  if (auto r = get_locale_name_or_nothing(name, in_own_language)) return *r;
  if (name && !name->empty()) return *name;
  return get_language_tag();
}

Handle::LangNames Handle::lang_names_hashref(const std::vector<std::string>& given) const {
  std::vector<std::string> tags = given.empty() ? list_available_locales() : given;
  // The base tag leads the list even when tags are given. It can then appear twice, so the
  // contains() test in the loop skips repeats.
  tags.insert(tags.begin(), BASE_TAG);
  LangNames out;
  for (const auto& t : tags) {
    if (out.names.contains(t)) continue;
    out.names.set(t, Value(get_language_tag_name(t, false).value_or(t)));
    out.native.set(t, Value(get_language_tag_name(t, true).value_or(t)));
    out.directions.set(t, Value(get_language_tag_character_orientation(t)));
  }
  return out;
}

ListPtr Handle::get_locales() const {
  auto out = std::make_shared<List>();
  LangNames names = lang_names_hashref();
  const auto& table = known_locales_character_orientation();
  for (const auto& [tag, name] : names.names) {
    auto it = table.find(tag);
    bool ltr = it == table.end() || it->second == LTR;
    const Value* native = names.native.find(tag);
    out->push_back(Value::map({{"locale", Value(tag)},
                               {"name", name},
                               {"local_name", native ? *native : Value()},
                               {"direction", Value(ltr ? "ltr" : "rtl")}}));
  }
  return out;
}

std::string Handle::get_user_locale() const {
  // The first source that answers wins: the account record, the saved locale, then the server's
  // configured default. Only the last must pass is_safe_name(); if it fails, the base tag is used.
  if (const Value* v = account_context().record().find("LOCALE"); v && truthy(*v)) return Tavrin::to_text(*v);
  if (auto saved = account_context().get_user_locale(std::nullopt)) return *saved;
  if (auto conf = get_locale_for_user_tavrin(); conf && Tavrin::Locale::Utils::is_safe_name(*conf))
    return *conf;
  return BASE_TAG;
}

std::string Handle::get_user_locale_name(const std::optional<std::string>& user) const {
  auto saved = account_context().get_user_locale(user);
  return get_locale_name_or_tag(saved ? saved : std::optional<std::string>(get_user_locale()));
}

int Handle::set_user_locale(std::string_view tag) {
  std::string t(tag);
  // The tag must be the base tag or an installed one, as lang_names_hashref() lists them. A
  // refused tag and a failed save end in the same exception, so returning at all means the save
  // succeeded.
  if (truthy(Value(t)) && lang_names_hashref().names.contains(t)) {
    std::string legacy = Tavrin::Locale::Utils::Legacy::get_best_guess_of_legacy_from_locale(t);
    if (account_context().save_user_locale(t, legacy, account_context().user())) return 1;
  }
  throw_raw<Exceptions::LocaleError>(
      maketext("The system could not save the locale “[_1]” as your locale.", {Value(t)}));
}

// --- menus ---------------------------------------------------------------------------------

namespace {
struct Menus {
  ListPtr installed, not_installed;
};
Menus& menus() {
  static Menus m;
  return m;
}
ProcessStateRegistrar menus_reg("Tavrin::Locale menus", [] { menus() = Menus{}; });
}  // namespace

ListPtr Handle::get_locale_menu_arrayref() {
  if (!menus().installed) {
    // tag -> name in its own language, for the base locale and every installed one.
    auto menu = std::make_shared<Map>();
    for (const auto& [tag, name] : lang_names_hashref().native) menu->set(tag, name);
    // The list holds a single map of all locales, not one record per locale. Callers get the
    // cached object itself, so a change made through the pointer shows up for later callers.
    menus().installed = std::make_shared<List>(List{Value(menu)});
  }
  return menus().installed;
}

ListPtr Handle::get_non_existent_locale_menu_arrayref() {
  if (!menus().not_installed) {
    auto menu = std::make_shared<Map>();
    Map installed = lang_names_hashref().names;
    for (const auto& l : Names::languages()) {
      // The alias tags stand for the base tag, which the installed map already holds, so they are
      // left out.
      if (!installed.contains(l.tag) && !is_default_tag(l.tag)) menu->set(l.tag, Value(l.native));
    }
    menus().not_installed = std::make_shared<List>(List{Value(menu)});
  }
  return menus().not_installed;
}

// --- output and add-ons ----------------------------------------------------------------------

std::string Handle::output_tavrin_error(std::string_view position) const {
  // Any other context, and any position besides “begin” and “end”, gives an empty text, so callers
  // can join the result without a test.
  std::string ctx = get_context();
  if (ctx == "ansi") {
    if (position == "begin") return "\x1b[1;31m";
    if (position == "end") return "\x1b[0m";
  } else if (ctx == "html") {
    if (position == "begin") return "<span class=\"error-text\">";
    if (position == "end") return "</span>";
  }
  return "";
}

std::string Handle::tavrin_get_3rdparty_lang(std::string_view application) const {
  // Add-on applications have no locale settings of their own here: they follow the handle.
  std::string tag = get_language_tag();
  return tag.empty() ? std::string(BASE_TAG) : tag;
}

List Handle::tavrin_get_3rdparty_list() const {
  return {};
}

std::optional<std::string> Handle::tavrin_get_lex_path(std::string_view path,
                                                       const std::optional<std::string>& variation) {
  auto ends_with = [](std::string_view s, std::string_view end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
  };
  if (path.empty() || !ends_with(path, ".js")) return std::nullopt;
  // The source form of a minified script.
  std::string base(path);
  // “.min.js” has 7 characters: “ui/app.min.js” becomes “ui/app.js”.
  if (ends_with(base, ".min.js")) base = base.substr(0, base.size() - 7) + ".js";
  // The variation only switches the tag placeholder on; its text does not enter the name. For
  // “ui/app.js” and the tag “pt_br” the loop then tries “ui/app-pt_br.js”, “ui/app-pt.js” and
  // “ui/app-en.js”.
  if (variation && variation->find("..") == std::string::npos)
    base = base.substr(0, base.size() - 3) + "-%s.js";
  // The first locale along the handle's fallback chain that has the script.
  std::vector<std::string> chain{get_language_tag()};
  std::string primary = chain[0].substr(0, chain[0].find('_'));
  if (primary != chain[0]) chain.push_back(primary);
  if (chain[0] != BASE_TAG) chain.push_back(BASE_TAG);
  for (const auto& tag : chain) {
    if (!Tavrin::Locale::Utils::is_safe_name(tag)) continue;
    std::string candidate = Sprintf::format(base, {Value(tag)});
    struct stat st {};
    if (::stat(candidate.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (ends_with(candidate, ".js") && candidate.find('/') != std::string::npos) return candidate;
  }
  return std::nullopt;
}

std::string Handle::user_feedback_text_for_more_locales() {
  // The address goes in as an argument, so the phrase, which is the lexicon key, stays the same
  // when the version changes.
  std::string url = "https://go.tavrin.example/locale-survey?version=" + detail::product_version();
  return maketext(
      "Is your language missing from the list? Tell us which locales you would like the product to offer "
      "by filling in the short survey at [_1].",
      {Value(url)});
}

// --- API-2 -----------------------------------------------------------------------------------

namespace {
HandlePtr& api2_handle() {
  static HandlePtr h;
  return h;
}
ProcessStateRegistrar api2_reg("Tavrin::Locale API-2 handle", [] { api2_handle().reset(); });

// The handle is made at the first API call and kept, so its locale stays the same until the
// registered callback drops it. get_handle() can return null, which becomes an exception before
// the dereference.
Handle& api2_lh() {
  if (!api2_handle()) api2_handle() = get_handle();
  if (!api2_handle()) throw_raw<Exceptions::LocaleError>("No locale handle is available.");
  return *api2_handle();
}

Map pairs(const List& args) {
  Map m;
  // The bound i + 1 drops a last key that has no value: “a”, 1, “b” gives a map with “a” alone.
  for (std::size_t i = 0; i + 1 < args.size(); i += 2) m.set(Tavrin::to_text(args[i]), args[i + 1]);
  return m;
}
}  // namespace

std::optional<Map> api2(std::string_view name) {
  for (const char* n : {"get_html_dir_attr", "get_user_locale_name", "get_locale_name", "get_encoding",
                        "get_user_locale", "numf"}) {
    if (name == n) return Map{{"allow_demo", Value(1)}};
  }
  return std::nullopt;
}

Map api1() {
  return Map{{"maketext", Value::map({{"function", Value("_api1_maketext")},
                                      {"legacy_function", Value(2)},
                                      {"modify", Value("inherit")},
                                      {"internal", Value(1)}})}};
}

std::string _api1_maketext(const List& phrase_and_args) {
  return api2_lh().makevar(phrase_and_args);
}

Map api2_get_user_locale(const List&) {
  return Map{{"locale", Value(api2_lh().get_user_locale())}};
}
Map api2_get_user_locale_name(const List&) {
  return Map{{"name", Value(api2_lh().get_user_locale_name())}};
}
Map api2_get_locale_name(const List& args) {
  Value tag;
  // Three or more arguments are read as pairs and searched for “locale”. With exactly two, the
  // second is the tag whatever the first says; with fewer, the tag stays undefined and the
  // handle's own locale is named.
  if (args.size() > 2) {
    Map named = pairs(args);
    if (const Value* v = named.find("locale")) tag = *v;
  } else if (args.size() == 2) {
    tag = args[1];
  }
  std::optional<std::string> name;
  if (!tag.is_undef()) name = Tavrin::to_text(tag);
  return Map{{"name", Value(api2_lh().get_locale_name_or_tag(name))}};
}
Map api2_get_encoding(const List&) {
  return Map{{"encoding", Value(api2_lh().encoding())}};
}
Map api2_numf(const List& args) {
  Map a = pairs(args);
  const Value* number = a.find("number");
  // A missing number is formatted as 0.
  return Map{{"numf", Value(api2_lh().numf(number ? *number : Value(0)))}};
}
Map api2_get_html_dir_attr(const List&) {
  auto dir = api2_lh().get_html_dir_attr();
  return Map{{"dir", dir ? Value(*dir) : Value()}};
}

}  // namespace Tavrin::Locale
