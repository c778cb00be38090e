#include "Tavrin/ApacheConf/ModRewrite/Directive.hpp"

#include <cctype>

#include "Tavrin/Exception.hpp"
#include "Tavrin/Hex.hpp"
#include "Tavrin/Regex.hpp"
#include "Tavrin/StringFunc.hpp"

namespace Tavrin::ApacheConf::ModRewrite {

namespace {

[[noreturn]] void bad_line(std::string_view line) {
  throw_exception<Exceptions::InvalidParameter>("The directive “[_1]” cannot be parsed.",
                                                {std::string(line)});
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// The arguments of a line that names `directive`.
std::vector<std::string> directive_args(std::string_view line, std::string_view directive) {
  static const Regex head("^\\s*(\\S+)\\s*(.*)$", Regex::DotAll);
  auto m = head.search(line);
  if (!m || upper(m->group(1)) != upper(directive)) bad_line(line);
  std::string rest(m->group(2));
  while (!rest.empty() && (rest.back() == '\n' || rest.back() == '\r')) rest.pop_back();
  auto args = split_arguments(rest);
  if (args.size() < 2 || args.size() > 3) bad_line(line);
  return args;
}

}  // namespace

std::vector<std::string> split_arguments(std::string_view text) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i >= text.size()) break;
    std::string arg;
    char quote = 0;
    if (text[i] == '"' || text[i] == '\'') quote = text[i++];
    bool closed = quote == 0;
    while (i < text.size()) {
      char c = text[i];
      if (quote ? c == quote : std::isspace(static_cast<unsigned char>(c))) {
        if (quote) closed = true, ++i;
        break;
      }
      if (c == '\\' && i + 1 < text.size()) {
        char n = text[i + 1];
        // Only an escaped quote or whitespace loses its backslash; pattern escapes stay.
        if (n == '"' || n == '\'' || std::isspace(static_cast<unsigned char>(n)) || n == '\\') {
          if (n == '\\') arg += '\\';
          arg += n;
          i += 2;
          continue;
        }
      }
      arg += c;
      ++i;
    }
    if (!closed)
      create_exception<Exceptions::InvalidParameter>("Unterminated quote in “[_1]”.", {std::string(text)})
          ->raise();
    out.push_back(std::move(arg));
  }
  return out;
}

std::set<std::string> parse_flags(std::string_view text) {
  std::set<std::string> flags;
  if (text.size() < 2 || text.front() != '[' || text.back() != ']') return flags;
  for (std::string_view f : StringFunc::split(text.substr(1, text.size() - 2), ',')) {
    f = f.substr(0, f.find('='));
    if (!f.empty()) flags.insert(upper(f));
  }
  return flags;
}

RewriteCond RewriteCond::new_from_string(std::string_view line) {
  auto args = directive_args(line, "RewriteCond");
  RewriteCond c;
  c.test_string_ = args[0];
  c.cond_pattern_ = args[1];
  if (args.size() == 3) {
    if (args[2].front() != '[') bad_line(line);
    c.flags_ = parse_flags(args[2]);
  }
  return c;
}

bool RewriteCond::has_flag(std::string_view flag) const {
  return flags_.count(upper(flag)) > 0;
}

bool RewriteCond::pattern_matches(std::string_view text) const {
  std::string_view pat = cond_pattern_;
  bool negate = !pat.empty() && pat.front() == '!';
  if (negate) pat.remove_prefix(1);
  bool hit;
  try {
    hit = Regex(pat, has_flag("NC") || has_flag("NOCASE") ? Regex::Caseless : Regex::None).test(text);
  } catch (const Exceptions::Regex::InvalidPattern&) {
    return false;
  }
  return negate ? !hit : hit;
}

RewriteRule RewriteRule::new_from_string(std::string_view line) {
  auto args = directive_args(line, "RewriteRule");
  RewriteRule r;
  r.pattern_ = args[0];
  r.substitution_ = args[1];
  if (args.size() == 3) {
    if (args[2].front() != '[') bad_line(line);
    r.flags_ = parse_flags(args[2]);
  }
  return r;
}

bool RewriteRule::has_flag(std::string_view flag) const {
  return flags_.count(upper(flag)) > 0;
}

namespace Utils {

namespace {

bool is_control(unsigned char c) {
  return c < 0x20 || c == 0x7f;
}

// A pattern escape that matches the character itself.
std::string hex_escape(unsigned char c) {
  return std::string("\\x") + Hex::lower[c >> 4] + Hex::lower[c & 15];
}

}  // namespace

std::string escape_for_stringify(std::string_view text) {
  std::string out;
  // The tests go in order and the first that matches escapes the character (a tab in the middle
  // takes a backslash, at the end a hexadecimal escape): equal branches cannot be merged.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\\') {
      const bool last = i + 1 == text.size();
      const auto n = last ? '\0' : static_cast<unsigned char>(text[i + 1]);
      if (!last && n == '\\' && i + 2 < text.size()) {
        // A pattern's escaped backslash: the reader keeps the pair as it is.
        out += "\\\\";
        ++i;
      } else if (last || n == '\\' || n == '"' || n == '\'' || std::isspace(n) || is_control(n)) {
        // The reader would take these pairs apart (or a last backslash would continue the line):
        // the escaped character as a hexadecimal escape matches the same.
        out += hex_escape(last ? '\\' : n);
        if (!last) ++i;
      } else {
        out += '\\';
        out += static_cast<char>(n);
        ++i;
      }
    } else if ((c == ' ' || c == '\t') && i + 1 == text.size()) {  // NOLINT(bugprone-branch-clone): order
      // The web server drops blanks at the end of a line.
      out += hex_escape(c);
    } else if (c == ' ' || c == '\t' || c == '"' || c == '\'') {  // NOLINT(bugprone-branch-clone): order
      out += '\\';
      out += static_cast<char>(c);
    } else if (is_control(c)) {
      out += hex_escape(c);
    } else if (i == 0 && (c == '-' || c == '<' || c == '>' || c == '=')) {
      // At the start these would make the condition a file test or a comparison.
      out += '\\';
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}
}  // namespace Utils

}  // namespace Tavrin::ApacheConf::ModRewrite
