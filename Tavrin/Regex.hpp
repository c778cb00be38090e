// Tavrin::Regex: Perl-compatible patterns (PCRE2) with match limits.
//
// Every pattern in the library goes through this class, never std::regex. A compiled pattern is
// immutable and cheap to share. Matching is bounded: a pattern that backtracks past the match,
// depth or heap limit raises Regex::MatchLimit (a Regex::MatchError) instead of running for minutes on
// hostile input. Subjects and patterns are byte strings; UTF-8 mode is opt-in (Utf) and then checks the
// subject.
//
//   static const Tavrin::Regex word("^\\w+$");
//   if (word.test(name)) ...
//   auto m = Tavrin::Regex("(\\d+)-(\\d+)").search(text);
//   if (m) use(m->group(1), m->group(2));
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Tavrin/Exception.hpp"

namespace Tavrin {

class Regex {
 public:
  struct Settings {
    // Backtracking steps allowed for one match attempt (PCRE2 match limit).
    std::uint32_t MATCH_LIMIT = 1'000'000;
    // Nesting depth of backtracking (interpreter only; the JIT is bounded by its stack).
    std::uint32_t DEPTH_LIMIT = 10'000;
    // Heap memory, in KiB, that one match may use for backtracking.
    std::uint32_t HEAP_LIMIT_KIB = 20'000;
  };
  // Read when a match runs, so a Tavrin::Local over a field applies to the following matches.
  static Settings settings;

  // Compile options, combined with |.
  enum Flags : std::uint32_t {
    None = 0,
    Caseless = 1u << 0,       // i
    Multiline = 1u << 1,      // m: ^ and $ at line ends
    DotAll = 1u << 2,         // s: . matches a line end
    Extended = 1u << 3,       // x: white space and # comments in the pattern
    Utf = 1u << 4,            // pattern and subjects are UTF-8 (subjects are checked)
    Anchored = 1u << 5,       // match only at the start offset
    DollarEndOnly = 1u << 6,  // $ matches only at the very end, not before a final line end
  };

  // One successful match: offsets into the subject it was run on (which must outlive it).
  class Match {
   public:
    // Number of groups including group 0 (the whole match).
    std::size_t size() const { return spans_.size(); }
    // Whether group n took part in the match.
    bool matched(std::size_t n) const { return n < spans_.size() && spans_[n].first != npos; }
    // Text of group n; empty when it did not take part.
    std::string_view group(std::size_t n = 0) const;
    // Text of a named group; empty when absent or not matched.
    std::string_view named(std::string_view name) const;
    std::size_t start(std::size_t n = 0) const { return matched(n) ? spans_[n].first : npos; }
    std::size_t end(std::size_t n = 0) const { return matched(n) ? spans_[n].second : npos; }

    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

   private:
    friend class Regex;
    std::string_view subject_;
    std::vector<std::pair<std::size_t, std::size_t>> spans_;
    const Regex* re_ = nullptr;
  };

  // Compiles the pattern; a bad pattern raises Regex::InvalidPattern (pattern, offset, error).
  explicit Regex(std::string_view pattern, std::uint32_t flags = None);
  ~Regex();
  Regex(const Regex&);
  Regex& operator=(const Regex&);
  Regex(Regex&&) noexcept;
  Regex& operator=(Regex&&) noexcept;

  const std::string& pattern() const { return pattern_; }
  // Number of capture groups (without group 0).
  std::size_t group_count() const;

  // The first match at or after offset, or nothing.
  std::optional<Match> search(std::string_view subject, std::size_t offset = 0) const;
  // Whether the pattern matches anywhere in the subject.
  bool test(std::string_view subject) const { return search(subject).has_value(); }
  // Whether the pattern matches the whole subject.
  bool full_match(std::string_view subject) const;
  // Every non-overlapping match, left to right (an empty match advances by one character).
  std::vector<Match> find_all(std::string_view subject) const;

  // The subject with the first (or every) match replaced by what `with` returns for it.
  std::string replace(std::string_view subject, const std::function<std::string(const Match&)>& with,
                      bool global = true) const;
  // The same with a template: $0..$99 and ${name} stand for groups, $$ for a dollar sign;
  // the template is data, never interpreted further.
  std::string replace(std::string_view subject, std::string_view templ, bool global = true) const;
  // Perl's split: the pieces between matches; trailing empty pieces are dropped; a limit above
  // zero caps the number of pieces (the last holds the rest). Capture groups are not returned.
  std::vector<std::string> split(std::string_view subject, std::size_t limit = 0) const;

  // The text with every character that is not a word character preceded by a backslash
  // (Perl's quotemeta), so it matches itself literally inside a pattern.
  static std::string quote(std::string_view text);

 private:
  struct Code;
  std::shared_ptr<const Code> code_;
  std::string pattern_;
  std::uint32_t flags_ = None;
  bool match_at(std::string_view subject, std::size_t offset, std::uint32_t options, Match& out) const;
};

}  // namespace Tavrin

namespace Tavrin::Exceptions::Regex {
// A pattern that does not compile: fields pattern, offset, error.
TAVRIN_EXCEPTION_TYPE_DECLARE(InvalidPattern, ::Tavrin::Exception, "Regex::InvalidPattern")
// A match that could not run to its end (a subject that is not valid UTF-8 in Utf mode):
// fields pattern, error.
TAVRIN_EXCEPTION_TYPE_DECLARE(MatchError, ::Tavrin::Exception, "Regex::MatchError")
// A match stopped at the match, depth or heap limit: fields pattern, error.
TAVRIN_EXCEPTION_TYPE_DECLARE(MatchLimit, MatchError, "Regex::MatchLimit")
}  // namespace Tavrin::Exceptions::Regex
