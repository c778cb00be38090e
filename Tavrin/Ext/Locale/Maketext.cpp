/*
 * Finds a phrase in the lexicons of a language class and its parents, compiles its bracket
 * notation and runs the result with the caller's arguments. get_handle() turns language tags into
 * class names, _try_use() checks or loads each class, and new_handle() builds the object.
 * maketext() then walks the chain from _lex_refs(), compiles what it finds and runs it through
 * run_entry(), or ends in call_fail(). Classes, loaders, chains and methods are shared by the
 * whole process, while the blacklist, whitelist, failure handler and failure lexicon belong to one
 * handle.
 */
#include "Tavrin/Ext/Locale/Maketext.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Tavrin/Carp.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/Ext/I18N/LangTags.hpp"
#include "Tavrin/ProcessState.hpp"
#include "Tavrin/Sprintf.hpp"

namespace Tavrin::Ext::Locale {

Maketext::Settings Maketext::settings;

namespace {

// classes and loaders hold what was registered; chains, loaded and one_sided are filled on demand
// by _lex_refs(), _try_use() and lex_walk(). one_sided is keyed by address and does not keep its
// lexicon alive.
struct ClassTable {
  std::map<std::string, LanguageClassPtr, std::less<>> classes;
  std::vector<std::pair<std::string, std::function<bool(const std::string&)>>> loaders;
  std::map<std::string, std::vector<LexiconPtr>, std::less<>> chains;
  std::map<std::string, int, std::less<>> loaded;
  std::map<const Lexicon*, bool> one_sided;
};

// A function-local static is built on first use, so registrations that run during static
// initialization find the table ready, whatever the order of the source files.
ClassTable& table() {
  static ClassTable t;
  return t;
}

std::map<std::string, Method, std::less<>>& methods() {
  static std::map<std::string, Method, std::less<>> m;
  return m;
}

// The chain cache and load memo are process state; the class table itself is the program's
// "symbol table" and survives, as loaded modules do.
ProcessStateRegistrar reg_chains("Tavrin::Ext::Locale::Maketext lexicon chains", [] {
  table().chains.clear();
  table().one_sided.clear();
  table().loaded.clear();
});

[[noreturn]] void die(std::string text) {
  throw_raw<Exceptions::LocaleError>(std::move(text));
}

// The root class exists from the start, so that handles of it can be built.
struct RootClass {
  RootClass() {
    auto root = Maketext::language_class(Maketext::ROOT_CLASS, true);
    root->factory = [] { return std::make_shared<Maketext>(); };
  }
} root_class;

bool is_word(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

// "_*", or "_" with an optional minus and digits. The commonest forms are compared first.
bool is_arg_ref(std::string_view s, Compiled::Arg* out = nullptr) {
  if (s == "_*") {
    if (out) out->kind = Compiled::Arg::All;
    return true;
  }
  auto set_index = [&](long n) {
    if (out) {
      out->kind = Compiled::Arg::Index;
      out->index = n;
    }
    return true;
  };
  if (s == "_1") return set_index(1);
  if (s == "_2") return set_index(2);
  if (s == "_3") return set_index(3);
  if (s.size() < 2 || s[0] != '_') return false;
  std::size_t i = 1;
  bool neg = s[i] == '-';
  if (neg) ++i;
  if (i >= s.size()) return false;
  long n = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    // Further digits are checked but dropped once n reaches 100000000. The largest result is
    // therefore 999999999, which fits a 32-bit long.
    if (n < 100000000) n = n * 10 + (s[i] - '0');
  }
  return set_index(neg ? -n : n);
}

// The characters that open or escape bracket notation.
constexpr std::string_view kNotation = "[]~";

}  // namespace

// --- Lexicon ---------------------------------------------------------------------------------

LexiconView::~LexiconView() = default;

// An attached view replaces the stored entries completely: a key that the view lacks is not looked
// up in entries_.
std::optional<std::string> Lexicon::fetch(std::string_view key) const {
  if (view_) return view_->fetch(key);
  auto it = entries_.find(std::string(key));
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

bool Lexicon::exists(std::string_view key) const {
  if (view_) return view_->exists(key);
  return entries_.count(std::string(key)) > 0;
}

std::vector<std::string> Lexicon::keys() const {
  if (view_) return view_->keys();
  std::vector<std::string> out;
  out.reserve(entries_.size());
  for (const auto& [k, v] : entries_) out.push_back(k);
  std::sort(out.begin(), out.end());
  return out;
}

// The compiled form goes first, because maketext() looks there before it fetches the text and
// would go on serving the old translation.
void Lexicon::store(std::string_view key, std::string value) {
  compiled.erase(std::string(key));
  if (view_) return view_->store(key, std::move(value));
  entries_[std::string(key)] = std::move(value);
}

void Lexicon::erase(std::string_view key) {
  compiled.erase(std::string(key));
  if (view_) return view_->erase(key);
  entries_.erase(std::string(key));
}

void Lexicon::clear() {
  compiled.clear();
  if (view_) return view_->clear();
  entries_.clear();
}

// The stored entries stay in place behind the view and show again after detach(). Compiled forms
// came from the former source, so both calls drop them.
void Lexicon::attach(LexiconViewPtr view) {
  compiled.clear();
  view_ = std::move(view);
}

void Lexicon::detach() {
  compiled.clear();
  view_.reset();
}

// --- class table -----------------------------------------------------------------------------

LanguageClassPtr Maketext::language_class(std::string_view name, bool create) {
  auto& t = table();
  if (auto it = t.classes.find(name); it != t.classes.end()) return it->second;
  if (!create) return nullptr;
  auto c = std::make_shared<LanguageClass>();
  c->name = std::string(name);
  t.classes.emplace(c->name, c);
  return c;
}

void Maketext::register_class_loader(std::string prefix, std::function<bool(const std::string&)> loader) {
  table().loaders.emplace_back(std::move(prefix), std::move(loader));
}

// Returns 1 when the class can be used. A class in the table counts if it has a non-empty lexicon,
// a parent or a factory; a bare entry does not. Otherwise the loaders whose prefix fits are asked
// in order of registration until one succeeds, and a loader that throws counts as a failure.
int Maketext::_try_use(const std::string& class_name) {
  auto& t = table();
  if (auto it = t.loaded.find(class_name); it != t.loaded.end()) return it->second;
  auto c = language_class(class_name);
  if (c && ((c->lexicon && c->lexicon->non_empty()) || !c->isa.empty() || c->factory)) {
    t.loaded[class_name] = 1;
    return 1;
  }
  int result = 0;
  for (const auto& [prefix, loader] : t.loaders) {
    if (class_name.rfind(prefix, 0) != 0) continue;
    try {
      if (loader(class_name)) result = 1;
    } catch (...) {
      result = 0;
    }
    if (result) break;
  }
  // Failures are remembered too, so the loaders are not asked about this class again until its
  // note is dropped.
  t.loaded[class_name] = result;
  return result;
}

void Maketext::_forget_try_use(const std::string& class_name) {
  table().loaded.erase(class_name);
  table().chains.erase(class_name);
}

void Maketext::_unload_class(const std::string& class_name) {
  table().classes.erase(class_name);
  table().loaded.erase(class_name);
  // Other classes may inherit from this one, so every cached chain goes, not just its own.
  table().chains.clear();
}

namespace {
// Walks depth first: a class's own lexicon, then its parents in isa order. With A from B and C,
// and both of those from D, the chain is A, B, D, C. The seen set keeps D from appearing twice and
// ends cycles.
void lex_walk(const std::string& class_name, std::set<std::string>& seen, std::vector<LexiconPtr>& out) {
  auto c = Maketext::language_class(class_name);
  if (!c) return;
  if (c->lexicon) {
    out.push_back(c->lexicon);
    table().one_sided[c->lexicon.get()] = c->one_sided.value_or(false);
  }
  for (const auto& base : c->isa) {
    if (!seen.insert(base).second) continue;
    lex_walk(base, seen, out);
  }
}
}  // namespace

// The chain is cached as a snapshot. A change to isa or a newly assigned lexicon shows only after
// the cached chain is dropped, for instance by clear_isa_scan().
std::vector<LexiconPtr> Maketext::_lex_refs(const std::string& class_name) {
  auto& t = table();
  if (auto it = t.chains.find(class_name); it != t.chains.end()) return it->second;
  std::set<std::string> seen{class_name};
  std::vector<LexiconPtr> out;
  lex_walk(class_name, seen, out);
  t.chains[class_name] = out;
  return out;
}

void Maketext::clear_isa_scan() {
  table().chains.clear();
}

// --- handles ---------------------------------------------------------------------------------

Maketext::Maketext() = default;
Maketext::~Maketext() = default;

void Maketext::init() {}

std::string Maketext::to_text() const {
  return class_ + "=HASH";
}

HandlePtr Maketext::new_handle(const std::string& class_name) {
  // The C++ type serving the class is the first factory along the class chain.
  std::function<HandlePtr()> factory;
  std::vector<std::string> todo{class_name};
  std::set<std::string> seen;
  // The search goes breadth first, unlike lex_walk(): all direct parents are asked before any
  // grandparent. The seen set ends cycles.
  while (!todo.empty() && !factory) {
    std::string name = todo.front();
    todo.erase(todo.begin());
    if (!seen.insert(name).second) continue;
    auto c = language_class(name);
    if (!c) continue;
    if (c->factory) factory = c->factory;
    todo.insert(todo.end(), c->isa.begin(), c->isa.end());
  }
  HandlePtr h = factory ? factory() : std::make_shared<Maketext>();
  // init() runs last, so it finds the class name and the default blacklist already in place.
  h->class_ = class_name;
  h->blacklist();
  h->init();
  return h;
}

std::vector<std::string> Maketext::fallback_languages() {
  return {"i_default", "en", "en_us"};
}

std::vector<std::string> Maketext::_ambient_langprefs() {
  return I18N::LangTags::Detect::detect();
}

std::vector<std::string> Maketext::_add_supers(const std::vector<std::string>& tags) {
  if (!settings.MATCH_SUPERS) return tags;
  if (settings.MATCH_SUPERS_TIGHTLY) return I18N::LangTags::implicate_supers(tags);
  return I18N::LangTags::implicate_supers_strictly(tags);
}

// Builds the second, wider list for get_handle(), best choice first. With language tags and supers
// on, "pt-BR" gives pt_br, pt and en, followed by the fallback languages. Duplicates may remain,
// since get_handle() skips names it has tried.
std::vector<std::string> Maketext::_langtag_munging(const std::vector<std::string>& tags) {
  std::vector<std::string> list = tags;
  if (settings.USING_LANGUAGE_TAGS) {
    list = _add_supers(list);
    for (auto& t : I18N::LangTags::panic_languages(list)) list.push_back(t);
  }
  for (auto& t : fallback_languages()) list.push_back(t);
  // Class names cannot hold "-", so tags take the form "en_us"; other characters outside letters,
  // digits and "_" are dropped.
  for (auto& tag : list) {
    std::string out;
    for (char c : tag) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c == '-') c = '_';
      if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') out.push_back(c);
    }
    tag = out;
  }
  // Added after the loop so that class names keep their spelling.
  for (auto& c : fallback_language_classes()) list.push_back(c);
  return list;
}

