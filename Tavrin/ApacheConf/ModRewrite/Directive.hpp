// Tavrin::ApacheConf::ModRewrite: the parts of single rewrite directives that the .htaccess
// editor needs: a RewriteCond (test string, condition pattern) and a RewriteRule (pattern,
// substitution, flags), each read from one directive line.
//
//   auto c = RewriteCond::new_from_string("RewriteCond %{HTTP_HOST} ^example\\.com$ [NC]");
//   c.TestString();                    // "%{HTTP_HOST}"
//   c.pattern_matches("EXAMPLE.com");  // true (NC)
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace Tavrin::ApacheConf::ModRewrite {

// The arguments of a directive line after its name, as the web server splits them: blanks
// separate, double or single quotes group, a backslash before a quote or whitespace makes it
// part of the argument (other backslashes, pairs of them included, stay as written). Raises
// InvalidParameter for an unterminated quote.
std::vector<std::string> split_arguments(std::string_view text);

// The flags of a "[A,B=c]" text, upper-cased names without values.
std::set<std::string> parse_flags(std::string_view text);

class RewriteCond {
 public:
  // Raises InvalidParameter unless the line is a RewriteCond with a test string and a pattern.
  static RewriteCond new_from_string(std::string_view line);
  const std::string& TestString() const { return test_string_; }
  // The pattern as written, with a leading "!" kept.
  const std::string& CondPattern() const { return cond_pattern_; }
  bool has_flag(std::string_view flag) const;
  // Whether the condition accepts `text` as its test string's value (regular-expression
  // conditions only; NC makes it caseless, "!" negates).
  bool pattern_matches(std::string_view text) const;

 private:
  std::string test_string_, cond_pattern_;
  std::set<std::string> flags_;
};

class RewriteRule {
 public:
  // Raises InvalidParameter unless the line is a RewriteRule with a pattern and a substitution.
  static RewriteRule new_from_string(std::string_view line);
  const std::string& Pattern() const { return pattern_; }
  const std::string& Substitution() const { return substitution_; }
  bool has_flag(std::string_view flag) const;

 private:
  std::string pattern_, substitution_;
  std::set<std::string> flags_;
};

namespace Utils {
// One text made safe as the pattern of a condition line: it stays one argument, on one line,
// and never becomes a file test or a comparison. Blanks, tabs and quotes get a backslash, which
// the reader (split_arguments) takes off again; control characters, a backslash before a
// character the reader would unescape, and a blank or backslash at the end become hexadecimal
// escapes that match the same; a leading "-", "<", ">" or "=" gets a backslash. A text with none
// of these reads back unchanged.
std::string escape_for_stringify(std::string_view text);
}  // namespace Utils

}  // namespace Tavrin::ApacheConf::ModRewrite
