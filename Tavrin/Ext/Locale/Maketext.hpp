// Tavrin::Ext::Locale::Maketext: the bracket-notation engine, root class of every locale handle.
//
// A handle belongs to a *language class* (a name such as "Tavrin::Locale::de") from the process's
// class table: each class has base classes, an optional Lexicon (phrase -> bracket text, in
// memory or viewed onto a cdb file) and a few class variables. `maketext` looks a phrase up along
// the class chain, compiles the bracket text once and runs it with the arguments.
//
// Bracket notation: "~" escapes the next character; "[name,arg,...]" calls the bracket method
// `name` on the handle; "[_1]" (or "[,_1]") interpolates the first argument, "_0" is the handle,
// "_-1" the last argument and "_*" all of them; "*" is short for quant and "#" for numf.
// Methods are only those registered with register_method(); a blacklist and an optional whitelist
// restrict which of them phrases may call. Data never becomes a printf format: sprintf goes
// through Tavrin::Sprintf.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "Tavrin/Value.hpp"

namespace Tavrin::Ext::Locale {

class Maketext;
using HandlePtr = std::shared_ptr<Maketext>;

// A compiled lexicon entry: a plain text, or a list of pieces to evaluate with the arguments.
class Compiled {
 public:
  struct Arg {
    enum Kind { Literal, All, Index } kind = Literal;
    std::string text;  // Literal
    long index = 0;    // Index: element of (handle, arguments...), negative from the end
  };
  struct Piece {
    enum Kind { Literal, Interpolate, Call } kind = Literal;
    std::string text;  // Literal text, or the method name of a Call
    std::vector<Arg> args;
  };

  // A plain text entry.
  explicit Compiled(std::string text) : text_(std::move(text)), plain_(true) {}
  // A callable entry.
  explicit Compiled(std::vector<Piece> pieces) : pieces_(std::move(pieces)) {}

  bool is_plain() const { return plain_; }
  const std::string& text() const { return text_; }
  const std::vector<Piece>& pieces() const { return pieces_; }
  // Evaluates the entry for the handle and the arguments given after it.
  std::string run(Maketext& handle, const List& args) const;

 private:
  std::string text_;
  std::vector<Piece> pieces_;
  bool plain_ = false;
};
using CompiledPtr = std::shared_ptr<const Compiled>;

// A read-only (or writable) source of lexicon texts that a Lexicon can be attached to.
class LexiconView {
 public:
  virtual ~LexiconView();
  virtual std::optional<std::string> fetch(std::string_view key) const = 0;
  virtual bool exists(std::string_view key) const { return fetch(key).has_value(); }
  virtual std::vector<std::string> keys() const = 0;
  // Changing the view; read-only views raise.
  virtual void store(std::string_view key, std::string value) = 0;
  virtual void erase(std::string_view key) = 0;
  virtual void clear() = 0;
};
using LexiconViewPtr = std::shared_ptr<LexiconView>;

// A class's Lexicon variable: phrase -> bracket text, held in memory or, while attached, read
// through a view. Compiled entries of handles without their own cache are memoised here.
class Lexicon {
 public:
  std::optional<std::string> fetch(std::string_view key) const;
  bool exists(std::string_view key) const;
  std::vector<std::string> keys() const;
  // Non-empty: attached to a view, or holding entries.
  bool non_empty() const { return view_ != nullptr || !entries_.empty(); }
  void store(std::string_view key, std::string value);
  void erase(std::string_view key);
  void clear();

  void attach(LexiconViewPtr view);
  void detach();
  const LexiconViewPtr& view() const { return view_; }

  std::unordered_map<std::string, CompiledPtr> compiled;

 private:
  LexiconViewPtr view_;
  std::unordered_map<std::string, std::string> entries_;
};
using LexiconPtr = std::shared_ptr<Lexicon>;

// One entry of the process's class table.
struct LanguageClass {
  std::string name;
  std::vector<std::string> isa;  // base classes in declaration order
  LexiconPtr lexicon;            // null: the class has no Lexicon of its own
  // Shared with alias classes (the same variable, not a copy).
  std::shared_ptr<std::optional<std::string>> encoding = std::make_shared<std::optional<std::string>>();
  std::optional<std::string> version;
  std::optional<std::string> cdb_file_path;
  // Lexicon marked one-sided: an empty entry stands for the phrase itself.
  std::optional<bool> one_sided;
  // Makes a handle object of the C++ type that serves this class (inherited along isa).
  std::function<HandlePtr()> factory;
};
using LanguageClassPtr = std::shared_ptr<LanguageClass>;

// The engine's bracket method: (handle, arguments) -> value. Its text is spliced in; a method
// that gives several values returns them as a list, and they are spliced in one after another.
using Method = std::function<Value(Maketext& handle, const List& args)>;
// A failure handler: (handle, phrase, arguments) -> the text to return.
using FailFunction = std::function<std::string(Maketext& handle, std::string_view phrase, const List& args)>;

class Maketext : public Object, public std::enable_shared_from_this<Maketext> {
 public:
  struct Settings {
    bool USING_LANGUAGE_TAGS = true;
    bool MATCH_SUPERS = true;
    bool MATCH_SUPERS_TIGHTLY = true;
    bool USE_LITERALS = true;
  };
  static Settings settings;
  static constexpr const char* VERSION = "1.1389";
  static constexpr const char* ROOT_CLASS = "Tavrin::Ext::Locale::Maketext";
  static constexpr const char* DEFAULT_ENCODING = "ISO-8859-1";

  // The extension class of the bracket methods (derives from this one; built elsewhere).
  class Utils;

  Maketext();
  ~Maketext() override;