// Tries the tags as they stand and then the list from _langtag_munging(), and returns a handle for
// the first usable class, or null. "en-US" fails the first pass because of its dash and is found
// as "en_us" in the second. Given tags are also widened by their alternates, "he" by "iw"; tags
// from the environment are not.
HandlePtr Maketext::get_handle(const std::string& base_class, const std::vector<std::string>& given) {
  std::vector<std::string> tags = given;
  bool expand = false;
  if (!tags.empty()) {
    expand = settings.USING_LANGUAGE_TAGS;
  } else {
    tags = _ambient_langprefs();
  }
  std::set<std::string> tried;
  auto try_list = [&](const std::vector<std::string>& list) -> HandlePtr {
    for (const auto& tag : list) {
      if (tag.empty()) continue;
      std::string candidate = base_class + "::" + tag;
      if (!tried.insert(candidate).second) continue;
      // Checked before _try_use(), so that a loader only sees names made of letters, digits, "_"
      // and ":".
      bool bad = std::any_of(candidate.begin(), candidate.end(), [](char c) {
        return !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                 c == ':');
      });
      if (bad || !_try_use(candidate)) continue;
      return new_handle(candidate);
    }
    return nullptr;
  };
  if (auto h = try_list(tags)) return h;
  if (expand) {
    std::vector<std::string> widened;
    for (const auto& tag : tags) {
      auto t = I18N::LangTags::locale2language_tag(tag);
      if (!t) continue;
      widened.push_back(*t);
      for (auto& alt : I18N::LangTags::alternate_language_tags(*t)) widened.push_back(alt);
    }
    tags = widened;
  }
  return try_list(_langtag_munging(tags));
}

