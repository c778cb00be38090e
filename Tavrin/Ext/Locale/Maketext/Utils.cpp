/*
 * Extends the engine's handles with process-wide handle reuse, locale data for numbers, plurals
 * and lists, and further bracket methods. A phrase the engine cannot find reaches
 * failure_handler(), which init() installs; it marks the handle's cache or the base class's
 * lexicon as automatic and sends the key through maketext again. A compiled entry passes through
 * run_entry(), which masks references inside argument values and publishes the argument frame that
 * _fill_embedded() reads while bracket methods run. Locale data comes from get_locales_obj(),
 * memoised per tag. The bracket methods enter the engine's registry when the first Utils object is
 * constructed, because three of them wrap engine methods that must be there already.
 */
#include "Tavrin/Ext/Locale/Maketext/Utils.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <utility>

#include "Tavrin/DirReader.hpp"
#include "Tavrin/Encoder/Tiny.hpp"
#include "Tavrin/ErrnoGuard.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/Finally.hpp"
#include "Tavrin/Locale/Log.hpp"
#include "Tavrin/ProcessState.hpp"
#include "Tavrin/Sprintf.hpp"

namespace Tavrin::Ext::Locale {

using Utils = Maketext::Utils;

Utils::Settings Utils::settings;

namespace {

[[noreturn]] void die(std::string text) {
  throw_raw<Exceptions::LocaleError>(std::move(text));
}

// The separator of the handle cache's keys.
constexpr char kKeySeparator = ',';
// An argument value's "_" before digits becomes this while a translation runs, so that no
// argument is ever taken for a reference to another argument.
constexpr std::string_view kGuard = "\x1E~arg\x1E";

// Handles by base class name, then by the requested tags joined with the separator. The order of
// tags counts: {"de","fr"} gives the key "de,fr" and {"fr","de"} a second entry; no tags give the
// empty key.
struct HandleCache {
  std::map<std::string, std::map<std::string, HandlePtr>> by_class;
};
// A function-local static is built on first use, so the cache exists for a caller that runs during
// static initialisation.
HandleCache& handle_cache() {
  static HandleCache c;
  return c;
}
// The callback drops the cache's references; a handle that someone else still holds lives on
// through its shared pointer.
ProcessStateRegistrar reg_cache("Tavrin::Ext::Locale::Maketext::Utils handles",
                                [] { handle_cache().by_class.clear(); });

// Runs during static initialisation and enters the class in the class table. The factory is what
// makes classes below this one get Utils objects, since factories are inherited along isa.
struct UtilsClass {
  UtilsClass() {
    auto c = Maketext::language_class(Utils::UTILS_CLASS, true);
    c->isa = {Maketext::ROOT_CLASS};
    c->factory = [] { return std::make_shared<Utils>(); };
  }
} utils_class;

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// A count of decimal places from a phrase or an argument: the integer part of its absolute
// value, at most 20 (NaN counts as the default).
long decimals(const Value& v, long fallback) {
  // The sign is dropped and the fraction cut: -2.7 gives 2, 50 gives 20. Comparing with 20 before
  // the cast matters, because converting infinity or a huge double to long is undefined.
  if (v.is_undef()) return fallback;
  double d = std::fabs(Tavrin::to_number(v));
  if (std::isnan(d)) return fallback;
  return d > 20 ? 20 : static_cast<long>(d);
}

// "_" followed by an optional "-" and a digit, at position i.
bool ref_at(std::string_view s, std::size_t i) {
  // The caller must pass i < s.size(), as s[i] is read unchecked. "_1" and "_-1" match; "_x", "_*"
  // and a trailing "_-" do not.
  if (s[i] != '_') return false;
  std::size_t j = i + 1;
  if (j < s.size() && s[j] == '-') ++j;
  return j < s.size() && is_digit(s[j]);
}

bool has_ref(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i)
    if (ref_at(s, i)) return true;
  return false;
}

// Replaces just the underscore of a reference and keeps the "-" and digits, so "a_12" becomes "a",
// the marker, "12". unguard() relies on those digits to recognise what it may turn back.
std::string guard(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (ref_at(s, i)) {
      out += kGuard;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Restores a marker only where a digit, or "-" and a digit, follows, which is the form guard()
// produces. The position moves past each hit, so the loop advances whether or not the marker was
// replaced.
std::string unguard(std::string s) {
  std::size_t at = 0;
  while ((at = s.find(kGuard, at)) != std::string::npos) {
    std::size_t j = at + kGuard.size();
    if (j < s.size() && s[j] == '-') ++j;
    if (j < s.size() && is_digit(s[j])) {
      s.replace(at, kGuard.size(), "_");
      ++at;
    } else {
      at += kGuard.size();
    }
  }
  return s;
}

// Flattens list values one level deep, as the list methods take them.
List flatten(const List& items) {
  List out;
  for (const auto& v : items) {
    if (v.is_list()) {
      for (const auto& x : v.as_list()) out.push_back(x);
    } else {
      out.push_back(v);
    }
  }
  return out;
}

// An index past the end yields an undefined value, which lets the registered methods read optional
// arguments without checking the count.
Value arg(const List& a, std::size_t i) {
  return i < a.size() ? a[i] : Value();
}
// The tail of the list from i on. The bounds check keeps the iterator inside the list when fewer
// than i arguments were given.
List from(const List& a, std::size_t i) {
  return i < a.size() ? List(a.begin() + static_cast<long>(i), a.end()) : List{};
}

// Accepts a non-empty run of ASCII letters, digits, "_" and ":". The colon passes so that full
// class names fit; callers that want a single component test for it themselves.
bool is_safe_class_part(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c) || c == '_' || c == ':'))
      return false;
  return true;
}

}  // namespace

