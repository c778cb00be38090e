// The JSON encoder: see Tavrin/JSON/Coder.hpp for the output rules.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

#include "Tavrin/Exception.hpp"
#include "Tavrin/Hex.hpp"
#include "Tavrin/JSON/Coder.hpp"

namespace Tavrin::JSON::Coder {
namespace {

// For each byte: 0 when it goes out as it is, else the letter of its short escape, or 'u' for
// the \u00XX form. Bytes from 0x7F up pass through: strings are bytes, not characters.
constexpr std::array<char, 256> make_escape_table() {
  std::array<char, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = 'u';
  t['\b'] = 'b';
  t['\f'] = 'f';
  t['\n'] = 'n';
  t['\r'] = 'r';
  t['\t'] = 't';
  t['"'] = '"';
  t['\\'] = '\\';
  return t;
}
constexpr std::array<char, 256> kEscape = make_escape_table();

}  // namespace

void append_string(std::string& out, std::string_view s) {
  out.push_back('"');
  const char* p = s.data();
  const char* end = p + s.size();
  while (p < end) {
    const char* run = p;
    while (p < end && kEscape[static_cast<unsigned char>(*p)] == 0) ++p;
    out.append(run, static_cast<std::size_t>(p - run));
    if (p == end) break;
    unsigned char c = static_cast<unsigned char>(*p++);
    char e = kEscape[c];
    if (e == 'u') {
      char buf[6] = {'\\', 'u', '0', '0', Hex::lower[c >> 4], Hex::lower[c & 15]};
      out.append(buf, 6);
    } else {
      out.push_back('\\');
      out.push_back(e);
    }
  }
  out.push_back('"');
}

void append_int(std::string& out, std::int64_t i) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, i);
  out.append(buf, r.ptr);
}

namespace {

// A double in its text form; a whole double is written as an integer (3.0 is 3). Infinity and
// NaN have no JSON form and are written as null, so the output always parses.
void append_double(std::string& out, double d) {
  if (!std::isfinite(d)) {
    out.append("null");
    return;
  }
  out.append(to_text(d));
}

class Encoder {
 public:
  Encoder(std::string& out, const Options& o, std::size_t max_depth) : out_(out), o_(o), max_(max_depth) {}

  void value(const Value& v) {
    switch (v.type()) {
      case Value::Type::Undef:
        out_.append("null");
        break;
      case Value::Type::Bool:
        out_.append(v.as_bool() ? "true" : "false");
        break;
      case Value::Type::Int:
        append_int(out_, v.as_int());
        break;
      case Value::Type::Double:
        append_double(out_, v.as_double());
        break;
      case Value::Type::Bytes:
        append_string(out_, v.as_bytes());
        break;
      case Value::Type::List:
        list(v.as_list());
        break;
      case Value::Type::Map:
        map(v.as_map());
        break;
      case Value::Type::Object:
        object(v);
        break;
    }
  }

 private:
  [[noreturn]] void too_deep() const {
    throw_raw<Exceptions::Generic>("The data exceeds the maximum nesting level (" + std::to_string(max_) +
                                   ") of JSON text.");
  }
  void enter() {
    if (++depth_ > max_) too_deep();
  }
  void newline() {
    if (!o_.pretty) return;
    out_.push_back('\n');
    out_.append(depth_ * 3, ' ');
  }

  void list(const List& l) {
    enter();
    out_.push_back('[');
    if (!l.empty()) {
      for (std::size_t i = 0; i < l.size(); ++i) {
        if (i) out_.push_back(',');
        newline();
        value(l[i]);
      }
      --depth_;
      newline();
    } else {
      --depth_;
    }
    out_.push_back(']');
  }

  void member(const std::string& key, const Value& v, bool first) {
    if (!first) out_.push_back(',');
    newline();
    append_string(out_, key);
    out_.append(o_.pretty ? " : " : ":");
    value(v);
  }

  void map(const Map& m) {
    enter();
    out_.push_back('{');
    if (!m.empty()) {
      if (o_.canonical) {
        std::vector<const Map::Entry*> sorted;
        sorted.reserve(m.size());
        for (const auto& e : m) sorted.push_back(&e);
        std::sort(sorted.begin(), sorted.end(),
                  [](const Map::Entry* a, const Map::Entry* b) { return a->first < b->first; });
        for (std::size_t i = 0; i < sorted.size(); ++i) member(sorted[i]->first, sorted[i]->second, i == 0);
      } else {
        bool first = true;
        for (const auto& [k, v] : m) {
          member(k, v, first);
          first = false;
        }
      }
      --depth_;
      newline();
    } else {
      --depth_;
    }
    out_.push_back('}');
  }

  // An object stands for the value of its JSON form; the conversion counts as a level, so an
  // object whose form contains itself ends at the depth limit.
  void object(const Value& v) {
    const ObjectPtr& obj = v.object();
    if (!obj) {
      out_.append("null");
      return;
    }
    if (!o_.pretty && !o_.canonical)
      if (const auto* own = dynamic_cast<const Appender*>(obj.get())) {
        own->append_json(out_);
        return;
      }
    Value form = obj->to_json_value();
    if (form.is_undef())
      throw_raw<Exceptions::Generic>("The object of class “" + obj->class_name() + "” has no JSON form.");
    if (++object_depth_ > max_) too_deep();
    value(form);
    --object_depth_;
  }

  std::string& out_;
  const Options& o_;
  std::size_t max_;
  std::size_t depth_ = 0;
  std::size_t object_depth_ = 0;
};

}  // namespace

void encode_into(std::string& out, const Value& value, const Options& options, std::size_t max_depth) {
  Encoder(out, options, max_depth).value(value);
  if (options.pretty) out.push_back('\n');
}

std::string encode(const Value& value, const Options& options, std::size_t max_depth) {
  std::string out;
  encode_into(out, value, options, max_depth);
  return out;
}

}  // namespace Tavrin::JSON::Coder