const Maketext::Fail& Maketext::fail_with(Fail handler) {
  fail_ = std::move(handler);
  return fail_;
}

const std::vector<std::string>& Maketext::default_blacklist() {
  static const std::vector<std::string> names = {"new",
                                                 "init",
                                                 "get_handle",
                                                 "maketext",
                                                 "fail_with",
                                                 "failure_handler_auto",
                                                 "blacklist",
                                                 "whitelist",
                                                 "clear_isa_scan",
                                                 "fallback_languages",
                                                 "fallback_language_classes",
                                                 "language_tag"};
  return names;
}

// The first call also adds the engine's own names; new_handle() makes that call for each handle it
// builds.
void Maketext::blacklist(const std::vector<std::string>& names) {
  if (!blacklist_set_) {
    blacklist_set_ = true;
    blacklist_.insert(default_blacklist().begin(), default_blacklist().end());
    for (const char* n : {"_compile", "_die_pointing", "_lex_refs", "_try_use", "_langtag_munging",
                          "_add_supers", "_ambient_langprefs", "_external_lex_cache"})
      blacklist_.insert(n);
  }
  blacklist_.insert(names.begin(), names.end());
  // The handle's own cache holds phrases compiled under the former lists, so they must be compiled
  // again.
  _external_lex_cache.reset();
}

