// The output contexts (html, ansi, plain) of Tavrin::Ext::Locale::Maketext::Utils and the
// markup methods phrases call through "[output,<function>,...]".
#include <iconv.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <utility>

#include "Tavrin/Encoder/Punycode.hpp"
#include "Tavrin/Encoder/Tiny.hpp"
#include "Tavrin/Ext/Locale/Maketext/Utils.hpp"
#include "Tavrin/Finally.hpp"
#include "Tavrin/Locale/Log.hpp"
#include "Tavrin/UTF8/Encode.hpp"
#include "Tavrin/UTF8/Strict.hpp"

namespace Tavrin::Ext::Locale {

using Utils = Maketext::Utils;

namespace {

constexpr const char* kAnsiBold = "\x1B[1m";
constexpr const char* kAnsiUnderline = "\x1B[4m";
// Clears every attribute at once, so the same sequence closes both bold and underline.
constexpr const char* kAnsiReset = "\x1B[0m";
// output_acronym hands this to _build_attr as an added class, which puts it before the caller's
// own classes.
constexpr const char* kAcronymClass = "initialism";
// The "_type" value for which output_url adds a target and a class to the link.
constexpr const char* kOffsite = "offsite";

// The output functions whose result is markup: in html their texts are escaped.
const std::set<std::string, std::less<>>& markup_functions() {
  // std::less<> lets output look up a string_view without building a string. A function missing
  // here gets its text unescaped from output.
  static const std::set<std::string, std::less<>> names = {"class",  "inline",  "attr", "block", "img",
                                                           "abbr",   "acronym", "sup",  "sub",   "underline",
                                                           "strong", "em",      "url"};
  return names;
}

// The HTML escape of the output functions' texts and attribute values.
std::string esc(std::string_view s) {
  return Encoder::Tiny::safe_html_encode_str(s);
}

bool all_digits(std::string_view s) {
  // Empty text is not a number, so output_chr can pass anything accepted here to std::stoul.
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// The length of the one character at the start of s (a UTF-8 sequence, else one byte).
std::size_t one_char_length(std::string_view s) {
  if (s.empty()) return 0;
  auto c = static_cast<unsigned char>(s[0]);
  // The lead byte gives the expected length; a stray continuation byte counts as one. If the
  // sequence is cut short or invalid the answer is also 1, so the bytes E2 82 alone give 1, not 3.
  std::size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
  if (len > s.size() || !UTF8::Strict::is_valid(s.substr(0, len))) return 1;
  return len;
}

// The character in the handle's encoding (UTF-8 when iconv cannot convert it).
std::string encoded(std::uint32_t cp, const std::string& encoding) {
  std::string u = UTF8::Encode::code_point(cp);
  std::string enc = encoding;
  for (char& c : enc)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  // Text that is already UTF-8 skips iconv; the lower-cased copy serves this comparison, while
  // iconv_open gets the name as given.
  if (enc == "utf-8" || enc == "utf8") return u;
  iconv_t cd = iconv_open(encoding.c_str(), "UTF-8");
  // NOLINTNEXTLINE(performance-no-int-to-ptr): iconv_open's failure value
  if (cd == reinterpret_cast<iconv_t>(-1)) return u;
  // Room for one converted character; should it not fit, iconv returns -1 and the UTF-8 form is
  // used.
  char out[16];
  // iconv moves this pointer and leaves the bytes of u alone, so u can still be returned after a
  // failure.
  char* in = u.data();
  std::size_t in_left = u.size(), out_left = sizeof out;
  char* o = out;
  std::size_t r = iconv(cd, &in, &in_left, &o, &out_left);
  iconv_close(cd);
  if (r == static_cast<std::size_t>(-1)) return u;
  // iconv has moved o past the last byte written, so o - out is the converted length.
  return std::string(out, static_cast<std::size_t>(o - out));
}

}  // namespace

// --- contexts --------------------------------------------------------------------------------

void Utils::set_context(const std::optional<std::string>& name) {
  // The context lives in t_stdin_: true is ansi, false is html, undef is plain. With no name, a
  // terminal on standard input selects ansi and anything else html.
  if (!name) {
    t_stdin_ = ::isatty(0) ? Value(1) : Value(0);
  } else if (*name == "ansi") {
    t_stdin_ = Value(1);
  } else if (*name == "html") {
    t_stdin_ = Value(0);
  } else if (*name == "plain") {
    t_stdin_ = Value();
  } else {
    Tavrin::Locale::Log::warn("The output context “" + *name + "” is not known.");
    // The unknown name itself is stored, and get_context then judges it by truthiness.
    t_stdin_ = Value(*name);
  }
}

std::string Utils::get_context() const {
  // The first question settles the context from standard input, and the answer is kept until
  // set_context replaces it.
  if (!t_stdin_) t_stdin_ = ::isatty(0) ? Value(1) : Value(0);
  if (t_stdin_->is_undef()) return "plain";
  return truthy(*t_stdin_) ? "ansi" : "html";
}

// Returns the former context for a later switch back. The new context is read back to see whether
// the name was known; on nullopt the changed state stays in place.
std::optional<std::string> Utils::switch_context(const std::string& name) {
  std::string previous = get_context();
  set_context(name);
  if (get_context() != name) return std::nullopt;
  return previous;
}

std::string Utils::maketext_in_context(const std::string& name, std::string_view phrase, const List& args) {
  // Must be read before set_context overwrites it. If no context was settled yet, this settles
  // one, and that one is restored afterwards.
  std::string previous = get_context();
  set_context(name);
  // Restores on a normal return and also when maketext throws, so the temporary context does not
  // leak into later phrases.
  Finally restore([this, previous] { set_context(previous); });
  return maketext(phrase, args);
}

std::string Utils::maketext_html_context(std::string_view p, const List& a) {
  return maketext_in_context("html", p, a);
}
std::string Utils::maketext_ansi_context(std::string_view p, const List& a) {
  return maketext_in_context("ansi", p, a);
}
std::string Utils::maketext_plain_context(std::string_view p, const List& a) {
  return maketext_in_context("plain", p, a);
}

// --- dispatch --------------------------------------------------------------------------------

namespace {

// Replaces every name(inner) in text by f(inner); "\)" inside stands for ")".
template <typename F>
std::string expand_call(const std::string& text, std::string_view name, F f) {
  // With name "sub", the text "H sub(2) O" is copied up to "sub(", f receives "2", and copying
  // goes on after the closing parenthesis.
  std::string open = std::string(name) + "(";
  if (text.find(open) == std::string::npos) return text;
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t at = text.find(open, i);
    if (at == std::string::npos) break;
    std::string inner;
    std::size_t j = at + open.size();
    bool closed = false;
    for (; j < text.size(); ++j) {
      // An escaped parenthesis becomes part of the inner text instead of ending it: "sub(a\)b)"
      // passes "a)b" to f. Both characters are skipped.
      if (text[j] == '\\' && j + 1 < text.size() && text[j + 1] == ')') {
        inner += ')';
        ++j;
      } else if (text[j] == ')') {
        closed = true;
        break;
      } else {
        inner += text[j];
      }
    }
    // A call without its closing parenthesis stays in the text unchanged, together with all that
    // follows it.
    if (!closed) break;
    out.append(text, i, at - i);
    out += f(inner);
    // Continues in the source text behind the call, so what f returned is not scanned again in
    // this pass.
    i = j + 1;
  }
  out.append(text, i, std::string::npos);
  return out;
}

}  // namespace

// Entry point of a phrase's output call: prepares the text, finds the method "output_" plus the
// function name, and calls it with the text first and the arguments after it. Escaping happens
// here for markup functions, and pre_escaped_ tells the method not to repeat it.
std::string Utils::output(std::string_view function, const Value& text_value, const List& given) {
  const bool markup = html() && markup_functions().count(function);
  List args = given;
  auto prepare = [&](const Value& v) -> Value {
    // Undef, lists and maps go to the method as they are, since turning them into text would lose
    // their kind.
    if (v.is_undef() || !v.is_scalar()) return v;
    std::string t = Tavrin::to_text(v);
    // Escaping has to come before the expansions below; done afterwards, it would also escape the
    // tags that output_sub and output_sup produce.
    if (markup) t = esc(t);
    // Every embedded call contains a parenthesis, so text without one needs no further scan.
    if (t.empty() || t.find('(') == std::string::npos) return Value(t);
    t = expand_call(t, "sub", [&](const std::string& in) {
      // markup_text clears the flag as it reads it, so it is set again for each embedded call.
      // Otherwise a second sub() in the same text would be escaped twice.
      pre_escaped_ = markup;
      return output_sub(Value(in));
    });
    t = expand_call(t, "sup", [&](const std::string& in) {
      pre_escaped_ = markup;
      return output_sup(Value(in));
    });
    t = expand_call(t, "chr", [&](const std::string& in) { return output_chr(Value(in)); });
    t = expand_call(t, "numf", [&](const std::string& in) { return numf(Value(in)); });
    for (std::size_t at = 0; (at = t.find("amp()", at)) != std::string::npos;) {
      std::string amp = output_amp();
      t.replace(at, 5, amp);
      // Steps over the inserted text, so a replacement is not searched again.
      at += amp.size();
    }
    return Value(t);
  };
  Value text = prepare(text_value);
  // The first argument of a url may be its link text. output_url trusts pre_escaped_ for that text
  // too, so it has to be escaped and expanded here like the url.
  if (function == "url" && !args.empty()) args[0] = prepare(args[0]);
  std::string name = "output_" + std::string(function);
  auto cached = _output_function_cache.find(name);
  const Method* method = nullptr;
  if (cached == _output_function_cache.end()) {
    method = find_method(name);
    // Only names that were found are remembered, so an unknown function is looked up again each
    // time. The cache holds the name, not the Method pointer, and find_method runs on hits as
    // well.
    if (method) _output_function_cache.emplace(name, name);
  } else {
    method = find_method(cached->second);
  }
  if (!method) {
    // An unknown function is no exception: the caller gets the prepared text back and can tell the
    // case by errno.
    errno = ENOSYS;
    return Tavrin::to_text(text);
  }
  List call{text};
  call.insert(call.end(), args.begin(), args.end());
  // Set after prepare, because the embedded calls above have used and cleared the flag.
  pre_escaped_ = markup;
  // A method that does not read the flag, or that throws, would leave it set, and the next direct
  // call would skip its escaping.
  Finally clear([this] { pre_escaped_ = false; });
  return Tavrin::to_text((*method)(*this, call));
}

std::string Utils::output_asis_for_tests(const Value& text) {
  return _fill_embedded(Tavrin::to_text(text));
}

// --- characters ------------------------------------------------------------------------------

std::string Utils::output_chr(const Value& code_value) {
  std::string code = Tavrin::to_text(code_value);
  if (!all_digits(code)) {
    // Text that is not a number must be exactly one character, which stands for itself: "A" gives
    // "A", while "AB" and empty text give nothing.
    if (code.empty() || one_char_length(code) != code.size()) return {};
    if (!html()) return code;
    if (code == "\"") return "&quot;";
    if (code == "&") return "&amp;";
    if (code == "'") return "&#39;";
    if (code == "<") return "&lt;";
    if (code == ">") return "&gt;";
    return code;
  }
  // Eight digits reach at most 99999999, which fits 32 bits, so neither std::stoul nor the cast
  // can overflow.
  if (code.size() > 8) return {};
  auto n = static_cast<std::uint32_t>(std::stoul(code));
  // Values above the last Unicode code point and the surrogate range are not characters, so they
  // give empty text.
  if (n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) return {};
  // ASCII is written as a single byte without a conversion; 65 gives "A" and 233 goes through
  // encoded.
  std::string ch = n > 127 ? encoded(n, encoding()) : std::string(1, static_cast<char>(n));
  if (!html()) return ch;
  // In html some codes yield an entity in place of the character just made: 34, 147 and 148 all
  // give &quot;, while 65 falls through to ch.
  switch (n) {
    case 34:
    case 147:
    case 148:
      return "&quot;";
    case 38:
      return "&amp;";
    case 39:
    case 145:
    case 146:
      return "&#39;";
    case 60:
      return "&lt;";
    case 62:
      return "&gt;";
    case 173:
      return "&shy;";
    default:
      return ch;
  }
}

std::string Utils::output_nbsp() {
  // Outside html this is the character U+00A0 itself in the handle's encoding, the bytes C2 A0 in
  // UTF-8.
  return html() ? "&nbsp;" : encoded(0xA0, encoding());
}

// --- markup ----------------------------------------------------------------------------------

std::string Utils::markup_text(const Value& text) {
  // Reads and clears the flag in one step, so it covers one text. A method must therefore call
  // markup_text once for its main text, in every context, or the flag would reach the next call.
  const bool pre = std::exchange(pre_escaped_, false);
  const bool h = html();
  std::string t = Tavrin::to_text(text);
  if (h && !pre) t = esc(t);
  return _fill_embedded(std::move(t), h);
}

// Builds the attribute string, with a space before each attribute so that it can follow a tag name
// directly. Names in strip are dropped, and values in add are put before the caller's value or
// added on their own.
std::string Utils::_build_attr(const List& attributes, const std::set<std::string>& strip,
                               const std::map<std::string, std::string>& add) const {
  List list = attributes;
  Map more;
  // A map at the end holds further attributes, written after the pairs; it is removed first so
  // that it does not count in the pairing below.
  if (!list.empty() && list.back().is_map()) {
    more = list.back().as_map();
    list.pop_back();
  }
  // With an odd count the first item has no partner and is skipped: for "x", "id", "a" the loop
  // starts at 1 and writes id="a".
  std::size_t start = list.size() % 2;
  std::set<std::string> seen;
  std::string out;
  auto one = [&](const std::string& name, const std::string& value) {
    if (strip.count(name)) return;
    seen.insert(name);
    std::string v = value;
    // An added class "initialism" and a caller's class "big" become class="initialism big".
    if (auto it = add.find(name); it != add.end()) v = it->second + " " + v;
    out += " " + esc(name) + "=\"" + esc(v) + "\"";
  };
  for (std::size_t i = start; i + 1 < list.size(); i += 2)
    one(Tavrin::to_text(list[i]), Tavrin::to_text(list[i + 1]));
  for (const auto& [k, v] : more) one(k, Tavrin::to_text(v));
  // Additions the caller gave no value for are still written, unless strip names them.
  for (const auto& [k, v] : add)
    if (!seen.count(k) && !strip.count(k)) out += " " + esc(k) + "=\"" + esc(v) + "\"";
  return out;
}

std::string Utils::wrap(std::string_view tag, const Value& text, const List& attributes) {
  // Done before the context check, because the text needs its embedded parts filled outside html
  // too.
  std::string t = markup_text(text);
  if (!html()) return t;
  // The tag is written as it is, unescaped, so callers must pass a fixed name, as the methods
  // below do.
  return "<" + std::string(tag) + _build_attr(attributes) + ">" + t + "</" + std::string(tag) + ">";
}

std::string Utils::output_class(const Value& text, const List& classes) {
  std::string t = markup_text(text);
  std::string ctx = get_context();
  // Every class looks the same on a terminal: bold, whatever names were given.
  if (ctx == "ansi") return kAnsiBold + t + kAnsiReset;
  if (ctx != "html") return t;
  std::string names;
  for (const auto& c : classes) names.append(names.empty() ? "" : " ").append(Tavrin::to_text(c));
  return "<span class=\"" + esc(names) + "\">" + t + "</span>";
}

std::string Utils::output_inline(const Value& text, const List& attributes) {
  return wrap("span", text, attributes);
}
std::string Utils::output_block(const Value& text, const List& attributes) {
  return wrap("div", text, attributes);
}
std::string Utils::output_sup(const Value& text, const List& attributes) {
  return wrap("sup", text, attributes);
}
std::string Utils::output_sub(const Value& text, const List& attributes) {
  return wrap("sub", text, attributes);
}

std::string Utils::output_strong(const Value& text, const List& attributes) {
  // Terminal output makes no difference between strong and em; both are bold.
  if (context_is_ansi()) return kAnsiBold + markup_text(text) + kAnsiReset;
  return wrap("strong", text, attributes);
}

std::string Utils::output_em(const Value& text, const List& attributes) {
  if (context_is_ansi()) return kAnsiBold + markup_text(text) + kAnsiReset;
  return wrap("em", text, attributes);
}

std::string Utils::output_underline(const Value& text, const List& attributes) {
  std::string t = markup_text(text);
  std::string ctx = get_context();
  if (ctx == "ansi") return kAnsiUnderline + t + kAnsiReset;
  if (ctx != "html") return t;
  return "<span style=\"text-decoration: underline\"" + _build_attr(attributes) + ">" + t + "</span>";
}

std::string Utils::output_img(const Value& src_value, const Value& alt_value, const List& attributes) {
  std::string src = markup_text(src_value);
  // output prepares the source text but not this argument, so the alt text is escaped below, where
  // it enters the attribute.
  std::string alt = _fill_embedded(Tavrin::to_text(alt_value));
  // Without html an image is represented by its alt text, or by its source when there is none.
  if (!html()) return alt.empty() ? src : alt;
  // src and alt are already written, so strip keeps a caller's pair from repeating them.
  return "<img src=\"" + src + "\" alt=\"" + esc(alt) + "\"" + _build_attr(attributes, {"src", "alt"}) + "/>";
}

std::string Utils::output_abbr(const Value& abbr, const Value& full_value, const List& attributes) {
  std::string a = markup_text(abbr);
  std::string full = _fill_embedded(Tavrin::to_text(full_value));
  // Gives "abbreviation (full form)", since there is no title attribute to hold the full form.
  if (!html()) return a + " (" + full + ")";
  return "<abbr title=\"" + esc(full) + "\"" + _build_attr(attributes, {"title"}) + ">" + a + "</abbr>";
}

std::string Utils::output_acronym(const Value& abbr, const Value& full_value, const List& attributes) {
  std::string a = markup_text(abbr);
  std::string full = _fill_embedded(Tavrin::to_text(full_value));
  if (!html()) return a + " (" + full + ")";
  // Also an abbr element; the added class sets it apart from output_abbr and precedes any class of
  // the caller.
  return "<abbr title=\"" + esc(full) + "\"" +
         _build_attr(attributes, {"title"}, {{"class", kAcronymClass}}) + ">" + a + "</abbr>";
}

std::string Utils::output_url(const Value& url_value, const List& given) {
  // One reading covers both the url and the link text, since output prepares the two together.
  const bool pre = std::exchange(pre_escaped_, false);
  const bool h = html();
  std::string url = url_value.is_undef() ? std::string() : Tavrin::to_text(url_value);
  if (h && !pre) url = esc(url);
  List rest = given;
  Map more;
  if (!rest.empty() && rest.back().is_map()) {
    more = rest.back().as_map();
    rest.pop_back();
  }
  std::optional<std::string> link_text;
  std::size_t start = 0;
  // An odd count means that link text comes before the pairs: "Docs", "plain", "see" gives the
  // text "Docs" and one pair.
  if (rest.size() % 2 == 1) {
    link_text = Tavrin::to_text(rest[0]);
    if (h && !pre) link_text = esc(*link_text);
    start = 1;
  }
  std::optional<std::string> html_opt, plain_opt, type;
  List attributes;
  for (std::size_t i = start; i + 1 < rest.size(); i += 2) {
    std::string k = Tavrin::to_text(rest[i]);
    if (k == "html") {
      html_opt = Tavrin::to_text(rest[i + 1]);
    } else if (k == "plain") {
      plain_opt = Tavrin::to_text(rest[i + 1]);
    } else if (k == "_type") {
      type = Tavrin::to_text(rest[i + 1]);
    } else {
      attributes.push_back(rest[i]);
      attributes.push_back(rest[i + 1]);
    }
  }
  // Put back at the end, where _build_attr looks for a map of attributes.
  if (!more.empty()) attributes.emplace_back(more);
  if (!h) {
    // Link text takes precedence over the plain option here: the result is "text (url)".
    if (link_text) return *link_text + " (" + url + ")";
    if (plain_opt) {
      std::string p = plain_opt->empty() ? url : *plain_opt;
      std::string filled = _fill_embedded(p);
      // If filling in embedded parts already brought the url into the text, it is not appended a
      // second time.
      if (filled != p && filled.find(url) != std::string::npos) return filled;
      return filled + " " + url;
    }
    return url;
  }
  // The html option wins over link text, and the url is the last resort. The option is escaped
  // here because output leaves it raw, while the other two are escaped by this point.
  std::string content = html_opt ? _fill_embedded(esc(*html_opt), true) : link_text ? *link_text : url;
  std::string extra = type && *type == kOffsite ? " target=\"_blank\" class=\"offsite\"" : "";
  return "<a href=\"" + url + "\"" + extra + _build_attr(attributes, {"html", "plain", "_type"}) + ">" +
         content + "</a>";
}

std::string Utils::output_encode_puny(const Value& text) {
  return Encoder::Punycode::punycode_encode_str(Tavrin::to_text(text));
}
std::string Utils::output_decode_puny(const Value& text) {
  return Encoder::Punycode::punycode_decode_str(Tavrin::to_text(text));
}

}  // namespace Tavrin::Ext::Locale