  // --- class table --------------------------------------------------------------------------
  // The class entry, created empty when `create` is set and it does not exist.
  static LanguageClassPtr language_class(std::string_view name, bool create = false);
  // Registers a loader for classes whose name starts with prefix: it makes the class present
  // (returns false when the class cannot be had). Stands for loading a module by its name.
  static void register_class_loader(std::string prefix,
                                    std::function<bool(const std::string& class_name)> loader);
  // 1 when the class is present or could be loaded, else 0 (memoised for the process).
  static int _try_use(const std::string& class_name);
  // Drops the load memo of a class (after the class has been made by other means).
  static void _forget_try_use(const std::string& class_name);
  // Removes a class from the table, as if its module had never been loaded.
  static void _unload_class(const std::string& class_name);
  // The ordered lexicons of the class and its bases (cached per class for the process).
  static std::vector<LexiconPtr> _lex_refs(const std::string& class_name);
  static void clear_isa_scan();

  // --- handles --------------------------------------------------------------------------------
  // A new handle of the first loadable language class for the tags (the environment's preferred
  // tags when none are given), or null.
  static HandlePtr get_handle(const std::string& base_class, const std::vector<std::string>& tags = {});
  // The same with the class of a handle as the base class.
  static HandlePtr get_handle(const Maketext& handle, const std::vector<std::string>& tags = {}) {
    return get_handle(handle.language_class_name(), tags);
  }
  // A new handle of the class: default blacklist, then init().
  static HandlePtr new_handle(const std::string& class_name);
  static HandlePtr new_handle(const Maketext& handle) { return new_handle(handle.language_class_name()); }
  // Extension point run once at construction.
  virtual void init();

  // The language class of this handle.
  const std::string& language_class_name() const { return class_; }
  std::string class_name() const override { return class_; }
  std::string to_text() const override;

  // --- translation ----------------------------------------------------------------------------
  std::string maketext(std::string_view phrase, const List& args = {});
  // The phrase and its arguments in one list (its first element is the phrase).
  std::string maketext_list(const List& phrase_and_args);
  std::string failure_handler_auto(std::string_view phrase, const List& args);
  // The current failure handler: a function, a method name, or nothing.
  using Fail = std::variant<std::monostate, FailFunction, std::string>;
  const Fail& fail_with() const { return fail_; }
  const Fail& fail_with(Fail handler);

  // --- method lists -------------------------------------------------------------------------
  void blacklist(const std::vector<std::string>& names = {});
  void whitelist(const std::vector<std::string>& names = {});
  const std::set<std::string>& blacklisted() const { return blacklist_; }
  const std::optional<std::set<std::string>>& whitelisted() const { return whitelist_; }
  // The twelve handle-management names refused by default, besides the underscore names.
  static const std::vector<std::string>& default_blacklist();

  // --- facts ----------------------------------------------------------------------------------
  std::string encoding() const;
  // The tag of a class name: its last component, lower-cased, "_" -> "-"; nothing when the
  // component is not a plain word.
  static std::optional<std::string> language_tag(std::string_view class_name);
  std::optional<std::string> language_tag() const { return language_tag(class_); }
  static std::vector<std::string> fallback_languages();
  static std::vector<std::string> fallback_language_classes() { return {}; }

  // --- bracket methods of the engine --------------------------------------------------------
  std::string numf(const Value& number) const;
  std::string numerate(const Value& number, const List& forms) const;
  std::string quant(const Value& number, const List& forms) const;
  std::string sprintf(std::string_view format, const List& values) const;

  // --- compiling ------------------------------------------------------------------------------
  // Compiles bracket text; raises on a syntax error or a forbidden method name.
  // (Virtual: extension classes may rewrite the text first.)
  virtual CompiledPtr _compile(std::string_view text) const;
  // The plain-text fast path: the text holds no notation character.
  static bool is_plain_text(std::string_view text);
  // Raises an error that points at position (pos - back_off - 1) of the text.
  [[noreturn]] static void _die_pointing(std::string_view target_class, std::string_view text,
                                         std::size_t pos, std::string_view message, std::size_t back_off = 0);

  // --- method registry ----------------------------------------------------------------------
  static void register_method(std::string name, Method method);
  static const Method* find_method(std::string_view name);
  // Calls a registered method by name (raises when there is none).
  Value call_method(std::string_view name, const List& args);

  // --- language tags ------------------------------------------------------------------------
  static std::vector<std::string> _ambient_langprefs();
  static std::vector<std::string> _add_supers(const std::vector<std::string>& tags);
  static std::vector<std::string> _langtag_munging(const std::vector<std::string>& tags);

  // --- handle fields --------------------------------------------------------------------------
  struct ExternalCache {
    std::unordered_map<std::string, CompiledPtr> entries;
    std::optional<bool> auto_;  // the _AUTO key
  };
  bool use_external_lex_cache = false;
  std::optional<ExternalCache> _external_lex_cache;
  std::optional<std::unordered_map<std::string, CompiledPtr>> failure_lex;
  bool numf_comma = false;
  std::optional<std::string> encoding_field;
  // Further named fields of extension classes.
  Map fields;

 protected:
  // Runs a compiled entry; extension classes may prepare the arguments and the result.
  virtual std::string run_entry(std::string_view phrase, const CompiledPtr& entry, const List& args);
  std::string call_fail(std::string_view phrase, const List& args);
  CompiledPtr compile_fast(std::string_view text) const;
  std::string class_;
  Fail fail_;
  std::set<std::string> blacklist_;
  bool blacklist_set_ = false;
  std::optional<std::set<std::string>> whitelist_;
};

}  // namespace Tavrin::Ext::Locale