// --- handles ---------------------------------------------------------------------------------

HandlePtr Utils::get_handle(const std::string& class_name, const std::vector<std::string>& tags) {
  std::string key;
  for (std::size_t i = 0; i < tags.size(); ++i) key += (i ? std::string(1, kKeySeparator) : "") + tags[i];
  // Creates an empty slot on a first request. If no class can be loaded the slot stays null, and
  // since null fails the test below, the next call searches again instead of remembering the
  // failure. The reference stays valid while other entries are added, as std::map does not move
  // its nodes.
  auto& slot = handle_cache().by_class[class_name][key];
  if (slot) {
    // Counts reuses, not the first creation. The same object goes to everyone who asks with equal
    // arguments, so a change to its settings is visible to all of them.
    if (auto* u = dynamic_cast<Utils*>(slot.get())) ++u->_singleton_reused;
    return slot;
  }
  slot = Maketext::get_handle(class_name, tags);
  return slot;
}

void Utils::clear_handle_cache() {
  handle_cache().by_class.clear();
}

void Utils::init() {
  Maketext::init();
  // A leftover _AUTO entry would let the engine accept unknown phrases by itself, and the failure
  // handler with its hooks would not be reached.
  remove_key_from_lexicons("_AUTO");
  // The base class comes first and the handle's own class second, so an encoding set on the own
  // class wins. An encoding that is unset or false in the truth sense leaves the field as it was.
  for (const std::string& cls : {get_base_class(), language_class_name()}) {
    auto c = language_class(cls);
    if (c && c->encoding && *c->encoding && truthy(Value(**c->encoding))) encoding_field = **c->encoding;
  }
  // The cast is unchecked: the handler must stay on a Utils handle and must not be copied to a
  // handle of another type.
  fail_with(FailFunction([](Maketext& h, std::string_view key, const List& args) {
    return static_cast<Utils&>(h).failure_handler(key, args);
  }));
}

std::string Utils::failure_handler(std::string_view key, const List& args) {
  // The lookup hook comes before the logging hook, so a key it resolves is not reported as
  // missing. Its text is returned as it is, without compiling or filling in arguments.
  if (_get_key_from_lookup) {
    if (auto found = _get_key_from_lookup(*this, key, args)) return *found;
  }
  if (_log_phantom_key) _log_phantom_key(*this, key, args);
  // A chain without any lexicon cannot compile the key through maketext: compile it here.
  if (in_failure_ || _lex_refs(language_class_name()).empty()) return failure_handler_auto(key, args);
  // The maketext() calls below may miss again and come back here. The flag sends that second entry
  // to failure_handler_auto(), which ends the recursion; the guard resets it on a return and on an
  // exception alike.
  in_failure_ = true;
  Finally leave([this] { in_failure_ = false; });
  // With the external cache the automatic mark is kept on the handle and the lexicons stay
  // untouched.
  if (use_external_lex_cache) {
    if (!_external_lex_cache) _external_lex_cache.emplace();
    _external_lex_cache->auto_ = true;
    // Keys that begin with "_" are not covered by the automatic mark (text() applies the same
    // rule), so sending them through maketext() would miss again. They are stored as plain text
    // and returned unchanged.
    if (!key.empty() && key[0] == '_') {
      _external_lex_cache->entries[std::string(key)] = std::make_shared<Compiled>(std::string(key));
      return std::string(key);
    }
    return maketext(key, args);
  }
  auto base = language_class(get_base_class());
  if (!base || !base->lexicon) return failure_handler_auto(key, args);
  try {
    // The mark goes into the base class's lexicon and stays there after the call, so other handles
    // that use this lexicon see it too. A read-only view raises on store; the catch below then has
    // the key compiled without a lexicon.
    base->lexicon->store("_AUTO", "1");
    if (!key.empty() && key[0] == '_') {
      base->lexicon->store(key, std::string(key));
      return std::string(key);
    }
  } catch (const std::exception&) {
    return failure_handler_auto(key, args);
  }
  return maketext(key, args);
}

CompiledPtr Utils::_compile(std::string_view text) const {
  std::string t(text);
  // Turns each placeholder into an escaped tilde, which the engine reads as one literal "~":
  // "a_TILDE_b" becomes "a~~b" and prints as "a~b". Stepping by 2 skips the text just inserted.
  for (std::size_t at = 0; (at = t.find("_TILDE_", at)) != std::string::npos; at += 2) t.replace(at, 7, "~~");
  return Maketext::_compile(t);
}

std::string Utils::run_entry(std::string_view phrase, const CompiledPtr& entry, const List& args) {
  // A plain text has no place for arguments, so it returns before any guarding or frame is set up.
  if (entry->is_plain()) return entry->text();
  // Only the phrase may refer to the arguments: a reference in an argument's own text (a
  // translatable object's as much as a string's) comes out as written, never filled in. The
  // other types have no text that could hold one. Objects stay objects unless they must be
  // guarded, so that methods see them as they were given.
  List use;
  bool guarded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const Value& a = args[i];
    if (!a.is_bytes() && !a.is_object()) continue;
    const std::string rendered = a.is_object() ? a.object()->to_text() : std::string();
    const std::string& text = a.is_object() ? rendered : a.as_bytes();
    if (!has_ref(text)) continue;
    // The argument list is copied once, at the first value that needs guarding. In the usual case
    // without references the caller's list is used directly.
    if (!guarded) use = args;
    guarded = true;
    // A guarded object is replaced by its text, so bracket methods receive a string in its place.
    use[i] = Value(guard(text));
  }
  const List& given = guarded ? use : args;
  // The handle is element 0, which makes "_1" land on index 1. shared_from_this() needs the handle
  // to be owned by a shared pointer already; one on the stack would raise here.
  List frame{Value(std::static_pointer_cast<Object>(shared_from_this()))};
  frame.insert(frame.end(), given.begin(), given.end());
  // A stack, because a bracket method may run another translation on the same handle; the
  // innermost frame is then the current one. It stores the address of a local, which holds because
  // the guard declared after the frame is destroyed, and so pops, before the frame.
  running_args_.push_back(&frame);
  Finally pop([this] { running_args_.pop_back(); });
  std::string out = Maketext::run_entry(phrase, entry, given);
  return guarded ? unguard(std::move(out)) : out;
}