void Maketext::whitelist(const std::vector<std::string>& names) {
  // An empty call must not create the whitelist, because one without names would refuse every
  // method.
  if (!names.empty()) {
    if (!whitelist_) whitelist_.emplace();
    whitelist_->insert(names.begin(), names.end());
  }
  _external_lex_cache.reset();
}

std::string Maketext::encoding() const {
  return encoding_field ? *encoding_field : DEFAULT_ENCODING;
}

// "My::L10N::en_US" gives "en-us". Nothing comes back when the last part is empty or not a plain
// word.
std::optional<std::string> Maketext::language_tag(std::string_view class_name) {
  std::size_t at = class_name.rfind("::");
  std::string_view last = at == std::string_view::npos ? class_name : class_name.substr(at + 2);
  if (!is_word(last)) return std::nullopt;
  std::string tag(last);
  for (char& c : tag) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == '_') c = '-';
  }
  return tag;
}

// --- method registry -------------------------------------------------------------------------

void Maketext::register_method(std::string name, Method method) {
  methods()[std::move(name)] = std::move(method);
}

const Method* Maketext::find_method(std::string_view name) {
  auto it = methods().find(name);
  return it == methods().end() ? nullptr : &it->second;
}

// The blacklist and whitelist are not consulted here; _compile() applies them to bracket groups. A
// failure handler can therefore name "failure_handler_auto" although bracket notation may not.
Value Maketext::call_method(std::string_view name, const List& args) {
  const Method* m = find_method(name);
  if (!m) die("The locale handle of class “" + class_ + "” has no method “" + std::string(name) + "”.");
  return (*m)(*this, args);
}

// --- translation -----------------------------------------------------------------------------

std::string Maketext::maketext_list(const List& phrase_and_args) {
  if (phrase_and_args.empty()) die("maketext requires a phrase parameter.");
  if (phrase_and_args[0].is_undef()) {
    die(Carp::safe_longmess("maketext was given an undefined phrase."));
  }
  List args(phrase_and_args.begin() + 1, phrase_and_args.end());
  return maketext(Tavrin::to_text(phrase_and_args[0]), args);
}

CompiledPtr Maketext::compile_fast(std::string_view text) const {
  if (is_plain_text(text)) return std::make_shared<Compiled>(std::string(text));
  return _compile(text);
}

