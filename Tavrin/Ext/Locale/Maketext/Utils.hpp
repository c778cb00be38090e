// Tavrin::Ext::Locale::Maketext::Utils: the extension class of the bracket-notation engine. It
// adds what phrases call from bracket notation (numbers, plurals, lists, sizes, dates,
// conditional texts) with locale data from Tavrin::Ext::Locales, the output contexts with their
// markup methods ("[output,strong,_1]", "[output,url,_1,_2]"), and the handle helpers the rest
// of the system uses (makethis, language names and directions, assets).
//
//   auto h = Maketext::Utils::get_handle("Tavrin::Locale", {"fr"});
//   h->maketext("[quant,_1,fichier,fichiers]", {2});    // "2 fichiers"
//
// The bracket methods are registered with the engine by name; they act on handles of this class
// (or of a class derived from it).
//
// Texts given to is_defined, boolean and the markup methods may refer to the arguments of the
// enclosing translation ("_1", "_-1"); argument values themselves are guarded so that an
// argument that looks like a reference is never filled in.
//
// In the html context every text and attribute value that reaches markup is HTML-escaped
// (character references produced by the markup methods themselves excepted).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Tavrin/Ext/Locale/Maketext.hpp"
#include "Tavrin/Ext/Locales.hpp"
#include "Tavrin/Value.hpp"

namespace Tavrin::Ext::Locale {

class Maketext::Utils : public Maketext {
 public:
  static constexpr const char* VERSION = "0.3395";
  static constexpr const char* UTILS_CLASS = "Tavrin::Ext::Locale::Maketext::Utils";
  // The class whose base-class rule is special (its handles are their own base class).
  static constexpr const char* ROOT_HANDLE_CLASS = "Tavrin::Locale";
  // The tag of the language phrases are written in.
  static constexpr const char* BASE_LANGUAGE_TAG = "en";

  struct Settings {
    // Language names in each language's own tongue.
    bool _NATIVE_ONLY = false;
  };
  static Settings settings;

  Utils();

  // --- handles --------------------------------------------------------------------------------
  // The handle cached for (class, tags); otherwise the engine's handle, then cached.
  static HandlePtr get_handle(const std::string& class_name, const std::vector<std::string>& tags = {});
  // Empties the handle cache of get_handle.
  static void clear_handle_cache();
  void init() override;
  CompiledPtr _compile(std::string_view text) const override;

  // The phrase compiled (once per handle) and run without any lexicon lookup.
  std::string makethis(std::string_view phrase, const List& args = {});
  // makethis on a handle of the base class for fallback_locale (else the base tag).
  std::string makethis_base(std::string_view phrase, const List& args = {});
  // Makes base::tag share the source class's Lexicon and Encoding and derive from it; base is
  // the source itself (is_base_class) or its base class.
  static void make_alias(const std::string& source_class, const std::vector<std::string>& tags,
                         bool is_base_class);
  void make_alias(const std::vector<std::string>& tags, bool is_base_class) const {
    make_alias(language_class_name(), tags, is_base_class);
  }
  std::string get_base_class() const;
  const std::string& get_language_class() const { return language_class_name(); }
  std::string get_language_tag() const;
  // A handle for the tag when one can be built whose tag is that tag, else null.
  HandlePtr langtag_is_loadable(std::string_view tag) const;
  // tag ("_" for the base class) -> entries added to that class's lexicon; entries the lexicon
  // already has are kept. A read-only lexicon file raises.
  void append_to_lexicons(const Map& by_tag) const;
  // Stacked lexicon lookups are not offered by our lexicons: nothing, errno ENOSYS.
  std::optional<int> add_lexicon_override_hash(const std::optional<std::string>& tag, std::string_view name,
                                               const Map& entries);
  std::optional<int> add_lexicon_fallback_hash(const std::optional<std::string>& tag, std::string_view name,
                                               const Map& entries);
  std::optional<int> del_lexicon_hash(const std::optional<std::string>& tag, std::string_view name);
  // Deletes the key from the lexicons of the class chain that can be changed.
  virtual void remove_key_from_lexicons(std::string_view key);
  // The uncompiled lexicon text of the phrase.
  std::optional<std::string> text(const std::optional<std::string>& phrase);
  std::optional<std::string> lextext(const std::optional<std::string>& phrase) { return text(phrase); }
  // Deletes one entry of the handle's cache ("makethis", "makethis_base", "get_asset_file",
  // "get_asset_dir"), or all of it.
  void delete_cache(const std::optional<std::string>& name = std::nullopt);
  static Map get_grapheme_helper_hashref();
  // maketext results: written to out; returned; written with a line end; returned with one.
  void print(std::ostream& out, std::string_view phrase, const List& args = {});
  std::string fetch(std::string_view phrase, const List& args = {}) { return maketext(phrase, args); }
  void say(std::ostream& out, std::string_view phrase, const List& args = {});
  std::string get(std::string_view phrase, const List& args = {});

