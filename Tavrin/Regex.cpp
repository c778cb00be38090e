// Wraps PCRE2 compiling and matching; the code unit width has to be defined before pcre2.h is
// included. The constructor compiles a pattern into a shared Code, and every search goes through
// match_at, which applies the limits from settings, turns PCRE2 errors into exceptions and fills a
// Match with offsets. find_all and split call match_at repeatedly from a moving position, and
// replace builds its result from the matches that find_all or search returns. A Match holds no
// text of its own, only a view of the subject.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "Tavrin/Regex.hpp"

#include <pcre2.h>

#include "Tavrin/ErrnoGuard.hpp"

TAVRIN_EXCEPTION_TYPE_DEFINE(::Tavrin::Exceptions::Regex::InvalidPattern)
TAVRIN_EXCEPTION_TYPE_DEFINE(::Tavrin::Exceptions::Regex::MatchError)
TAVRIN_EXCEPTION_TYPE_DEFINE(::Tavrin::Exceptions::Regex::MatchLimit)

namespace Tavrin {

Regex::Settings Regex::settings;

namespace {

// Runs while the program loads. MatchLimit is registered along with its parent MatchError and
// shares its message builder.
struct Registrations {
  Registrations() {
    auto text = [](const Exception& e) {
      return std::pair<std::string, List>("The pattern “[_1]” is not valid at offset [_2]: [_3]",
                                          {e.get("pattern"), e.get("offset"), e.get("error")});
    };
    auto match = [](const Exception& e) {
      return std::pair<std::string, List>("The pattern “[_1]” could not be matched: [_2]",
                                          {e.get("pattern"), e.get("error")});
    };
    namespace X = Exceptions::Regex;
    Exception::register_type<X::InvalidPattern>(text);
    Exception::register_type<X::MatchError>(match);
    Exception::register_type<X::MatchLimit>(match);
  }
} registrations;

std::string pcre2_message(int code) {
  PCRE2_UCHAR buf[256];
  int n = pcre2_get_error_message(code, buf, sizeof buf);
  // PCRE2 answers with a negative number when it does not know the code or the buffer is too
  // small; the bare number is reported then.
  if (n < 0) return "error " + std::to_string(code);
  return std::string(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
}

// Regex::Flags has its own bit values, so each flag is mapped by hand; a flag added to the enum
// has no effect until it gets a line here.
std::uint32_t compile_options(std::uint32_t flags) {
  std::uint32_t o = 0;
  if (flags & Regex::Caseless) o |= PCRE2_CASELESS;
  if (flags & Regex::Multiline) o |= PCRE2_MULTILINE;
  if (flags & Regex::DotAll) o |= PCRE2_DOTALL;
  if (flags & Regex::Extended) o |= PCRE2_EXTENDED;
  if (flags & Regex::Utf) o |= PCRE2_UTF;
  if (flags & Regex::Anchored) o |= PCRE2_ANCHORED;
  if (flags & Regex::DollarEndOnly) o |= PCRE2_DOLLAR_ENDONLY;
  return o;
}

// Whether the character at pos starts a new character (not a UTF-8 continuation byte).
std::size_t next_char(std::string_view s, std::size_t pos, bool utf) {
  // Steps at least one byte, then in UTF mode over continuation bytes: from a three-byte character
  // at 5 it goes to 8. From the end of the subject it gives size + 1, which ends the loop in
  // find_all.
  ++pos;
  if (utf) {
    while (pos < s.size() && (static_cast<unsigned char>(s[pos]) & 0xC0) == 0x80) ++pos;
  }
  return pos;
}

}  // namespace

// Owns the compiled pattern. Copies of a Regex share one Code, and the last of them to go frees
// it.
struct Regex::Code {
  pcre2_code* code = nullptr;
  bool jit = false;
  ~Code() { pcre2_code_free(code); }
};

Regex::Regex(std::string_view pattern, std::uint32_t flags) : pattern_(pattern), flags_(flags) {
  int err = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                   compile_options(flags), &err, &offset, nullptr);
  if (!code) {
    create_exception<Exceptions::Regex::InvalidPattern>(Map{{"pattern", Value(pattern)},
                                                            {"offset", Value(static_cast<long long>(offset))},
                                                            {"error", Value(pcre2_message(err))}})
        ->raise();
  }
  auto c = std::make_shared<Code>();
  c->code = code;
  // A failed JIT compile is no error: pcre2_match then runs the interpreter on the same code.
  c->jit = pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) == 0;
  code_ = std::move(c);
}

Regex::~Regex() = default;
Regex::Regex(const Regex&) = default;
Regex& Regex::operator=(const Regex&) = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