std::string Utils::_fill_embedded(std::string text, bool escape_values) const {
  // Outside a running translation there is no frame to read, so the text comes back with its
  // references unfilled.
  if (running_args_.empty() || text.find('_') == std::string::npos || !has_ref(text)) return text;
  const List& frame = *running_args_.back();
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (!ref_at(text, i)) {
      out += text[i++];
      continue;
    }
    std::size_t j = i + 1;
    bool neg = text[j] == '-';
    if (neg) ++j;
    long n = 0;
    while (j < text.size() && is_digit(text[j])) {
      // Stops adding digits once n reaches nine of them, so n is at most 999999999 and cannot
      // overflow even a 32-bit long. Further digits are still skipped as part of the reference.
      if (n < 100000000) n = n * 10 + (text[j] - '0');
      ++j;
    }
    // Negative numbers count from the end. With a frame of handle, "a", "b" the size is 3, so
    // "_-1" gives 3 - 1 = 2, which is "b".
    if (neg) n = static_cast<long>(frame.size()) - n;
    // A reference outside the frame vanishes from the output: with two arguments, "x_7y" gives
    // "xy". "_-0" computes the frame size itself and vanishes as well.
    if (n >= 0 && static_cast<std::size_t>(n) < frame.size()) {
      // Values are appended to a separate string and not scanned again. A reference inside a value
      // is still masked here, and run_entry() restores it at the end.
      std::string v = Tavrin::to_text(frame[static_cast<std::size_t>(n)]);
      out += escape_values ? Encoder::Tiny::safe_html_encode_str(v) : v;
    }
    i = j;
  }
  return out;
}

std::string Utils::makethis(std::string_view phrase, const List& args) {
  // The phrase itself is the source text: no lexicon is consulted, and the compiled form is kept
  // under the phrase for later calls.
  auto it = makethis_cache_.find(phrase);
  if (it == makethis_cache_.end())
    it = makethis_cache_.emplace(std::string(phrase), compile_fast(phrase)).first;
  return run_entry(phrase, it->second, args);
}

std::string Utils::makethis_base(std::string_view phrase, const List& args) {
  // The handle is chosen once and kept, so a later change of fallback_locale has no effect until
  // delete_cache("makethis_base") is called. It is made by the engine's get_handle() and therefore
  // stays out of the shared handle cache.
  if (!makethis_base_) {
    std::string tag = fallback_locale.value_or(BASE_LANGUAGE_TAG);
    makethis_base_ = Maketext::get_handle(get_base_class(), {tag});
    if (!makethis_base_) makethis_base_ = Maketext::new_handle(UTILS_CLASS);
  }
  if (auto* u = dynamic_cast<Utils*>(makethis_base_.get())) return u->makethis(phrase, args);
  return makethis_base_->failure_handler_auto(phrase, args);
}

void Utils::make_alias(const std::string& source, const std::vector<std::string>& tags, bool is_base_class) {
  if (!is_safe_class_part(source)) return;
  auto src = language_class(source, true);
  // Aliases become siblings of the source: "App::de" with the tag "de_at" creates "App::de_at".
  // When the source is itself a base class, the tags are placed beneath it instead.
  std::string base = source;
  if (!is_base_class) {
    std::size_t at = source.rfind("::");
    if (source != ROOT_HANDLE_CLASS && at != std::string::npos) base = source.substr(0, at);
  }
  for (const auto& tag : tags) {
    if (!is_safe_class_part(tag) || tag.find(':') != std::string::npos) continue;
    auto alias = language_class(base + "::" + tag, true);
    // A class aliased to itself would get itself as its base class, a cycle in the class chain.
    if (alias.get() == src.get()) continue;
    // The source needs a lexicon before it is shared. With a null pointer on both sides, a lexicon
    // created later for one class would be unknown to the other.
    if (!src->lexicon) src->lexicon = std::make_shared<Lexicon>();
    // Lexicon and encoding are shared, not copied, so a later store through either class shows in
    // both. Whatever lexicon and bases the alias class had before are replaced.
    alias->lexicon = src->lexicon;
    alias->encoding = src->encoding;
    alias->isa = {source};
  }
  // Lexicon chains are cached per class, so they must be dropped after bases or lexicons change.
  clear_isa_scan();
}

std::string Utils::get_base_class() const {
  // Cuts the last component: "App::Locale::de" gives "App::Locale". The root handle class and
  // names without "::" are their own base.
  const std::string& cls = language_class_name();
  if (cls == ROOT_HANDLE_CLASS) return cls;
  std::size_t at = cls.rfind("::");
  return at == std::string::npos ? cls : cls.substr(0, at);
}

std::string Utils::get_language_tag() const {
  // Keeps case and underscores, unlike the engine's language_tag(): for "App::pt_br" this returns
  // "pt_br", not "pt-br".
  const std::string& cls = language_class_name();
  std::size_t at = cls.rfind("::");
  return at == std::string::npos ? cls : cls.substr(at + 2);
}

