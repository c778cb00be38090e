#include "Tavrin/API/Mime.hpp"

#include <algorithm>

#include "Tavrin/API/Mime/Detail.hpp"
#include "Tavrin/API/Registry.hpp"
#include "Tavrin/Args.hpp"
#include "Tavrin/DomainLookup.hpp"
#include "Tavrin/Encoder/Tiny.hpp"
#include "Tavrin/Regex.hpp"
#include "Tavrin/Result.hpp"
#include "Tavrin/StringFunc.hpp"
#include "Tavrin/Tavrin.hpp"
#include "Tavrin/UTF8/Utils.hpp"

namespace Tavrin::API::Mime {

namespace {

Registry::Registrar registrar("Mime", [] {
  Module m;
  m.table = table();
  m.functions["list_mime"] = list_mime;
  m.functions["add_mime"] = add_mime;
  m.functions["delete_mime"] = delete_mime;
  m.functions["list_handlers"] = list_handlers;
  m.functions["add_handler"] = add_handler;
  m.functions["delete_handler"] = delete_handler;
  m.functions["list_redirects"] = list_redirects;
  m.functions["add_redirect"] = add_redirect;
  m.functions["delete_redirect"] = delete_redirect;
  m.functions["redirect_info"] = redirect_info;
  m.functions["get_redirect"] = get_redirect;
  m.functions["list_hotlinks"] = list_hotlinks;
  m.functions["add_hotlink"] = add_hotlink;
  m.functions["delete_hotlink"] = delete_hotlink;
  return m;
});

// Pieces of the AddType and AddHandler lines and of the patterns that find them again; they
// agree with the readers of Maps.cpp.
constexpr std::string_view ADDTYPE_FIND = "^\\s*AddType\\s+";
constexpr std::string_view ADDTYPE_OPEN = "AddType ";
constexpr std::string_view ADDHANDLER_FIND = "^\\s*AddHandler\\s+";
constexpr std::string_view ADDHANDLER_OPEN = "AddHandler ";
constexpr std::string_view ADDHANDLER_ANY_FIND = "^\\s*AddHandler\\s+\\S+\\s+";
constexpr std::string_view BETWEEN = "\\s+";
constexpr std::string_view LINE_END = "\\s*$";
constexpr std::string_view ANY_EXTENSIONS = "\\s+.*$";

// What an extension and a handler name may hold: what the web server's directives take as one
// plain argument.
const Regex& extension_re() {
  static const Regex re("^[A-Za-z0-9._+~-]+$");
  return re;
}
const Regex& handler_re() {
  static const Regex re("^[A-Za-z0-9._+/:-]+$");
  return re;
}

std::string without_whitespace(std::string_view text) {
  std::string out;
  for (char c : text)
    if (!isspace(static_cast<unsigned char>(c))) out += c;
  return out;
}

// One whitespace character off each end.
std::string trim_one(std::string_view text) {
  if (!text.empty() && isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  if (!text.empty() && isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return std::string(text);
}

// Whether every blank-separated word is a plain extension (and there is one).
bool valid_extension_list(std::string_view list) {
  auto words = StringFunc::split(list, ' ', {.drop_empty = true});
  for (std::string_view word : words)
    if (!extension_re().full_match(word)) return false;
  return !words.empty();
}

// Drops the lines of the text that the pattern (line by line, any case) matches.
void drop_lines(std::string& text, const Regex& pattern) {
  std::vector<std::string> kept;
  for (auto& line : detail::lines_with_ends(text)) {
    std::string_view bare(line);
    if (!bare.empty() && bare.back() == '\n') bare.remove_suffix(1);
    if (!pattern.test(bare)) kept.push_back(std::move(line));
  }
  text = detail::join(kept);
}

void append_line(std::string& text, const std::string& line) {
  HttpUtils::Htaccess::end_continued_line(text);
  text += line + "\n";
}

template <class M>
Value listing(const M& map, std::string_view key_field, std::string_view value_field, std::string_view origin,
              const std::function<bool(const std::string&)>& keep = nullptr) {
  List out;
  for (const auto& [key, value] : map) {
    if (keep && !keep(key)) continue;
    out.push_back(Value::map({{std::string(key_field), Value(key)},
                              {std::string(value_field), Value(value)},
                              {std::string(ORIGIN_FIELD), Value(origin)}}));
  }
  return Value(std::move(out));
}

void sort_by(Value& list, std::string_view field) {
  if (!list.is_list()) return;
  auto& items = list.as_list();
  std::stable_sort(items.begin(), items.end(), [&](const Value& a, const Value& b) {
    return to_text(*a.as_map().find(field)) < to_text(*b.as_map().find(field));
  });
}

}  // namespace

const Table& table() {
  static const Table t = [] {
    Table t;
    t._needs_role = std::string(ROLE);
    for (const char* f : {"list_mime", "list_handlers", "redirect_info"}) t.entries[f].allow_demo = true;
    for (const char* f : {"add_mime", "delete_mime"}) t.entries[f].needs_feature = std::string(FEATURE_MIME);
    for (const char* f : {"add_handler", "delete_handler"})
      t.entries[f].needs_feature = std::string(FEATURE_HANDLERS);
    for (const char* f : {"list_redirects", "add_redirect", "delete_redirect"})
      t.entries[f].needs_feature = std::string(FEATURE_REDIRECTS);
    for (const char* f : {"list_hotlinks", "add_hotlink", "delete_hotlink"})
      t.entries[f].needs_feature = std::string(FEATURE_HOTLINK);
    return t;
  }();
  return t;
}

bool _has_control_character(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f;
  });
}

Value _is_valid_mime_type(std::string_view text) {
  static const Regex part("^[a-zA-Z0-9!#\\$&\\.\\+\\-\\^\\_]+$");
  std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) return Value();
  for (std::string_view p : {text.substr(0, slash), text.substr(slash + 1)}) {
    if (detail::is_empty_text(p) || p.size() > 127 || p.front() == '\n') return Value();
    // The whole part: a line feed at its end does not pass either.
    if (!part.full_match(p)) return Value();
  }
  return Value(1);
}