  // --- locale facts ---------------------------------------------------------------------------
  // The locale-data object for the tag (default: the handle's tag), made once per tag.
  LocalesPtr get_locales_obj(const std::optional<std::string>& tag = std::nullopt);
  std::optional<std::string> get_language_tag_name(const std::optional<std::string>& tag = std::nullopt,
                                                   bool in_own_language = false);
  // "ltr" / "rtl" for an orientation word, or (is_tag) for a tag's orientation; else nothing.
  std::optional<std::string> get_html_dir_attr(const std::optional<std::string>& value = std::nullopt,
                                               bool is_tag = false) const;
  std::string get_language_tag_character_orientation(
      const std::optional<std::string>& tag = std::nullopt) const;
  std::string get_locale_display_pattern(const std::optional<std::string>& tag = std::nullopt);
  struct LangNames {
    Map names;
    Map native;
    Map directions;
  };
  LangNames lang_names_hashref(const std::vector<std::string>& tags = {});
  LangNames lang_names_hashref_native_only(const std::vector<std::string>& tags = {});
  LangNames loadable_lang_names_hashref(const std::vector<std::string>& tags = {});
  // The folder holding the base class's language modules (nothing when unknown).
  virtual std::optional<std::string> get_base_class_dir();
  // The tags of the language modules in that folder.
  std::vector<std::string> list_available_locales();
  // The first defined result of code along the tag's fallback chain.
  std::optional<std::string> get_asset(
      const std::function<std::optional<std::string>(const std::string&)>& code,
      const std::optional<std::string>& tag = std::nullopt);
  // The pattern ("%s" stands for the tag) that names an existing file / folder, formatted with
  // the result pattern (default: the pattern).
  std::optional<std::string> get_asset_file(const std::string& pattern,
                                            const std::optional<std::string>& result = std::nullopt);
  std::optional<std::string> get_asset_dir(const std::string& pattern,
                                           const std::optional<std::string>& result = std::nullopt);

  // --- bracket methods ----------------------------------------------------------------------
  std::string numf(const Value& number, const Value& max_decimals = Value());
  // number may be a list (number, maximum decimal places).
  std::string quant(const Value& number, const List& forms);
  std::string numerate(const Value& number, const List& forms);
  static std::string join(const List& separator_and_items);
  std::string list_and(const List& items);
  std::string list_or(const List& items);
  std::string list_and_quoted(const List& items);
  std::string list_or_quoted(const List& items);
  std::string format_bytes(const Value& bytes, const Value& max_decimals = Value());
  // A date in the handle's locale: time is epoch seconds ("1700000000", "1700000000:Europe/Paris"),
  // a zone name (now in that zone) or empty (now); format a named CLDR format
  // ("date_format_long", "datetime_format_short", ...) or a CLDR pattern.
  std::string datetime(const Value& when = Value(), const Value& format = Value());
  std::string current_year();
  std::string is_future(const Value& when, const Value& future, const Value& past);
  std::string is_defined(const Value& value, const Value& defined, const Value& undefined,
                         const Value& defined_false = Value());
  std::string boolean(const Value& value, const Value& true_text, const Value& false_text,
                      const Value& null_text = Value());
  static std::string comment() { return {}; }
  [[noreturn]] static void convert();

  // --- output contexts ------------------------------------------------------------------------
  // No name: ansi when standard input is a terminal, else html. An unknown name warns and is
  // kept as the context value.
  void set_context(const std::optional<std::string>& name = std::nullopt);
  // "plain", "ansi" or "html".
  std::string get_context() const;
  bool context_is_html() const { return get_context() == "html"; }
  bool context_is_ansi() const { return get_context() == "ansi"; }
  bool context_is_plain() const { return get_context() == "plain"; }
  bool context_is(std::string_view name) const { return get_context() == name; }
  // The previous context name when the switch took effect, else nothing.
  std::optional<std::string> set_context_html() { return switch_context("html"); }
  std::optional<std::string> set_context_ansi() { return switch_context("ansi"); }
  std::optional<std::string> set_context_plain() { return switch_context("plain"); }
  std::string maketext_html_context(std::string_view phrase, const List& args = {});
  std::string maketext_ansi_context(std::string_view phrase, const List& args = {});
  std::string maketext_plain_context(std::string_view phrase, const List& args = {});