HandlePtr Utils::langtag_is_loadable(std::string_view tag) const {
  auto h = Maketext::get_handle(get_base_class(), {std::string(tag)});
  if (!h) return nullptr;
  auto* u = dynamic_cast<Utils*>(h.get());
  std::string got = u ? u->get_language_tag() : h->language_tag().value_or("");
  // The engine may answer with a related or fallback language. Asking for "de_at" when just "de"
  // exists can return a "de" handle, so its own tag must equal the request to count as loadable.
  return got == tag ? h : nullptr;
}

void Utils::append_to_lexicons(const Map& by_tag) const {
  for (const auto& [tag, entries] : by_tag) {
    if (!entries.is_map()) continue;
    // The tag "_" addresses the base class itself; other tags name classes beneath it, which are
    // created when absent. Existing phrases keep their text, so entries can be added but not
    // overridden here. A store into a read-only view raises to the caller.
    std::string cls = tag == "_" ? get_base_class() : get_base_class() + "::" + tag;
    auto c = language_class(cls, true);
    if (!c->lexicon) c->lexicon = std::make_shared<Lexicon>();
    for (const auto& [k, v] : entries.as_map())
      if (!c->lexicon->exists(k)) c->lexicon->store(k, Tavrin::to_text(v));
  }
  clear_isa_scan();
}

// Lexicon hashes cannot be layered on this class. This method and the two after it ignore their
// arguments, return nothing and set errno to ENOSYS, by which a caller can tell the reason.
std::optional<int> Utils::add_lexicon_override_hash(const std::optional<std::string>&, std::string_view,
                                                    const Map&) {
  errno = ENOSYS;
  return std::nullopt;
}
std::optional<int> Utils::add_lexicon_fallback_hash(const std::optional<std::string>&, std::string_view,
                                                    const Map&) {
  errno = ENOSYS;
  return std::nullopt;
}
std::optional<int> Utils::del_lexicon_hash(const std::optional<std::string>&, std::string_view) {
  errno = ENOSYS;
  return std::nullopt;
}

void Utils::remove_key_from_lexicons(std::string_view key) {
  // Lexicons belong to classes, so the key disappears for other handles of the chain too. The try
  // block sits inside the loop so that one read-only lexicon does not keep the later ones from
  // being cleaned.
  for (const auto& lex : _lex_refs(language_class_name())) {
    try {
      if (lex->exists(key)) lex->erase(key);
    } catch (const std::exception&) {
      // A read-only lexicon file keeps its keys.
    }
  }
}

std::optional<std::string> Utils::text(const std::optional<std::string>& phrase) {
  if (!phrase) die("text() was given an undefined phrase.");
  if (!use_external_lex_cache) {
    Tavrin::Locale::Log::warn("text() requires the external lexicon cache of the handle.");
    return std::nullopt;
  }
  // Walks the chain from the handle's class to its bases and returns raw bracket text, uncompiled
  // and with its references unfilled. An empty entry stands for the phrase itself.
  for (const auto& lex : _lex_refs(language_class_name())) {
    if (auto t = lex->fetch(*phrase)) {
      if (lex->compiled.count(*phrase))
        Tavrin::Locale::Log::warn("text() found an already compiled entry for “" + *phrase + "”.");
      return t->empty() ? *phrase : *t;
    }
    // An automatic lexicon accepts the phrase as its own text and ends the search, so an entry in
    // a class further along the chain is not used. Phrases beginning with "_" go on searching.
    auto a = lex->fetch("_AUTO");
    if (a && truthy(Value(*a)) && !phrase->empty() && (*phrase)[0] != '_') return *phrase;
  }
  return *phrase;
}

void Utils::delete_cache(const std::optional<std::string>& name) {
  // Without a name all four caches are emptied; an unknown name empties none. Locale objects,
  // formatted sizes and the base class directory are memoised elsewhere and are not affected.
  if (!name || *name == "makethis") makethis_cache_.clear();
  if (!name || *name == "makethis_base") makethis_base_.reset();
  if (!name || *name == "get_asset_file") asset_file_cache_.clear();
  if (!name || *name == "get_asset_dir") asset_dir_cache_.clear();
}

Map Utils::get_grapheme_helper_hashref() {
  return Map{{"infinity", Value("\xE2\x88\x9E")},
             {"right_single_quote", Value("\xE2\x80\x99")},
             {"left_single_quote", Value("\xE2\x80\x98")},
             {"ellipsis", Value("\xE2\x80\xA6")},
             {"right_double_quote", Value("\xE2\x80\x9D")},
             {"left_double_quote", Value("\xE2\x80\x9C")},
             {"copyright", Value("\xC2\xA9")},
             {"trademark", Value("\xE2\x84\xA2")},
             {"registered", Value("\xC2\xAE")}};
}

void Utils::print(std::ostream& out, std::string_view phrase, const List& args) {
  out << maketext(phrase, args);
}
void Utils::say(std::ostream& out, std::string_view phrase, const List& args) {
  out << maketext(phrase, args) << '\n';
}
// Adds the newline just for a non-empty text, where say() writes one in either case.
std::string Utils::get(std::string_view phrase, const List& args) {
  std::string t = maketext(phrase, args);
  return t.empty() ? t : t + "\n";
}

// --- locale facts ----------------------------------------------------------------------------

