// Tavrin::Locale: the locale handle of the system, the one object through which every module
// translates a phrase (`maketext`) and formats numbers and names for the current request.
//
//   auto lh = Tavrin::Locale::get_handle();          // the request's locale, cached
//   std::string text = lh->maketext("You have [quant,_1,file,files].", {n});
//
// The locale is chosen from the caller's tags, else the session cookie `session_locale`, else
// the account's LOCALE (or its old-style LANG), else the server locale. Only installed locales
// are used: the three default tags and every language-class file "<tag>.lc" in the language-class
// folder (language_class_dir()), whose lexicon is "<locale database root>/<tag>.cdb"; adding the
// two files makes a locale available without rebuilding. A phrase missing from every lexicon
// shows itself (compiled from the phrase). Handles are cached per class and tag list.
//
// Handles are objects of Tavrin::Locale::Handle; language classes are named
// "Tavrin::Locale::<tag>" in the engine's class table.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Tavrin/Ext/Locale/Maketext.hpp"
#include "Tavrin/Ext/Locale/Maketext/Utils.hpp"
#include "Tavrin/Value.hpp"

namespace Tavrin::Locale {

// The language of the phrases in the code, served by the base lexicon, and its two alias tags.
inline constexpr const char* BASE_TAG = "en";
inline constexpr const char* ALIAS_TAG_SHORT = "en_us";
inline constexpr const char* ALIAS_TAG_LONG = "i_default";
// The class of every handle of the system.
inline constexpr const char* CLASS = "Tavrin::Locale";
// Tags of internal (non-language) locales begin with this prefix.
inline constexpr const char* INTERNAL_PREFIX = "i_";
inline constexpr int LTR = 1;
inline constexpr int RTL = 2;
inline constexpr const char* LTR_WORD = "left-to-right";
inline constexpr const char* RTL_WORD = "right-to-left";

// tag -> LTR or RTL, for the locales the product ships.
const std::map<std::string, int>& known_locales_character_orientation();
// The bracket methods that phrases may call by default (the custom whitelist file adds more).
const std::vector<std::string>& DEFAULT_WHITELIST();

// Fixed files and folders (below the paths root).
std::string server_locale_file();
std::string custom_whitelist_file();
std::string internal_locale_dir();
// The folder of the language-class files.
std::string language_class_dir();

struct Settings {
  // Nesting depth of the handle set-up (exception and log code may ask for a handle while one
  // is being made).
  int IN_REAL_GET_HANDLE = 0;
};
extern Settings settings;

class Handle;
using HandlePtr = std::shared_ptr<Handle>;

class Handle : public Ext::Locale::Maketext::Utils {
 public:
  void init() override;

  // maketext of a phrase with arguments, or of one list holding the phrase and arguments.
  std::string makevar(std::string_view phrase, const List& args = {}) { return maketext(phrase, args); }
  std::string makevar(const List& phrase_and_args) { return maketext_list(phrase_and_args); }
  // A phrase compiled and run without any lexicon lookup (the untranslated text).
  std::string makethis(std::string_view phrase, const List& args = {});

  // The tag of the handle's language class ("en", "pt_br").
  std::string get_language_tag() const;
  // The language class without its last component ("Tavrin::Locale").
  std::string get_base_class() const;

  // --- lexicons -------------------------------------------------------------------------------
  // The lexicon file of the base class (core) or of the language class.
  std::optional<std::string> get_cdb_file_path(bool core) const;
  std::shared_ptr<Ext::Locale::LexiconView> tavrin_attach_lexicon();
  void tavrin_detach_lexicon();
  std::shared_ptr<Ext::Locale::LexiconView> tavrin_reinit_lexicon();
  // The lexicons are read-only files: removing a key from them does nothing.
  void remove_key_from_lexicons(std::string_view) override {}

  // --- locales --------------------------------------------------------------------------------
  int tavrin_is_valid_locale(std::string_view tag) const;
  bool tag_is_default_locale(std::optional<std::string> tag = std::nullopt) const;
  // LTR_WORD or RTL_WORD for the tag (default: fallback_locale, else the handle's tag).
  std::string get_language_tag_character_orientation(std::optional<std::string> tag = std::nullopt) const;
  int is_rtl() const;
  // "ltr" or "rtl" for an orientation word or (with is_tag) a tag; nothing for other words.
  std::optional<std::string> get_html_dir_attr(std::optional<std::string> value = std::nullopt,
                                               bool is_tag = false) const;
  std::optional<std::string> get_locale_name_or_nothing(std::optional<std::string> name = std::nullopt,
                                                        bool in_own_language = false) const;
  std::string get_locale_name_or_tag(std::optional<std::string> name = std::nullopt,
                                     bool in_own_language = false) const;
  std::string get_locale_name(std::optional<std::string> name = std::nullopt,
                              bool in_own_language = false) const {
    return get_locale_name_or_tag(std::move(name), in_own_language);
  }
  // The language's name for a tag (in this handle's language, or in its own).
  std::optional<std::string> get_language_tag_name(std::optional<std::string> tag = std::nullopt,
                                                   bool in_own_language = false) const;
  // The installed locales: the tags of the language-class files.
  std::vector<std::string> list_available_locales() const;
  // tag -> name, tag -> own-language name, tag -> direction word, for the base tag and every
  // installed locale (or the given tags).
  struct LangNames {
    Map names, native, directions;
  };
  LangNames lang_names_hashref(const std::vector<std::string>& tags = {}) const;
  // One record per locale: locale, name, local_name, direction ("ltr"/"rtl").
  ListPtr get_locales() const;