std::size_t Regex::group_count() const {
  std::uint32_t n = 0;
  pcre2_pattern_info(code_->code, PCRE2_INFO_CAPTURECOUNT, &n);
  return n;
}

// Returns false for no match and raises on any other failure; out is written only on success.
bool Regex::match_at(std::string_view subject, std::size_t offset, std::uint32_t options, Match& out) const {
  ErrnoGuard keep;
  struct Data {
    pcre2_match_data* md;
    pcre2_match_context* mc;
    // Frees both blocks on every way out, the exceptions below included. Both PCRE2 functions
    // accept null, so it also holds when only one of the two was created.
    ~Data() {
      pcre2_match_data_free(md);
      pcre2_match_context_free(mc);
    }
  } d{pcre2_match_data_create_from_pattern(code_->code, nullptr), pcre2_match_context_create(nullptr)};
  if (!d.md || !d.mc) throw std::bad_alloc();
  // Set anew for each match, so a changed setting also applies to patterns compiled earlier.
  pcre2_set_match_limit(d.mc, settings.MATCH_LIMIT);
  pcre2_set_depth_limit(d.mc, settings.DEPTH_LIMIT);
  pcre2_set_heap_limit(d.mc, settings.HEAP_LIMIT_KIB);
  // An empty view may have a null data pointer, which PCRE2 refuses even with length 0.
  static const char empty = 0;
  PCRE2_SPTR subj = reinterpret_cast<PCRE2_SPTR>(subject.data() ? subject.data() : &empty);
  int rc = pcre2_match(code_->code, subj, subject.size(), offset, options, d.md, d.mc);
  if (rc == PCRE2_ERROR_NOMATCH) return false;
  if (rc < 0) {
    // Running out of any matching resource, JIT stack and memory included, counts as a limit;
    // other errors, such as invalid UTF-8 in the subject, become a plain MatchError.
    bool limit = rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT ||
                 rc == PCRE2_ERROR_HEAPLIMIT || rc == PCRE2_ERROR_JIT_STACKLIMIT ||
                 rc == PCRE2_ERROR_NOMEMORY;
    Map fields{{"pattern", Value(pattern_)}, {"error", Value(pcre2_message(rc))}};
    if (limit) throw_exception<Exceptions::Regex::MatchLimit>(std::move(fields));
    throw_exception<Exceptions::Regex::MatchError>(std::move(fields));
  }
  std::uint32_t pairs = pcre2_get_ovector_count(d.md);
  PCRE2_SIZE* ov = pcre2_get_ovector_pointer(d.md);
  std::size_t groups = group_count() + 1;
  out.subject_ = subject;
  // named() looks names up through this pointer, so the Regex must still exist at this address
  // when it is called; group() needs only the subject and the spans.
  out.re_ = this;
  // Groups that took no part keep npos: (a)|(b) on "b" leaves group 1 unset and gives group 2 the
  // span 0 to 1.
  out.spans_.assign(groups, {Match::npos, Match::npos});
  for (std::size_t i = 0; i < groups && i < pairs; ++i) {
    if (ov[2 * i] == PCRE2_UNSET) continue;
    out.spans_[i] = {ov[2 * i], ov[2 * i + 1]};
  }
  return true;
}

std::string_view Regex::Match::group(std::size_t n) const {
  if (!matched(n)) return {};
  return subject_.substr(spans_[n].first, spans_[n].second - spans_[n].first);
}

std::string_view Regex::Match::named(std::string_view name) const {
  if (!re_) return {};
  // PCRE2 wants the name NUL-terminated, which a view does not promise, hence the copy.
  std::string key(name);
  int n = pcre2_substring_number_from_name(re_->code_->code, reinterpret_cast<PCRE2_SPTR>(key.c_str()));
  // Negative for an unknown name and also for a name that several groups share.
  if (n < 0) return {};
  return group(static_cast<std::size_t>(n));
}

std::optional<Regex::Match> Regex::search(std::string_view subject, std::size_t offset) const {
  // PCRE2 reports an offset past the end as an error, which match_at would raise; here it is
  // simply no match. The subject is passed whole, not cut at offset, so lookbehinds and ^ still
  // see the text before it.
  if (offset > subject.size()) return std::nullopt;
  Match m;
  if (!match_at(subject, offset, 0, m)) return std::nullopt;
  return m;
}

bool Regex::full_match(std::string_view subject) const {
  Match m;
  // Anchoring at both ends makes PCRE2 backtrack until a match reaches the end: a|ab matches "ab"
  // in full, although a plain search stops after "a".
  return match_at(subject, 0, PCRE2_ANCHORED | PCRE2_ENDANCHORED, m);
}