LocalesPtr Utils::get_locales_obj(const std::optional<std::string>& given) {
  std::string tag = given.value_or(get_language_tag());
  if (auto it = locales_.find(tag); it != locales_.end()) return it->second;
  // Candidates run from specific to general: for "pt_br" they are "pt_br", "pt", then the fallback
  // locale and its first two characters, then the base language. The first one with locale data
  // wins.
  std::vector<std::string> tries{tag, tag.substr(0, 2)};
  if (fallback_locale) {
    tries.push_back(*fallback_locale);
    tries.push_back(fallback_locale->substr(0, 2));
  }
  tries.emplace_back(BASE_LANGUAGE_TAG);
  LocalesPtr obj;
  for (const auto& t : tries) {
    obj = Locales::create(t);
    if (obj) break;
  }
  // Stored under the requested tag, a null result included, so a fallback_locale changed later
  // does not alter the answer for a tag already asked for.
  locales_[tag] = obj;
  return obj;
}

std::optional<std::string> Utils::get_language_tag_name(const std::optional<std::string>& tag,
                                                        bool in_own_language) {
  std::string t = tag.value_or(get_language_tag());
  // Names the language in that language itself; the other branch names it in the language of this
  // handle, or returns the bare tag when there is no locale data.
  if (in_own_language) return Locales::get_native_language_from_code(t, true);
  auto loc = get_locales_obj();
  return loc ? loc->get_language_from_code(t, true) : std::optional<std::string>(t);
}

std::optional<std::string> Utils::get_html_dir_attr(const std::optional<std::string>& value,
                                                    bool is_tag) const {
  std::string word = value.value_or("");
  // The value is an orientation word, or with is_tag a language tag to look up. Without a value
  // the default tag decides. A word other than the two below yields nothing.
  if (!value || is_tag) word = get_language_tag_character_orientation(value);
  if (word == "right-to-left") return std::string("rtl");
  if (word == "left-to-right") return std::string("ltr");
  return std::nullopt;
}

std::string Utils::get_language_tag_character_orientation(const std::optional<std::string>& tag) const {
  // An explicit tag comes first, then fallback_locale, and the handle's own tag last.
  return Locales::get_character_orientation_from_code_fast(
      tag.value_or(fallback_locale.value_or(get_language_tag())));
}

std::string Utils::get_locale_display_pattern(const std::optional<std::string>& tag) {
  auto loc = get_locales_obj(tag);
  return loc ? loc->get_locale_display_pattern() : "{0} ({1})";
}

Utils::LangNames Utils::lang_names_hashref(const std::vector<std::string>& given) {
  std::vector<std::string> tags = given.empty() ? list_available_locales() : given;
  // The base language is put in front, so it is part of the result even when the caller did not
  // list it. Where a name is unknown, the tag itself stands in for it.
  tags.insert(tags.begin(), BASE_LANGUAGE_TAG);
  LangNames out;
  auto loc = get_locales_obj();
  for (const auto& t : tags) {
    auto native = Locales::get_native_language_from_code(t, true).value_or(t);
    std::string name =
        settings._NATIVE_ONLY ? native : (loc ? loc->get_language_from_code(t, true).value_or(t) : t);
    out.names.set(t, Value(name));
    out.native.set(t, Value(native));
    out.directions.set(t, Value(Locales::get_character_orientation_from_code_fast(t)));
  }
  return out;
}

Utils::LangNames Utils::lang_names_hashref_native_only(const std::vector<std::string>& tags) {
  // The setting is static and so applies to all handles while the call runs; the guard puts the
  // old value back even when the lookup throws.
  bool was = settings._NATIVE_ONLY;
  settings._NATIVE_ONLY = true;
  Finally restore([was] { settings._NATIVE_ONLY = was; });
  return lang_names_hashref(tags);
}

Utils::LangNames Utils::loadable_lang_names_hashref(const std::vector<std::string>& tags) {
  LangNames all = lang_names_hashref(tags);
  LangNames out;
  for (const auto& [t, v] : all.names) {
    // Tries to obtain a handle for each tag, so a long list is costly. A tag served by a related
    // language instead of its own class is left out.
    if (!langtag_is_loadable(t)) continue;
    out.names.set(t, v);
    if (auto* n = all.native.find(t)) out.native.set(t, *n);
    if (auto* d = all.directions.find(t)) out.directions.set(t, *d);
  }
  return out;
}

std::optional<std::string> Utils::get_base_class_dir() {
  // Two levels of optional: the outer one tells whether the directory was worked out, the inner
  // one holds it or nothing. A missing path is thereby remembered too.
  if (!base_class_dir_) {
    auto c = language_class(get_base_class());
    std::optional<std::string> dir;
    if (c && c->cdb_file_path) {
      std::string p = *c->cdb_file_path;
      std::size_t slash = p.rfind('/');
      if (slash != std::string::npos) dir = p.substr(0, slash);
    }
    base_class_dir_ = dir;
  }
  return *base_class_dir_;
}

std::vector<std::string> Utils::list_available_locales() {
  std::vector<std::string> out;
  auto dir = get_base_class_dir();
  if (!dir) return out;
  DirReader d = DirReader::open(*dir);
  if (!d) die("The locale folder “" + *dir + "” cannot be read: " + std::string(std::strerror(errno)));
  static const std::set<std::string> helpers = {"Utils", "Context", "Fallback", "Charmap"};
  DirReader::Entry e{};
  while (d.next(e)) {
    std::string name(e.name);
    // Keeps names with something before ".cdb": "de.cdb" yields "de", while a file called just
    // ".cdb" is skipped.
    if (name.size() <= 4 || name.compare(name.size() - 4, 4, ".cdb") != 0) continue;
    name.resize(name.size() - 4);
    if (helpers.count(name) || !is_safe_class_part(name) || name.find(':') != std::string::npos) continue;
    out.push_back(name);
  }
  // Directory order is unspecified, so sorting gives callers a stable list.
  std::sort(out.begin(), out.end());
  return out;
}