// Takes the first lexicon in the chain that has the phrase compiled, has its text, or accepts it
// through a true "_AUTO". An "_AUTO" in a child thus wins over a real translation in its parent.
// With use_external_lex_cache on, compiled forms are kept in the handle and the lexicons' own
// caches are neither read nor written.
std::string Maketext::maketext(std::string_view phrase, const List& args) {
  std::string key(phrase);
  CompiledPtr entry;
  if (use_external_lex_cache && _external_lex_cache) {
    if (auto it = _external_lex_cache->entries.find(key); it != _external_lex_cache->entries.end())
      entry = it->second;
  }
  if (!entry) {
    auto keep = [&](Lexicon& lex, CompiledPtr c) {
      if (use_external_lex_cache) {
        if (!_external_lex_cache) _external_lex_cache.emplace();
        _external_lex_cache->entries[key] = c;
      } else {
        lex.compiled[key] = c;
      }
      return c;
    };
    for (const auto& lex : _lex_refs(class_)) {
      if (!use_external_lex_cache) {
        if (auto it = lex->compiled.find(key); it != lex->compiled.end()) {
          entry = it->second;
          break;
        }
      }
      if (auto text = lex->fetch(key)) {
        bool one_sided = table().one_sided[lex.get()];
        // In a one-sided lexicon an empty value means that the key is its own translation;
        // elsewhere it yields empty text.
        std::string_view src = (text->empty() && one_sided) ? std::string_view(key) : std::string_view(*text);
        entry = keep(*lex, compile_fast(src));
        break;
      }
      // Keys with a leading "_", such as "_AUTO" itself, are never made up from their own text.
      if (!key.empty() && key[0] == '_') continue;
      bool is_auto;
      if (use_external_lex_cache && _external_lex_cache && _external_lex_cache->auto_) {
        is_auto = *_external_lex_cache->auto_;
      } else {
        auto a = lex->fetch("_AUTO");
        is_auto = a && truthy(Value(*a));
      }
      if (is_auto) {
        entry = keep(*lex, compile_fast(key));
        break;
      }
    }
  }
  if (!entry) {
    if (use_external_lex_cache && _external_lex_cache) _external_lex_cache->entries.erase(key);
    return call_fail(key, args);
  }
  return run_entry(key, entry, args);
}

// A function gets the handle, the phrase and the arguments; a method name is called with the
// phrase put before the arguments. With neither set, the missing phrase raises.
std::string Maketext::call_fail(std::string_view phrase, const List& args) {
  if (auto* fn = std::get_if<FailFunction>(&fail_)) return (*fn)(*this, phrase, args);
  if (auto* name = std::get_if<std::string>(&fail_)) {
    List all{Value(phrase)};
    all.insert(all.end(), args.begin(), args.end());
    return Tavrin::to_text(call_method(*name, all));
  }
  die("maketext doesn't know how to say:\n" + std::string(phrase) + "\nas needed");
}

std::string Maketext::run_entry(std::string_view phrase, const CompiledPtr& entry, const List& args) {
  if (entry->is_plain()) return entry->text();
  // A failure while running is raised again with the phrase in its text. The first exception is
  // attached when it is one of this library's own, so its details are kept.
  try {
    return entry->run(*this, args);
  } catch (const std::exception& e) {
    auto err = create_raw_exception<Exceptions::LocaleError>(
        "Error in maketext while running the phrase “" + std::string(phrase) + "”: " + get_string_no_id(e));
    if (auto* te = dynamic_cast<const Exception*>(&e)) err->add_auxiliary_exception(te->clone());
    err->raise();
  }
}

// Treats the missing phrase as its own translation. The compiled form stays in this handle's
// failure_lex, so no lexicon changes. A phrase with broken bracket notation still raises.
std::string Maketext::failure_handler_auto(std::string_view phrase, const List& args) {
  if (!failure_lex) failure_lex.emplace();
  std::string key(phrase);
  CompiledPtr entry;
  if (auto it = failure_lex->find(key); it != failure_lex->end()) {
    entry = it->second;
  } else {
    entry = compile_fast(key);
    (*failure_lex)[key] = entry;
  }
  return run_entry(key, entry, args);
}