// --- listing -------------------------------------------------------------------------------

Value list_mime(Args& args, Result& result) {
  const std::string type = detail::text_of(args.get("type"));
  Value data = Value(List{});
  if (type == WORD_SYSTEM) {
    data = listing(_system_mime(), "type", "extension", WORD_SYSTEM);
  } else if (type == WORD_USER) {
    auto user = _user_mime();
    if (!user.map && user.message) {
      result.raw_error(Value(*user.message));
      return Value();
    }
    if (user.map)
      data = listing(*user.map, "type", "extension", WORD_USER,
                     [](const std::string& t) { return truthy(_is_valid_mime_type(t)); });
  }
  sort_by(data, "type");
  result.data(std::move(data));
  return Value(1);
}

Value list_handlers(Args& args, Result& result) {
  const std::string type = detail::text_of(args.get("type"));
  Value data = Value(List{});
  if (type == WORD_SYSTEM) {
    data = listing(_system_handlers(), "extension", "handler", WORD_SYSTEM);
  } else if (type == WORD_USER) {
    auto user = _user_handlers();
    if (!user.map && user.message) {
      result.raw_error(Value(*user.message));
      return Value();
    }
    if (user.map) data = listing(*user.map, "extension", "handler", WORD_USER);
  }
  sort_by(data, "handler");
  result.data(std::move(data));
  return Value(1);
}

// --- types and handlers --------------------------------------------------------------------

Value add_mime(Args& args, Result& result) {
  const std::string raw_extension = trim_one(detail::text_of(args.get("extension")));
  const std::string type = without_whitespace(detail::text_of(args.get("type")));
  if (detail::is_empty_text(type) || detail::is_empty_text(raw_extension)) {
    result.error("You must specify both a MIME type and an extension.");
    return Value();
  }
  if (!truthy(_is_valid_mime_type(type))) {
    result.error("The MIME type “[_1]” is not valid.", {Value(type)});
    return Value();
  }
  if (_has_control_character(raw_extension) || !valid_extension_list(raw_extension)) {
    result.error("The extension list “[_1]” holds characters that an extension cannot hold.",
                 {Value(raw_extension)});
    return Value();
  }
  const std::string extension = Encoder::Tiny::safe_html_encode_str(raw_extension);
  const Regex same(std::string(ADDTYPE_FIND) + UTF8::Utils::quotemeta(type) + std::string(BETWEEN) +
                       UTF8::Utils::quotemeta(extension) + std::string(LINE_END),
                   Regex::Caseless);
  detail::edit_each_root([&](std::string& text) {
    drop_lines(text, same);
    append_line(text, std::string(ADDTYPE_OPEN) + type + " " + extension);
  });
  return Value(1);
}