std::optional<std::string> Utils::get_asset(
    const std::function<std::optional<std::string>(const std::string&)>& code,
    const std::optional<std::string>& given) {
  std::string root = given.value_or(get_language_tag());
  // The tag is formatted into file paths by asset_cached(), so a slash would point outside the
  // intended directory.
  if (root.find('/') != std::string::npos) die("The locale tag “" + root + "” contains a path separator.");
  if (auto r = code(root)) return r;
  std::vector<std::string> chain;
  // A tag without a setting uses the locale's own fallback list. Setting its entry to 0 beforehand
  // selects the short chain: for "pt_br" that is "pt" and then the base language. The prefix "i"
  // is skipped because it is no language by itself.
  if (!_has_fallback_list.count(root)) _has_fallback_list[root] = 1;
  if (_has_fallback_list[root]) {
    if (auto loc = get_locales_obj(root)) chain = loc->get_fallback_list();
  } else if (root != BASE_LANGUAGE_TAG) {
    std::string super = root.substr(0, root.find('_'));
    if (super != root && super != "i") chain.push_back(super);
    chain.emplace_back(BASE_LANGUAGE_TAG);
  }
  // Starting with the root keeps the callback from being run twice for one tag when the chain
  // names it again.
  std::set<std::string> seen{root};
  for (const auto& t : chain) {
    if (!seen.insert(t).second) continue;
    if (auto r = code(t)) return r;
  }
  return std::nullopt;
}

std::optional<std::string> Utils::asset_cached(
    std::map<std::string, std::map<std::string, std::optional<std::string>>>& cache,
    const std::string& pattern, const std::optional<std::string>& result, bool want_dir) {
  // The pattern is the path tested on disk, and the result is the string handed back, with the
  // same tag in both. With "/img/%s.png" and "/web/%s.png", finding the file for "de" returns
  // "/web/de.png".
  const std::string res = result.value_or(pattern);
  auto& slot = cache[pattern];
  if (auto it = slot.find(res); it != slot.end()) return it->second;
  auto found = get_asset([&](const std::string& tag) -> std::optional<std::string> {
    std::string p = Sprintf::format(pattern, {Value(tag)});
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return std::nullopt;
    if (want_dir ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) return std::nullopt;
    return Sprintf::format(res, {Value(tag)});
  });
  // A miss is cached as well, so a file created afterwards is noticed only once delete_cache() has
  // emptied this cache. stat() follows symbolic links, so a link to a matching file or directory
  // counts.
  slot[res] = found;
  return found;
}

std::optional<std::string> Utils::get_asset_file(const std::string& pattern,
                                                 const std::optional<std::string>& result) {
  return asset_cached(asset_file_cache_, pattern, result, false);
}
std::optional<std::string> Utils::get_asset_dir(const std::string& pattern,
                                                const std::optional<std::string>& result) {
  return asset_cached(asset_dir_cache_, pattern, result, true);
}

// --- numbers, plurals, lists -----------------------------------------------------------------

std::string Utils::numf(const Value& number, const Value& max_decimals) {
  auto loc = get_locales_obj();
  // Three decimal places unless the caller gives a count. Without locale data the engine formats
  // the number and this limit is not applied.
  int max = static_cast<int>(decimals(max_decimals, 3));
  if (!loc) return Maketext::numf(number);
  return loc->get_formatted_decimal(number, max);
}

std::string Utils::quant(const Value& given, const List& forms) {
  Value number = given;
  Value max = Value(3);
  // The number may come as a list of number and decimal places, the shape format_bytes() passes:
  // {5, 2} means 5 with at most two decimals.
  if (given.is_list()) {
    number = arg(given.as_list(), 0);
    if (given.as_list().size() > 1) max = given.as_list()[1];
  }
  auto loc = get_locales_obj();
  if (!loc) return Maketext::quant(number, forms);
  Locales::PluralForm form = loc->get_plural_form(number, forms);
  // With 3, "%s files" places the number inside and "files" becomes "3 files". This test precedes
  // the zero case, so a zero form with "%s" still shows its number, while "no files" is returned
  // alone.
  if (form.form.find("%s") != std::string::npos)
    return Sprintf::format(form.form, {Value(numf(number, max))});
  if (to_number(number) == 0 && form.special_zero) return form.form;
  return numf(number, max) + " " + form.form;
}

std::string Utils::numerate(const Value& number, const List& forms) {
  auto loc = get_locales_obj();
  if (!loc) return Maketext::numerate(number, forms);
  return loc->get_plural_form(number, forms).form;
}

std::string Utils::join(const List& args) {
  if (args.empty()) return {};
  std::string sep = Tavrin::to_text(args[0]);
  // The first argument is the separator and lists among the rest are opened: ", ", {1, 2}, 3 gives
  // "1, 2, 3".
  List items = flatten(from(args, 1));
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) out += (i ? sep : "") + Tavrin::to_text(items[i]);
  return out;
}

std::string Utils::list(const List& items, bool is_or, bool quoted) {
  auto loc = get_locales_obj();
  List flat = flatten(items);
  // Without locale data the English words serve: "a, b and c", with no comma before the last word.
  // The quoted variants come out unquoted on this path.
  if (!loc) {
    std::string out;
    for (std::size_t i = 0; i < flat.size(); ++i)
      out += (i ? (i + 1 == flat.size() ? (is_or ? " or " : " and ") : ", ") : "") + Tavrin::to_text(flat[i]);
    return out;
  }
  if (!quoted) return is_or ? loc->get_list_or(flat) : loc->get_list_and(flat);
  // The quoting mode holds for this call only.
  std::string was = std::exchange(loc->misc.list_quote_mode, "all");
  // The locale object is memoised and shared between calls, so a mode left in place would quote
  // later lists too. The guard restores it also when formatting throws.
  Finally restore([&] { loc->misc.list_quote_mode = was; });
  return is_or ? loc->get_list_or(flat) : loc->get_list_and(flat);
}