// --- compiled entries ------------------------------------------------------------------------

std::string Compiled::run(Maketext& handle, const List& args) const {
  if (plain_) return text_;
  std::string out;
  // Index 0 is the handle and the arguments start at 1. Negative indexes count from the end: with
  // two arguments size is 3, so _-1 becomes 2, the last argument, and _-3 becomes 0, the handle.
  // Anything outside, such as _3 or _-4, is undefined.
  auto element = [&](long n) -> Value {
    long size = static_cast<long>(args.size()) + 1;
    if (n < 0) n += size;
    if (n < 0 || n >= size) return Value();
    // shared_from_this() needs a handle that a shared pointer owns, as those from new_handle()
    // are.
    if (n == 0) return Value(std::static_pointer_cast<Object>(handle.shared_from_this()));
    return args[static_cast<std::size_t>(n - 1)];
  };
  for (const auto& piece : pieces_) {
    if (piece.kind == Piece::Literal) {
      out += piece.text;
      continue;
    }
    List values;
    for (const auto& a : piece.args) {
      if (a.kind == Arg::Literal) {
        values.emplace_back(a.text);
      } else if (a.kind == Arg::All) {
        values.insert(values.end(), args.begin(), args.end());
      } else {
        values.push_back(element(a.index));
      }
    }
    if (piece.kind == Piece::Interpolate) {
      for (const auto& v : values) out += to_text(v);
    } else {
      Value result = handle.call_method(piece.text, values);
      // A list result is joined without a separator.
      if (result.is_list()) {
        for (const auto& v : result.as_list()) out += to_text(v);
      } else {
        out += to_text(result);
      }
    }
  }
  return out;
}

bool Maketext::is_plain_text(std::string_view text) {
  return text.find_first_of(kNotation) == std::string_view::npos;
}

// pos is the number of characters before the caret. pos_after 6 with back_off 0 gives 5, so five
// "=" put the caret under the sixth character.
void Maketext::_die_pointing(std::string_view target_class, std::string_view text, std::size_t pos_after,
                             std::string_view message, std::size_t back_off) {
  long pos = static_cast<long>(pos_after) - static_cast<long>(back_off) - 1;
  std::string pointer;
  if (pos < 1) {
    pointer = "^--- near here\n";
  } else {
    std::size_t first_tab = text.find('\t');
    // A tab before the position would shift a line of "=" out of place, so that case repeats the
    // text's own blanks instead.
    if (pos > 2 && (first_tab == std::string_view::npos || first_tab >= pos_after)) {
      pointer = std::string(static_cast<std::size_t>(pos), '=') + "^ near here\n";
    } else {
      for (char c : text.substr(0, static_cast<std::size_t>(pos)))
        if (c == '\t' || c == ' ') pointer.push_back(c);
      pointer += "^--- near here\n";
    }
  }
  std::string out = std::string(message) + " in bracket code:\n" + std::string(text);
  std::size_t nl = text.find('\n');
  if (nl == std::string_view::npos) {
    out += "\n" + pointer;
  } else if (nl == text.size() - 1) {
    out += pointer;
  } else {
    // With a line break inside the text the pointer could not line up, so it is left out.
    out += "\n";
  }
  out += "(class " + std::string(target_class) + ")";
  die(out);
}

