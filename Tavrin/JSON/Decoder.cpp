// The JSON decoder: RapidJSON's SAX reader building Tavrin::Value, see Tavrin/JSON/Coder.hpp.
#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <vector>

#include "Tavrin/Exception.hpp"
#include "Tavrin/Hex.hpp"
#include "Tavrin/JSON/Coder.hpp"

namespace Tavrin::JSON::Coder {
namespace {

// A number in JSON form: an integer when it has no fraction or exponent and fits in 64 bits;
// an integer that does not fit stays text, so no digit is lost; anything else a double.
Value number(const char* s, std::size_t len) {
  const char* end = s + len;
  bool integral = std::find_if(s, end, [](char c) { return c == '.' || c == 'e' || c == 'E'; }) == end;
  if (integral) {
    std::int64_t i = 0;
    auto r = std::from_chars(s, end, i);
    if (r.ec == std::errc() && r.ptr == end) return Value(i);
    return Value(std::string(s, len));
  }
  double d = 0;
  auto r = std::from_chars(s, end, d);
  if (r.ec == std::errc() && r.ptr == end) return Value(d);
  return Value(std::string(s, len));
}

class Builder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, Builder> {
 public:
  explicit Builder(std::size_t max_depth) : max_(max_depth) {}

  bool Null() { return add(Value()); }
  bool Bool(bool b) { return add(Value(b)); }
  bool RawNumber(const char* s, rapidjson::SizeType len, bool) { return add(number(s, len)); }
  bool String(const char* s, rapidjson::SizeType len, bool) { return add(Value(std::string(s, len))); }
  bool Key(const char* s, rapidjson::SizeType len, bool) {
    stack_.back().key.assign(s, len);
    return true;
  }
  bool StartObject() { return open(Value::map()); }
  bool EndObject(rapidjson::SizeType) { return close(); }
  bool StartArray() { return open(Value::list()); }
  bool EndArray(rapidjson::SizeType) { return close(); }

  bool too_deep() const { return too_deep_; }
  Value take() { return std::move(root_); }

 private:
  struct Frame {
    Value container;
    std::string key;
  };

  // Kept out of line: inlined into every handler of the reader, GCC 12 reports the moved
  // value's string length as maybe uninitialized (-Wmaybe-uninitialized) on the paths that
  // hold no string.
  [[gnu::noinline]] bool add(Value v) {
    if (stack_.empty()) {
      root_ = std::move(v);
    } else if (Frame& top = stack_.back(); top.container.is_list()) {
      top.container.as_list().push_back(std::move(v));
    } else {
      // A repeated key keeps its first place and takes the later value.
      top.container.as_map().set(top.key, std::move(v));
    }
    return true;
  }
  bool open(Value container) {
    if (stack_.size() >= max_) {
      too_deep_ = true;
      return false;
    }
    stack_.push_back(Frame{std::move(container), {}});
    return true;
  }
  bool close() {
    Value done = std::move(stack_.back().container);
    stack_.pop_back();
    return add(std::move(done));
  }

  std::size_t max_;
  bool too_deep_ = false;
  std::vector<Frame> stack_;
  Value root_;
};

// A short, printable piece of the text from the offset on, for the error message: what reaches
// logs and users never holds more than a few bytes of the document.
std::string excerpt(std::string_view text, std::size_t offset) {
  constexpr std::size_t kExcerptBytes = 20;
  if (offset >= text.size()) return "(end of text)";
  std::string_view piece = text.substr(offset, kExcerptBytes);
  std::string out = "“";
  for (unsigned char c : piece) {
    if (c < 0x20 || c == 0x7F) {
      out += "\\x";
      out += Hex::upper[c >> 4];
      out += Hex::upper[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  if (offset + kExcerptBytes < text.size()) out += "…";
  out += "”";
  return out;
}

[[noreturn]] void raise_parse_error(std::string_view text, std::string_view message, std::size_t offset,
                                    std::string_view path) {
  std::string error(message);
  if (!error.empty() && error.back() == '.') error.pop_back();
  error += " at byte offset " + std::to_string(offset) + " (before " + excerpt(text, offset) + ")";
  if (!path.empty()) error += " in “" + std::string(path) + "”";
  Map fields{{"error", Value(error)},
             {"path", path.empty() ? Value() : Value(path)},
             {"text", Value(std::string(text))}};
  throw_exception<Exceptions::JSONParseError>(std::move(fields));
}

template <unsigned Flags>
rapidjson::ParseResult run(std::string_view text, Builder& b) {
  rapidjson::MemoryStream is(text.data(), text.size());
  rapidjson::Reader reader;
  return reader.Parse<Flags>(is, b);
}

}  // namespace

Value decode(std::string_view text, const Options& options, std::size_t max_depth, std::string_view path) {
  constexpr unsigned kStrict = rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag;
  constexpr unsigned kRelaxed = kStrict | rapidjson::kParseTrailingCommasFlag;
  // The reader takes a NUL byte for the end of its input; no NUL is valid anywhere in JSON, so the
  // text ends there and what follows is an error.
  std::string_view body = text;
  std::size_t nul = text.find('\0');
  if (nul != std::string_view::npos) body = text.substr(0, nul);

  std::string blanked;
  if (options.relaxed && body.find('#') != std::string_view::npos) {
    blanked.assign(body);
    blank_hash_comments(blanked);
    body = blanked;
  }
  Builder b(max_depth);
  rapidjson::ParseResult r = options.relaxed ? run<kRelaxed>(body, b) : run<kStrict>(body, b);
  if (r.IsError()) {
    if (b.too_deep())
      raise_parse_error(text,
                        "The JSON text exceeds the maximum nesting level (" + std::to_string(max_depth) + ")",
                        r.Offset(), path);
    raise_parse_error(text, rapidjson::GetParseError_En(r.Code()), r.Offset(), path);
  }
  if (nul != std::string_view::npos)
    raise_parse_error(text, "A NUL byte is not allowed in JSON text.", nul, path);
  return b.take();
}

bool blank_hash_comments(std::string& text) {
  bool changed = false;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '#') {
      changed = true;
      for (; i < text.size() && text[i] != '\n'; ++i) text[i] = ' ';
    }
  }
  return changed;
}

}  // namespace Tavrin::JSON::Coder