std::string Utils::list_and(const List& items) {
  return list(items, false, false);
}
std::string Utils::list_or(const List& items) {
  return list(items, true, false);
}
std::string Utils::list_and_quoted(const List& items) {
  return list(items, false, true);
}
std::string Utils::list_or_quoted(const List& items) {
  return list(items, true, true);
}

// --- sizes -----------------------------------------------------------------------------------

std::string Utils::format_bytes(const Value& given, const Value& max_given) {
  Value bytes = given.is_undef() ? Value(0) : given;
  long max = decimals(max_given, 2);
  // Fetched for every call: the separator belongs to the context the call runs in.
  std::string sep = output_nbsp();
  double value = to_number(bytes);
  double magnitude = std::fabs(value);
  if (magnitude < 1024) {
    // The separator keeps value and decimals apart; without it, 1 with 12 places and 11 with 2
    // places would share a key. The cached text does not use the context's space, so it can serve
    // any context.
    std::string key = Tavrin::to_text(bytes) + "\x1F" + std::to_string(max);
    if (auto it = _format_bytes_cache.find(key); it != _format_bytes_cache.end()) return it->second;
    // Goes through maketext() so that the wording can be translated. The single argument is a
    // list, which quant() takes apart into number and decimals.
    std::string out = maketext("[quant,_1,%s byte,%s bytes]", {Value(List{bytes, Value(max)})});
    _format_bytes_cache[key] = out;
    return out;
  }
  static const char* const units[] = {"KB", "MB", "GB", "TB", "PB", "EB", "ZB", "YB"};
  int unit = 0;
  double divisor = 1024.0;
  // The size picks the unit and the signed value is divided: 1536 gives 1.5 KB, 1048576 moves on
  // to 1 MB, and -2048 gives -2 KB. The index stops at 7, the last unit, so larger values just
  // grow in YB.
  while (unit < 7 && magnitude >= divisor * 1024.0) {
    divisor *= 1024.0;
    ++unit;
  }
  return numf(Value(value / divisor), Value(max)) + sep + units[unit];
}

// --- conditional texts -----------------------------------------------------------------------

std::string Utils::is_defined(const Value& value, const Value& defined, const Value& undefined,
                              const Value& defined_false) {
  if (value.is_undef()) return _fill_embedded(Tavrin::to_text(undefined));
  // Applies to a value that is defined but false, such as 0, and just when the fourth text was
  // given; otherwise 0 gets the "defined" text.
  if (!defined_false.is_undef() && !truthy(value)) return _fill_embedded(Tavrin::to_text(defined_false));
  return _fill_embedded(Tavrin::to_text(defined));
}

std::string Utils::boolean(const Value& value, const Value& true_text, const Value& false_text,
                           const Value& null_text) {
  if (truthy(value)) return _fill_embedded(Tavrin::to_text(true_text));
  // An undefined value without a text of its own falls through to the false text.
  if (value.is_undef() && !null_text.is_undef()) return _fill_embedded(Tavrin::to_text(null_text));
  return _fill_embedded(Tavrin::to_text(false_text));
}

void Utils::convert() {
  // The method is still registered, so a phrase that calls it fails with this message and not as
  // an unknown name.
  die("convert() is not offered: conversion between units is not available.");
}

// --- registration of the bracket methods -----------------------------------------------------