// Splits the text into pieces in one pass. "Hi [_1], [quant,_2,file]." becomes the literal "Hi ",
// an interpolation of _1, the literal ", ", a call of quant with _2 and "file", and the literal
// ".". Broken notation raises through _die_pointing().
CompiledPtr Maketext::_compile(std::string_view text) const {
  if (is_plain_text(text)) return std::make_shared<Compiled>(std::string(text));
  std::vector<Compiled::Piece> pieces;
  std::string literal;
  bool in_group = false;
  bool any_group = false;
  std::vector<std::string> fields;  // fields of the open group
  std::string group_text;           // the group's text, for the blank test and error position
  auto flush_literal = [&] {
    if (literal.empty()) return;
    if (!pieces.empty() && pieces.back().kind == Compiled::Piece::Literal) {
      pieces.back().text += literal;
    } else {
      Compiled::Piece p;
      p.text = std::move(literal);
      pieces.push_back(std::move(p));
    }
    // A moved-from string has unspecified content, so it is emptied before reuse.
    literal.clear();
  };
  auto append = [&](std::string_view s) {
    if (in_group) {
      fields.back().append(s);
      group_text.append(s);
    } else {
      literal.append(s);
    }
  };
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (true) {
    if (i >= n) {
      if (in_group) _die_pointing(class_, text, n, "Unterminated bracket group");
      break;
    }
    char c = text[i];
    // "~~", "~[" and "~]" give the second character. "~," gives a comma that does not split the
    // field, but only inside a group. Any other pair keeps its tilde, as does a tilde at the end
    // of the text.
    if (c == '~') {
      if (i + 1 >= n) {
        append("~");
        ++i;
        continue;
      }
      char e = text[i + 1];
      i += 2;
      if (e == '~' || e == '[' || e == ']') {
        append(std::string_view(&e, 1));
      } else if (e == ',' && in_group) {
        fields.back().push_back(',');
        group_text.push_back(',');
      } else {
        append(text.substr(i - 2, 2));
      }
      continue;
    }
    if (c == '[') {
      ++i;
      if (in_group)
        _die_pointing(class_, text, i, "Unexpected \"[\" in text (nested bracket groups are not allowed)");
      in_group = true;
      fields.assign(1, std::string());
      group_text.clear();
      continue;
    }
    if (c == ']') {
      ++i;
      if (!in_group) _die_pointing(class_, text, i, "Unbalanced \"]\" in text");
      in_group = false;
      bool blank = std::all_of(group_text.begin(), group_text.end(), [](char ch) {
        return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\f';
      });
      // A blank group such as "[]" or "[ ]" leaves no trace, and the literal text around it runs
      // together.
      if (blank && fields.size() == 1) continue;
      any_group = true;
      std::string method = fields[0];
      std::vector<std::string> rest(fields.begin() + 1, fields.end());
      // "[_1,_2]" names no method: its first field is an argument too, and the group interpolates
      // both.
      if (is_arg_ref(method)) {
        rest.insert(rest.begin(), method);
        method.clear();
      } else if (method == "*") {
        method = "quant";
      } else if (method == "#") {
        method = "numf";
      }
      Compiled::Piece p;
      // "[,a,_1]" has an empty method name and also interpolates. A named method must be a plain
      // word, off the blacklist and, if there is a whitelist, on it. Whether it is registered
      // shows only when call_method() runs.
      if (method.empty()) {
        p.kind = Compiled::Piece::Interpolate;
      } else if (is_word(method) && !blacklist_.count(method) && (!whitelist_ || whitelist_->count(method))) {
        p.kind = Compiled::Piece::Call;
        p.text = method;
      } else {
        std::size_t group_len = 0;
        for (const auto& f : fields) group_len += f.size();
        group_len += fields.size() - 1;
        _die_pointing(class_, text, i, "Can't use \"" + method + "\" as a method name in bracket group",
                      2 + group_len);
      }
      // Fields are not trimmed, so " _1" with a leading space is literal text, not an argument.
      for (const auto& f : rest) {
        Compiled::Arg a;
        if (!is_arg_ref(f, &a)) {
          a.kind = Compiled::Arg::Literal;
          a.text = f;
        }
        p.args.push_back(std::move(a));
      }
      // The text before the group must become a piece first, or the output order would change.
      flush_literal();
      pieces.push_back(std::move(p));
      continue;
    }
    // A run of literal text up to the next notation character.
    std::size_t stop = text.find_first_of(kNotation, i);
    // text[i] is no notation character here, so stop lies beyond i and the loop always advances.
    if (stop == std::string_view::npos) stop = n;
    std::string_view run = text.substr(i, stop - i);
    if (in_group) {
      std::size_t start = 0;
      // k runs one past the end so that the part after the last comma is added as well. A run
      // continues the open field, which makes "a~,b" one field "a,b".
      for (std::size_t k = 0; k <= run.size(); ++k) {
        if (k == run.size() || run[k] == ',') {
          fields.back().append(run.substr(start, k - start));
          if (k < run.size()) fields.emplace_back();
          start = k + 1;
        }
      }
      group_text.append(run);
    } else {
      literal.append(run);
    }
    i = stop;
  }
  flush_literal();
  // Text whose brackets were all escaped or blank becomes a plain entry, which run_entry() returns
  // without running it.
  if (!any_group) {
    std::string plain;
    for (const auto& p : pieces) plain += p.text;
    return std::make_shared<Compiled>(std::move(plain));
  }
  return std::make_shared<Compiled>(std::move(pieces));
}

