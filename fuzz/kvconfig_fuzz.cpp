// The key-value configuration reader on any text, with the option sets its callers use (the
// server configuration, feature lists, the web server's paths file, and the other forms). Never
// a crash; the fast line parser and the general one agree on every text; a text with CR LF line
// ends parses like the same text with LF.
#include <stdlib.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Tavrin/Config/LoadConfig.hpp"
#include "Tavrin/Logger.hpp"
#include "Tavrin/Value.hpp"

namespace {

namespace LC = Tavrin::Config::LoadConfig;
using Tavrin::Value;

Value options(std::initializer_list<std::pair<std::string, Value>> items) {
  return Value::map(items);
}

// One option set: what the call passes, whether it takes the fast parser, and whether line ends
// alone decide its answer. They do not where a line of blanks yields an entry: without CR the
// comment pattern's leading \s* also takes the blank lines before a comment (as it always has).
struct Set {
  Value opts;
  bool fast;
  bool crlf_like_lf;
};

const std::vector<Set>& sets() {
  static const std::vector<Set> all = {
      {options({}), true, true},
      {options({{"allow_undef_values", Value(1)}}), true, false},  // server configuration
      {options({{"delimiter", Value("\\s*=\\s*")}, {"comment", Value("^\\s*#")}}), true,
       true},  // web server paths
      {options({{"delimiter", Value(": ")}}), true, true},
      {options({{"delimiter", Value("\\s+")}, {"use_reverse", Value(1)}}), true, false},
      {options({{"comment", Value("off")}}), true, true},
      {options({{"regexp_to_preprune", Value("\\s+")}}), false, true},  // feature lists
      {options({{"use_hash_of_arr_refs", Value(1)}, {"allow_undef_values", Value(1)}}), false, false},
      {options({{"delimiter", Value("")}}), false, false},
      {options({{"limit", Value(3)}, {"skip_keys", Value::list({Value("a"), Value("")})}}), false, true},
  };
  return all;
}

LC::Parsed parse(const std::string& text, const Value& opts) {
  return LC::_parse_text(text, opts);
}

bool same(const LC::Parsed& a, const LC::Parsed& b) {
  if (a.ok() != b.ok()) return false;
  return !a.ok() || *a.value() == *b.value();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = [] {
    Tavrin::Logger::settings.DISABLE_OUTPUT = true;
    Tavrin::Logger::settings.STD_LOG_FILE = "/dev/null";
    return true;
  }();
  (void)quiet;
  if (size == 0) return 0;
  const Set& set = sets()[data[0] % sets().size()];
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

  LC::Parsed parsed = parse(text, set.opts);
  if (parsed.ok() && parsed.value() == nullptr) abort();
  if (parsed.ok()) {
    for (const auto& [key, value] : *parsed.value()) {
      // An empty key with an undefined value is dropped after parsing.
      if (key.empty() && value.is_undef()) abort();
    }
  }

  if (set.fast) {
    // A limit no text reaches takes the general parser; the answer must not change.
    Value general = set.opts.deep_copy();
    general["limit"] = Value(static_cast<long long>(text.size()) + 1);
    if (!same(parsed, parse(text, general))) abort();
  }

  if (set.crlf_like_lf && text.find('\r') == std::string::npos) {
    std::string crlf;
    for (char c : text) {
      if (c == '\n') crlf.push_back('\r');
      crlf.push_back(c);
    }
    if (!same(parsed, parse(crlf, set.opts))) abort();
  }
  return 0;
}