namespace {

// The method registry is shared by all handle types, so a handle of the engine's root class can
// reach methods meant for Utils. The checked cast turns that into an error naming class and
// method.
Utils& as_utils(Maketext& h, std::string_view method) {
  auto* u = dynamic_cast<Utils*>(&h);
  if (!u)
    die("The locale handle of class “" + h.language_class_name() + "” has no method “" + std::string(method) +
        "”.");
  return *u;
}

// A method that a derived class has registered already (its own datetime, say) is kept: that
// registration serves handles of this class too.
template <typename F>
void reg(const char* name, F f) {
  if (Maketext::find_method(name)) return;
  Maketext::register_method(
      name, [name, f](Maketext& h, const List& a) -> Value { return Value(f(as_utils(h, name), a)); });
}

void register_all() {
  // numf, quant and numerate of handles of the engine's root class stay the engine's own.
  auto with_root = [](const char* name, std::function<Value(Utils&, const List&)> f) {
    // The engine's method must be copied before register_method() puts the wrapper under the same
    // name; the copy inside the wrapper is what root class handles go on calling.
    const Method* engine = Maketext::find_method(name);
    Method root = engine ? *engine : Method();
    Maketext::register_method(name, [f = std::move(f), root, name](Maketext& h, const List& a) -> Value {
      if (auto* u = dynamic_cast<Utils*>(&h)) return f(*u, a);
      if (root) return root(h, a);
      // Reached by a foreign handle when the engine had no such method: as_utils() raises, and the
      // value after the comma just satisfies the return type.
      return as_utils(h, name), Value();
    });
  };
  with_root("numf", [](Utils& u, const List& a) { return Value(u.numf(arg(a, 0), arg(a, 1))); });
  with_root("quant", [](Utils& u, const List& a) { return Value(u.quant(arg(a, 0), from(a, 1))); });
  with_root("numerate", [](Utils& u, const List& a) { return Value(u.numerate(arg(a, 0), from(a, 1))); });
  reg("join", [](Utils&, const List& a) { return Utils::join(a); });
  reg("list_and", [](Utils& u, const List& a) { return u.list_and(a); });
  reg("list_or", [](Utils& u, const List& a) { return u.list_or(a); });
  reg("list_and_quoted", [](Utils& u, const List& a) { return u.list_and_quoted(a); });
  reg("list_or_quoted", [](Utils& u, const List& a) { return u.list_or_quoted(a); });
  reg("format_bytes", [](Utils& u, const List& a) { return u.format_bytes(arg(a, 0), arg(a, 1)); });
  reg("datetime", [](Utils& u, const List& a) { return u.datetime(arg(a, 0), arg(a, 1)); });
  reg("current_year", [](Utils& u, const List&) { return u.current_year(); });
  reg("is_future", [](Utils& u, const List& a) { return u.is_future(arg(a, 0), arg(a, 1), arg(a, 2)); });
  reg("is_defined",
      [](Utils& u, const List& a) { return u.is_defined(arg(a, 0), arg(a, 1), arg(a, 2), arg(a, 3)); });
  reg("boolean",
      [](Utils& u, const List& a) { return u.boolean(arg(a, 0), arg(a, 1), arg(a, 2), arg(a, 3)); });
  reg("comment", [](Utils&, const List&) { return Utils::comment(); });
  // convert() returns no value, so the lambda states a string return type; reg() needs one to
  // build a Value from.
  reg("convert", [](Utils&, const List&) -> std::string { Utils::convert(); });
  reg("makethis", [](Utils& u, const List& a) { return u.makethis(Tavrin::to_text(arg(a, 0)), from(a, 1)); });
  // An undefined first argument selects the handle's own tag, and a missing name is spliced in as
  // empty text.
  reg("get_language_tag_name", [](Utils& u, const List& a) {
    return u
        .get_language_tag_name(
            arg(a, 0).is_undef() ? std::nullopt : std::optional<std::string>(Tavrin::to_text(arg(a, 0))),
            truthy(arg(a, 1)))
        .value_or("");
  });
  // Output contexts and markup.
  reg("asis", [](Utils& u, const List& a) { return u.asis(arg(a, 0)); });
  reg("output",
      [](Utils& u, const List& a) { return u.output(Tavrin::to_text(arg(a, 0)), arg(a, 1), from(a, 2)); });
  reg("output_asis", [](Utils&, const List& a) { return Utils::output_asis(arg(a, 0)); });
  reg("output_asis_for_tests", [](Utils& u, const List& a) { return u.output_asis_for_tests(arg(a, 0)); });
  reg("output_chr", [](Utils& u, const List& a) { return u.output_chr(arg(a, 0)); });
  reg("output_amp", [](Utils& u, const List&) { return u.output_amp(); });
  reg("output_lt", [](Utils& u, const List&) { return u.output_lt(); });
  reg("output_gt", [](Utils& u, const List&) { return u.output_gt(); });
  reg("output_apos", [](Utils& u, const List&) { return u.output_apos(); });
  reg("output_quot", [](Utils& u, const List&) { return u.output_quot(); });
  reg("output_shy", [](Utils& u, const List&) { return u.output_shy(); });
  reg("output_nbsp", [](Utils& u, const List&) { return u.output_nbsp(); });
  reg("output_class", [](Utils& u, const List& a) { return u.output_class(arg(a, 0), from(a, 1)); });
  reg("output_inline", [](Utils& u, const List& a) { return u.output_inline(arg(a, 0), from(a, 1)); });
  reg("output_attr", [](Utils& u, const List& a) { return u.output_attr(arg(a, 0), from(a, 1)); });
  reg("output_block", [](Utils& u, const List& a) { return u.output_block(arg(a, 0), from(a, 1)); });
  reg("output_img", [](Utils& u, const List& a) { return u.output_img(arg(a, 0), arg(a, 1), from(a, 2)); });
  reg("output_abbr", [](Utils& u, const List& a) { return u.output_abbr(arg(a, 0), arg(a, 1), from(a, 2)); });
  reg("output_acronym",
      [](Utils& u, const List& a) { return u.output_acronym(arg(a, 0), arg(a, 1), from(a, 2)); });
  reg("output_sup", [](Utils& u, const List& a) { return u.output_sup(arg(a, 0), from(a, 1)); });
  reg("output_sub", [](Utils& u, const List& a) { return u.output_sub(arg(a, 0), from(a, 1)); });
  reg("output_underline", [](Utils& u, const List& a) { return u.output_underline(arg(a, 0), from(a, 1)); });
  reg("output_strong", [](Utils& u, const List& a) { return u.output_strong(arg(a, 0), from(a, 1)); });
  reg("output_em", [](Utils& u, const List& a) { return u.output_em(arg(a, 0), from(a, 1)); });
  reg("output_url", [](Utils& u, const List& a) { return u.output_url(arg(a, 0), from(a, 1)); });
  reg("output_encode_puny", [](Utils&, const List& a) { return Utils::output_encode_puny(arg(a, 0)); });
  reg("output_decode_puny", [](Utils&, const List& a) { return Utils::output_decode_puny(arg(a, 0)); });
}

// The engine registers its own numf, quant and numerate while the program starts; ours wrap
// them, so they are put in place when the first handle of this class is made.
struct Registration {
  Registration() { register_all(); }
};

}  // namespace

Utils::Utils() {
  // The language runs this initialiser once, even when two threads construct handles together.
  // Nothing called from register_all() may construct a Utils, since entering the initialisation
  // again from within is undefined.
  static Registration once;
}

}  // namespace Tavrin::Ext::Locale