// --- numbers ---------------------------------------------------------------------------------

std::string Maketext::numf(const Value& number) const {
  double d = to_number(number);
  std::string num;
  // Whole numbers below ten billion in size print all their digits. The rest get the six
  // significant digits of %G: 1234.5 stays "1234.5", and 12345678901 becomes "1.23457E+10". The
  // range test also keeps the cast within long long.
  if (d > -10000000000.0 && d < 10000000000.0 && d == std::floor(d)) {
    num = std::to_string(static_cast<long long>(d));
  } else {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%G", d);
    num = buf;
  }
  // Group the leading digit run by threes.
  std::size_t start = (!num.empty() && (num[0] == '-' || num[0] == '+')) ? 1 : 0;
  std::size_t end = start;
  while (end < num.size() && num[end] >= '0' && num[end] <= '9') ++end;
  // Working from the right keeps the earlier positions valid: "1234567" gets a comma at 4, then at
  // 1, and reads "1,234,567". "-123" gets none.
  for (long at = static_cast<long>(end) - 3; at > static_cast<long>(start); at -= 3) {
    num.insert(static_cast<std::size_t>(at), 1, ',');
  }
  // Both marks are swapped in one pass, so "1,234.5" becomes "1.234,5" and nothing is swapped
  // back.
  if (numf_comma) {
    for (char& c : num) c = c == '.' ? ',' : (c == ',' ? '.' : c);
  }
  return num;
}

// Only exactly 1 is singular; 0 and -1 take the plural. A single form gets an "s", so 2 with
// "file" gives "files".
std::string Maketext::numerate(const Value& number, const List& forms) const {
  if (forms.empty()) return "";
  bool one = to_number(number) == 1;
  if (forms.size() == 1) return one ? Tavrin::to_text(forms[0]) : Tavrin::to_text(forms[0]) + "s";
  return Tavrin::to_text(one ? forms[0] : forms[1]);
}

// 1234 with "file" gives "1,234 files". A third form replaces the whole text for zero, number
// included. Without forms the number comes back without digit grouping.
std::string Maketext::quant(const Value& number, const List& forms) const {
  if (forms.empty()) return Tavrin::to_text(number);
  if (forms.size() >= 3 && to_number(number) == 0) return Tavrin::to_text(forms[2]);
  return numf(number) + " " + numerate(number, forms);
}

std::string Maketext::sprintf(std::string_view format, const List& values) const {
  return Sprintf::format(format, values);
}

namespace {
List tail(const List& args) {
  return args.size() > 1 ? List(args.begin() + 1, args.end()) : List{};
}
// A missing first argument reads as undefined, so a bare "[numf]" does not read past the list.
Value first(const List& args) {
  return args.empty() ? Value() : args[0];
}

// Registers the engine's methods during static initialization, before any handle needs them. In
// each call the first value is the number, format or phrase, and tail() passes on the rest.
struct EngineMethods {
  EngineMethods() {
    Maketext::register_method("numf", [](Maketext& h, const List& a) { return Value(h.numf(first(a))); });
    Maketext::register_method(
        "numerate", [](Maketext& h, const List& a) { return Value(h.numerate(first(a), tail(a))); });
    Maketext::register_method("quant",
                              [](Maketext& h, const List& a) { return Value(h.quant(first(a), tail(a))); });
    Maketext::register_method(
        "sprintf", [](Maketext& h, const List& a) { return Value(h.sprintf(to_text(first(a)), tail(a))); });
    Maketext::register_method("failure_handler_auto", [](Maketext& h, const List& a) {
      return Value(h.failure_handler_auto(to_text(first(a)), tail(a)));
    });
  }
} engine_methods;
}  // namespace

}  // namespace Tavrin::Ext::Locale