Value delete_mime(Args& args, Result&) {
  const std::string type = detail::text_of(args.get("type"));
  const Regex any(std::string(ADDTYPE_FIND) + UTF8::Utils::quotemeta(type) + std::string(ANY_EXTENSIONS),
                  Regex::Caseless);
  detail::edit_each_root([&](std::string& text) { drop_lines(text, any); });
  return Value(1);
}

Value add_handler(Args& args, Result& result) {
  const std::string raw_extension = trim_one(detail::text_of(args.get("extension")));
  const std::string raw_handler = without_whitespace(detail::text_of(args.get("handler")));
  if (raw_handler.empty() || raw_extension.empty()) {
    result.error("You must specify both a handler and the extensions it serves.");
    return Value();
  }
  if (_has_control_character(raw_extension) || !valid_extension_list(raw_extension) ||
      !handler_re().full_match(raw_handler)) {
    result.error("The handler “[_1]” or the extension list “[_2]” holds characters that they cannot hold.",
                 {Value(raw_handler), Value(raw_extension)});
    return Value();
  }
  const std::string handler = Encoder::Tiny::safe_html_encode_str(raw_handler);
  const std::string extension = Encoder::Tiny::safe_html_encode_str(raw_extension);
  const Regex same(std::string(ADDHANDLER_FIND) + UTF8::Utils::quotemeta(handler) + std::string(BETWEEN) +
                       UTF8::Utils::quotemeta(extension) + std::string(LINE_END),
                   Regex::Caseless);
  detail::edit_each_root([&](std::string& text) {
    drop_lines(text, same);
    append_line(text, std::string(ADDHANDLER_OPEN) + handler + " " + extension);
  });
  return Value(1);
}

Value delete_handler(Args& args, Result&) {
  std::string extension = detail::text_of(args.get("extension"));
  if (!extension.empty() && isspace(static_cast<unsigned char>(extension.front()))) extension.erase(0, 1);
  const Regex any(
      std::string(ADDHANDLER_ANY_FIND) + UTF8::Utils::quotemeta(extension) + std::string(LINE_END),
      Regex::Caseless);
  detail::edit_each_root([&](std::string& text) { drop_lines(text, any); });
  return Value(1);
}

// --- shared --------------------------------------------------------------------------------

namespace detail {

std::string account() {
  return current_username();
}

std::vector<std::string> docroots() {
  auto roots = DomainLookup::getdocrootlist(account());
  return {roots.begin(), roots.end()};
}

std::vector<std::string> lines_with_ends(std::string_view text) {
  std::vector<std::string> out;
  for (std::string_view line : StringFunc::lines(text, {.keep_end = true})) {
    out.emplace_back(line);
    if (!line.ends_with('\n')) out.back() += '\n';
  }
  return out;
}

std::string join(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l;
  return out;
}

void edit_each_root(const std::function<void(std::string& text)>& edit) {
  for (const auto& root : docroots()) {
    auto trans = HttpUtils::Htaccess::open_htaccess_rw(root);
    edit(trans->text());
    trans->save_and_close_or_die();
  }
}

HttpUtils::Htaccess::Status install_each_root(const std::function<void(std::string& text)>& edit,
                                              const std::string& installdir) {
  HttpUtils::Htaccess::Status last = std::string(HttpUtils::Htaccess::INSTALL_OK);
  for (const auto& root : docroots()) {
    std::unique_ptr<Transaction::File::Raw> trans;
    try {
      trans = HttpUtils::Htaccess::open_htaccess_rw(root);
    } catch (const std::exception& e) {
      return Unexpected(get_string_no_id(e));
    }
    edit(trans->text());
    last =
        HttpUtils::Htaccess::test_and_install_htaccess(installdir.empty() ? root : installdir, trans.get());
    if (!last) return last;
  }
  return last;
}

std::string trim(std::string_view text) {
  while (!text.empty() && isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return std::string(text);
}

bool is_empty_text(std::string_view text) {
  return text.empty() || text == "0";
}

std::string text_of(const Value& v) {
  return v.is_undef() ? std::string() : to_text(v);
}

}  // namespace detail

}  // namespace Tavrin::API::Mime