  // --- markup -------------------------------------------------------------------------------
  std::string asis(const Value& text) { return output("asis", text, {}); }
  static std::string output_asis(const Value& text) { return Tavrin::to_text(text); }
  std::string output_asis_for_tests(const Value& text);
  // output_<function>(text, args...) with the text's embedded mini-calls expanded; an unknown
  // function gives the text (errno ENOSYS).
  std::string output(std::string_view function, const Value& text, const List& args);
  // A character by code or the one character given; references in html.
  std::string output_chr(const Value& code);
  std::string output_amp() { return output_chr(Value(38)); }
  std::string output_lt() { return output_chr(Value(60)); }
  std::string output_gt() { return output_chr(Value(62)); }
  std::string output_apos() { return output_chr(Value(39)); }
  std::string output_quot() { return output_chr(Value(34)); }
  std::string output_shy() { return output_chr(Value(173)); }
  // The no-break space of the current context.
  std::string output_nbsp();
  std::string output_class(const Value& text, const List& classes);
  std::string output_inline(const Value& text, const List& attributes = {});
  std::string output_attr(const Value& text, const List& attributes = {}) {
    return output_inline(text, attributes);
  }
  std::string output_block(const Value& text, const List& attributes = {});
  std::string output_img(const Value& src, const Value& alt, const List& attributes = {});
  std::string output_abbr(const Value& abbr, const Value& full, const List& attributes = {});
  std::string output_acronym(const Value& abbr, const Value& full, const List& attributes = {});
  std::string output_sup(const Value& text, const List& attributes = {});
  std::string output_sub(const Value& text, const List& attributes = {});
  std::string output_underline(const Value& text, const List& attributes = {});
  std::string output_strong(const Value& text, const List& attributes = {});
  std::string output_em(const Value& text, const List& attributes = {});
  // (url, [link text], option pairs..., [attribute map]); options html, plain, _type.
  std::string output_url(const Value& url, const List& rest);
  static std::string output_encode_puny(const Value& text);
  static std::string output_decode_puny(const Value& text);

  // The attribute text (' name="value"'...) of an attribute list: a map in place of the list
  // is the strip set; a trailing map holds more attributes; with an odd length the first
  // element is skipped; `add` values go before a name's own value.
  std::string _build_attr(const List& attributes, const std::set<std::string>& strip = {},
                          const std::map<std::string, std::string>& add = {}) const;
  // The text with its references to the current translation's arguments filled in.
  // In html the values filled in are escaped (escape_values).
  std::string _fill_embedded(std::string text, bool escape_values = false) const;

  // --- fields ---------------------------------------------------------------------------------
  std::optional<std::string> fallback_locale;
  int _singleton_reused = 0;
  std::optional<std::vector<std::string>> _lang_pm_search_paths;
  std::function<std::optional<std::string>(Maketext&, std::string_view key, const List& args)>
      _get_key_from_lookup;
  std::function<void(Maketext&, std::string_view key, const List& args)> _log_phantom_key;
  bool add_lex_hash_silent_if_already_added = false;

 protected:
  std::string run_entry(std::string_view phrase, const CompiledPtr& entry, const List& args) override;
  std::string failure_handler(std::string_view key, const List& args);

 private:
  std::optional<std::string> switch_context(const std::string& name);
  std::string maketext_in_context(const std::string& name, std::string_view phrase, const List& args);
  bool html() const { return get_context() == "html"; }
  // The text for markup: escaped in html unless the dispatcher did it already.
  std::string markup_text(const Value& text);
  std::string wrap(std::string_view tag, const Value& text, const List& attributes);
  std::string list(const List& items, bool is_or, bool quoted);
  std::optional<std::string> asset_cached(
      std::map<std::string, std::map<std::string, std::optional<std::string>>>& cache,
      const std::string& pattern, const std::optional<std::string>& result, bool want_dir);

  // The output context: absent = undecided; undefined = plain; 1 = ansi; 0 = html; else a name.
  mutable std::optional<Value> t_stdin_;
  std::map<std::string, std::string, std::less<>> _output_function_cache;
  bool pre_escaped_ = false;
  bool in_failure_ = false;
  std::map<std::string, LocalesPtr> locales_;  // "_main_" is the formatting object
  std::map<std::string, CompiledPtr, std::less<>> makethis_cache_;
  HandlePtr makethis_base_;
  std::map<std::string, std::map<std::string, std::optional<std::string>>> asset_file_cache_,
      asset_dir_cache_;
  std::map<std::string, std::string> _format_bytes_cache;
  std::map<std::string, int> _has_fallback_list;
  std::optional<std::optional<std::string>> base_class_dir_;
  // The arguments (handle first) of the translations being run, innermost last.
  std::vector<const List*> running_args_;
};

using UtilsPtr = std::shared_ptr<Maketext::Utils>;

}  // namespace Tavrin::Ext::Locale