  std::string get_user_locale() const;
  std::string get_user_locale_name(const std::optional<std::string>& user = std::nullopt) const;
  // Saves the account's locale; 1, or raises LocaleError with a localized message.
  int set_user_locale(std::string_view tag);

  // --- dates ----------------------------------------------------------------------------------
  int current_year() const;
  // The time (epoch seconds, or an ISO 8601 time) formatted for the handle's locale: format is
  // a named format (date_format_short/medium/long/full, time_format_*, datetime_format_*) or a
  // CLDR pattern; zone an Olson name (default UTC).
  std::string datetime(const Value& when, const std::optional<std::string>& format = std::nullopt,
                       const std::optional<std::string>& zone = std::nullopt);
  std::string local_datetime(const Value& when, const std::optional<std::string>& format = std::nullopt);
  // epoch -> formatted text for each epoch of the list.
  Map get_lookup_hash_of_multi_epoch_datetime(const List& epochs, const std::optional<std::string>& format,
                                              const std::optional<std::string>& zone);
  // The old, misspelt name of the same function, which callers still use.
  Map get_lookup_hash_of_mutli_epoch_datetime(const List& epochs, const std::optional<std::string>& format,
                                              const std::optional<std::string>& zone) {
    return get_lookup_hash_of_multi_epoch_datetime(epochs, format, zone);
  }

  // --- menus, output, add-ons ---------------------------------------------------------------
  // The locale menu (records of tag and names), built once per process.
  ListPtr get_locale_menu_arrayref();
  // The same for the locales that are known but not installed.
  ListPtr get_non_existent_locale_menu_arrayref();
  // The text that opens ("begin") or closes ("end") an error in the current output context.
  std::string output_tavrin_error(std::string_view position) const;
  std::string tavrin_get_3rdparty_lang(std::string_view application) const;
  List tavrin_get_3rdparty_list() const;
  std::optional<std::string> tavrin_get_lex_path(std::string_view path,
                                                 const std::optional<std::string>& variation);
  std::string user_feedback_text_for_more_locales();

  // The output context and its markup methods are those of the extension class.

  // --- fields ---------------------------------------------------------------------------------
  // (fallback_locale and _singleton_reused are fields of the extension class.)
  std::function<void(Handle&, std::string_view key, const List& args)> _log_phantom_key;
  std::function<std::optional<std::string>(Handle&, std::string_view key, const List& args)>
      _get_key_from_lookup;

 private:
  bool in_failure_ = false;
  std::unordered_map<std::string, Ext::Locale::CompiledPtr> makethis_cache_;
  std::string failure_handler(std::string_view key, const List& args);
  friend struct HandleAccess;
};

// --- handle acquisition -----------------------------------------------------------------------
// The cached handle for the chosen tags (a first undefined tag means "no tags"); null when no
// language class can be built.
HandlePtr get_handle(const List& tags = {});
HandlePtr get_handle_for(const std::string& class_name, const List& tags);
// A new handle for the chosen tags, never cached and without the validity filter.
HandlePtr get_non_singleton_handle(const List& tags = {});
// One process-wide handle, made by get_handle on first use.
HandlePtr lh();
// What a module takes from this one by name: with exactly the one argument "lh", the accessor
// of the process-wide handle; nothing for any other argument list.
std::function<HandlePtr()> import(const std::vector<std::string>& args);

// --- module functions -------------------------------------------------------------------------
// The server's default locale: TAVRIN_SERVER_LOCALE, else the host's %TNCONF, else the server
// locale file (read once, first 8192 bytes as they stand).
std::optional<std::string> get_server_locale();
// The account's default locale of the product (server configuration).
std::optional<std::string> get_locale_for_user_tavrin();
// Forgets the cached server-locale file.
void _clear_cache();
// Detaches every cached handle's lexicon and empties the handle cache; 1.
int _reset_singleton_stash();
// Old-style language names of a tag list mapped to tags, unless every tag is known.
std::vector<std::string> map_old_style(const std::vector<std::string>& tags);
// Makes alias classes for the default tags among the base tag and the given tags; 0.
int make_aliases_of_default_tags(const std::vector<std::string>& tags);
// The graphemes table (infinity, ellipsis, quotes ...), filled at the first handle request.
Map& grapheme();

// --- API-2 surface ----------------------------------------------------------------------------
// The requirement record of a listed API-2 function ({allow_demo: 1}), or nothing.
std::optional<Map> api2(std::string_view name);
Map api2_get_user_locale(const List& args = {});
Map api2_get_user_locale_name(const List& args = {});
Map api2_get_locale_name(const List& args = {});
Map api2_get_encoding(const List& args = {});
Map api2_numf(const List& args = {});
Map api2_get_html_dir_attr(const List& args = {});

// The legacy API-1 table: maketext -> {function, legacy_function, modify, internal}.
Map api1();
// API-1 maketext: the phrase and its arguments translated by the process handle.
std::string _api1_maketext(const List& phrase_and_args);

// --- exception messages -----------------------------------------------------------------------
// Renders an exception phrase: translated through the process handle (localize) or in the
// phrase's own language; never raises (falls back to the plain fill-in).
std::string render_exception_phrase(std::string_view phrase, const List& args, bool localize);

}  // namespace Tavrin::Locale
