// The .htaccess directive parser and the readers of redirects and hotlink protection: any text
// parses or is refused with a product exception, never a crash; an escaped exclusion text stays
// one argument on one line, and a plain one reads back unchanged. A URL that the hotlink writer
// accepts (quotes, brackets, blanks and the rest refused) is the whole substitution of its rule,
// with the writer's flags only, and a literal of its referrer conditions; removing the rule
// groups never adds a line, and a remover that picks nothing keeps every line but stray
// conditions.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "Tavrin/API/Mime/Hotlink.hpp"
#include "Tavrin/ApacheConf/ModRewrite/Directive.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/HttpUtils/Htaccess.hpp"
#include "Tavrin/Paths.hpp"

namespace {

namespace MR = Tavrin::ApacheConf::ModRewrite;
namespace H = Tavrin::HttpUtils::Htaccess;

struct Setup {
  std::string root, docroot;
  Setup() {
    char tmpl[] = "/tmp/htaccess-fuzz-XXXXXX";
    root = ::mkdtemp(tmpl);
    docroot = root + "/public_html";
    ::mkdir(docroot.c_str(), 0755);
    Tavrin::Paths::settings.root = root;
  }
  ~Setup() { std::filesystem::remove_all(root); }
};

bool is_control(unsigned char c) {
  return c < 0x20 || c == 0x7f;
}

// A text that the escape must give back exactly.
bool plain(std::string_view t) {
  if (t.empty() || t.back() == ' ' || t.back() == '\t') return false;
  if (t.front() == '-' || t.front() == '<' || t.front() == '>' || t.front() == '=') return false;
  for (char c : t)
    if (c == '\\' || (is_control(static_cast<unsigned char>(c)) && c != '\t')) return false;
  return true;
}

void check_escape(std::string_view text) {
  const std::string escaped = MR::Utils::escape_for_stringify(text);
  for (char c : escaped)
    if (is_control(static_cast<unsigned char>(c)) && c != '\t') abort();
  if (!escaped.empty() && (escaped.back() == '\\' || escaped.back() == ' ' || escaped.back() == '\t'))
    abort();
  auto args = MR::split_arguments("%{REQUEST_URI} !" + escaped);
  if (args.size() != 2) abort();
  if (plain(text) && args[1] != "!" + std::string(text)) abort();
}

void parse_lines(std::string_view text) {
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t nl = text.find('\n', start);
    std::string_view line =
        text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    // As the editors do, only lines that name the directive are parsed (a refusal is costly).
    std::string head(line.substr(0, line.find_first_of(" \t")));
    for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    try {
      if (head == "rewritecond") MR::RewriteCond::new_from_string(line).pattern_matches("example.com");
      if (head == "rewriterule") MR::RewriteRule::new_from_string(line).has_flag("R");
    } catch (const Tavrin::Exception&) {
    }
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
}

// Each line of the input as a referrer URL and a redirect URL of the hotlink writer.
void check_hotlink_lines(std::string_view text) {
  namespace HL = Tavrin::API::Mime::Hotlink;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t nl = text.find('\n', start);
    std::string_view url =
        text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (HL::is_plain_url(url) && !url.empty()) {
      auto rule = MR::RewriteRule::new_from_string(HL::protection_rule("jpg", url));
      if (rule.Substitution() != url || !rule.has_flag("R") || !rule.has_flag("NC")) abort();
      for (const char* f : {"E", "T", "H", "P", "L", "F"})
        if (rule.has_flag(f)) abort();
      for (bool below : {false, true}) {
        std::string line = HL::referer_condition(url, below);
        line.pop_back();
        auto cond = MR::RewriteCond::new_from_string(line);
        // Negated: the allowed referrer itself fails the pattern.
        bool passes = false;
        try {
          passes = cond.pattern_matches(below ? std::string(url) + "/x" : std::string(url));
        } catch (const Tavrin::Exception&) {
          // A subject that is not valid UTF-8.
        }
        if (passes) abort();
      }
    }
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
}

void check_rule_groups(std::string_view text) {
  auto kept = H::without_rule_groups(text, [](const auto&, const auto&) { return false; });
  std::size_t kept_size = 0;
  for (const auto& l : kept) kept_size += l.size();
  if (kept_size > text.size() + 1) abort();
  auto none = H::without_rule_groups(text, [](const auto&, const auto&) { return true; });
  if (none.size() > kept.size()) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Setup setup;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  H::clear_rewrite_cache();

  check_escape(input);
  parse_lines(input);
  check_hotlink_lines(input);
  check_rule_groups(input);

  auto settings = Tavrin::API::Mime::Hotlink::parse(input);
  if (!settings.enabled && (settings.allow_null || !settings.urls.empty())) abort();
  std::string rest = Tavrin::API::Mime::Hotlink::without_protection(input);
  if (rest.size() > input.size() + 1) abort();

  std::ofstream(H::htaccess_path(setup.docroot), std::ios::binary | std::ios::trunc)
      .write(input.data(), static_cast<std::streamsize>(size));
  for (const auto& e : H::getredirects(setup.docroot))
    if (e.kind == H::KIND_REWRITE && (e.sourceurl.empty() || e.sourceurl.front() != '/')) abort();
  H::getrewriteinfo(setup.docroot, "example.com");
  return 0;
}