std::vector<Regex::Match> Regex::find_all(std::string_view subject) const {
  std::vector<Match> out;
  std::size_t pos = 0;
  bool utf = flags_ & Utf;
  // The end position itself is tried too, since a pattern can match empty there. On "baa", a*
  // gives 0 to 0, then 1 to 3, then 3 to 3.
  while (pos <= subject.size()) {
    Match m;
    if (!match_at(subject, pos, 0, m)) break;
    std::size_t s = m.start(), e = m.end();
    out.push_back(std::move(m));
    if (e == s) {
      // An empty match: try a non-empty one at the same place first, as Perl does.
      Match again;
      // Anchored and not empty at s, so this finds only a longer match at the same place; without
      // a step forward in either branch the loop would find the same empty match forever.
      if (s < subject.size() && match_at(subject, s, PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED, again)) {
        out.push_back(std::move(again));
        pos = out.back().end();
        continue;
      }
      pos = next_char(subject, s, utf);
    } else {
      pos = e;
    }
  }
  return out;
}

std::string Regex::replace(std::string_view subject, const std::function<std::string(const Match&)>& with,
                           bool global) const {
  std::string out;
  std::size_t last = 0;
  std::vector<Match> matches;
  if (global) {
    // All matches are collected before the first call of with, so an error in matching comes up
    // before any replacement text is made.
    matches = find_all(subject);
  } else if (auto m = search(subject)) {
    matches.push_back(std::move(*m));
  }
  for (const auto& m : matches) {
    out.append(subject.substr(last, m.start() - last));
    out += with(m);
    last = m.end();
  }
  out.append(subject.substr(last));
  return out;
}

std::string Regex::replace(std::string_view subject, std::string_view templ, bool global) const {
  auto expand = [&](const Match& m) {
    std::string r;
    for (std::size_t i = 0; i < templ.size(); ++i) {
      char c = templ[i];
      // A dollar sign at the very end of the template is plain text.
      if (c != '$' || i + 1 >= templ.size()) {
        r.push_back(c);
        continue;
      }
      char n = templ[i + 1];
      if (n == '$') {
        r.push_back('$');
        ++i;
      } else if (n >= '0' && n <= '9') {
        std::size_t g = static_cast<std::size_t>(n - '0');
        ++i;
        // A second digit is taken only if that group exists: with 3 groups, $12 is group 1
        // followed by a "2"; with 12 groups it is group 12.
        if (i + 1 < templ.size() && templ[i + 1] >= '0' && templ[i + 1] <= '9' &&
            g * 10 + static_cast<std::size_t>(templ[i + 1] - '0') < m.size()) {
          g = g * 10 + static_cast<std::size_t>(templ[++i] - '0');
        }
        r.append(m.group(g));
      } else if (n == '{') {
        std::size_t close = templ.find('}', i + 2);
        // Without a closing brace only the dollar sign is copied here, and the rest follows as
        // ordinary text.
        if (close == std::string_view::npos) {
          r.push_back(c);
          continue;
        }
        std::string_view name = templ.substr(i + 2, close - i - 2);
        // A name made of digits is a group number, so ${1}2 puts a literal "2" after group 1.
        bool digits = !name.empty() && name.find_first_not_of("0123456789") == std::string_view::npos;
        r.append(digits ? m.group(std::stoul(std::string(name))) : m.named(name));
        i = close;
      } else {
        r.push_back(c);
      }
    }
    return r;
  };
  return replace(subject, expand, global);
}

std::vector<std::string> Regex::split(std::string_view subject, std::size_t limit) const {
  std::vector<std::string> out;
  if (subject.empty()) return out;
  // A field never ends in an empty match at its own start, so each field holds at least one
  // character when the pattern matches the empty string.
  std::size_t field = 0;
  // Stops one piece short of the limit, as the rest is added after the loop: "a,b,," split at
  // commas with limit 2 gives "a" and "b,,".
  while (field < subject.size() && (!limit || out.size() + 1 < limit)) {
    Match m;
    if (!match_at(subject, field, PCRE2_NOTEMPTY_ATSTART, m)) break;
    out.emplace_back(subject.substr(field, m.start() - field));
    field = m.end();
  }
  out.emplace_back(subject.substr(field));
  // Without a limit the same text first gives "a", "b" and two empty pieces, which are dropped
  // here; with a limit they stay.
  if (!limit) {
    while (!out.empty() && out.back().empty()) out.pop_back();
  }
  return out;
}

std::string Regex::quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    // Bytes from 0x80 up count as word characters, so UTF-8 sequences are not broken up by
    // backslashes.
    bool word =
        (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '_' || u >= 0x80;
    if (!word) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

}  // namespace Tavrin
