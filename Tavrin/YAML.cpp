#include "Tavrin/YAML.hpp"

#include <yaml-cpp/yaml.h>

#include <cstdint>
#include <cstdlib>
#include <limits>

#include "Tavrin/Exception.hpp"
#include "Tavrin/UTF8/Strict.hpp"

namespace Tavrin::YAML {

Settings settings;

namespace {

bool is_null_word(std::string_view s) { return s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL"; }

// The integer a plain scalar stands for, when it is one in canonical form.
std::optional<std::int64_t> canonical_int(std::string_view s) {
  if (s.empty() || s.size() > 20) return std::nullopt;
  std::size_t i = s[0] == '-' ? 1 : 0;
  if (i == s.size() || s.find_first_not_of("0123456789", i) != std::string_view::npos) return std::nullopt;
  if (s.size() - i > 1 && s[i] == '0') return std::nullopt;
  errno = 0;
  std::string t(s);
  char* end = nullptr;
  long long v = std::strtoll(t.c_str(), &end, 10);
  if (errno == ERANGE || (s == "-0")) return std::nullopt;
  return static_cast<std::int64_t>(v);
}

// The number a plain scalar stands for, when writing it back gives the same text.
std::optional<double> canonical_double(std::string_view s) {
  if (s.empty() || s.find_first_not_of("0123456789.-+eE") != std::string_view::npos) return std::nullopt;
  std::string t(s);
  char* end = nullptr;
  double d = std::strtod(t.c_str(), &end);
  if (end != t.c_str() + t.size()) return std::nullopt;
  if (to_text(d) != t) return std::nullopt;
  return d;
}

// Whether a text written plain would read back as something other than this text.
bool needs_quotes(const std::string& s) {
  return is_null_word(s) || s == "true" || s == "false" || canonical_int(s) || canonical_double(s);
}

void emit_text(::YAML::Emitter& out, const std::string& s) {
  if (!UTF8::Strict::is_valid(s)) {
    out << ::YAML::Binary(reinterpret_cast<const unsigned char*>(s.data()), s.size());
  } else if (needs_quotes(s)) {
    out << ::YAML::DoubleQuoted << s;
  } else {
    out << s;
  }
}

void emit(::YAML::Emitter& out, const Value& v, std::size_t depth) {
  if (depth > settings.max_depth) throw_raw("Generic", "The data is nested too deeply to be written as YAML.");
  switch (v.type()) {
    case Value::Type::Undef:
      out << ::YAML::Null;
      break;
    case Value::Type::Bool:
      out << (v.as_bool() ? "true" : "false");
      break;
    case Value::Type::Int:
      out << std::to_string(v.as_int());
      break;
    case Value::Type::Double: {
      double d = v.as_double();
      if (d != d) out << ".nan";
      else if (d == std::numeric_limits<double>::infinity()) out << ".inf";
      else if (d == -std::numeric_limits<double>::infinity()) out << "-.inf";
      else out << to_text(d);
      break;
    }
    case Value::Type::Bytes:
      emit_text(out, v.as_bytes());
      break;
    case Value::Type::List:
      out << ::YAML::BeginSeq;
      for (const auto& item : v.as_list()) emit(out, item, depth + 1);
      out << ::YAML::EndSeq;
      break;
    case Value::Type::Map:
      out << ::YAML::BeginMap;
      for (const auto& [k, item] : v.as_map()) {
        out << ::YAML::Key;
        emit_text(out, k);
        out << ::YAML::Value;
        emit(out, item, depth + 1);
      }
      out << ::YAML::EndMap;
      break;
    case Value::Type::Object:
      emit(out, v.object()->to_json_value(), depth + 1);
      break;
  }
}

struct Converter {
  std::size_t nodes = 0;

  std::string text_of(const ::YAML::Node& n) {
    if (n.Tag() == "tag:yaml.org,2002:binary") {
      ::YAML::Binary b = n.as<::YAML::Binary>();
      return std::string(reinterpret_cast<const char*>(b.data()), b.size());
    }
    return n.Scalar();
  }

  Value scalar(const ::YAML::Node& n) {
    const std::string& tag = n.Tag();
    if (tag == "tag:yaml.org,2002:binary" || tag == "!" || tag == "tag:yaml.org,2002:str") return Value(text_of(n));
    const std::string& s = n.Scalar();
    if (tag == "?" || tag.empty()) {
      if (is_null_word(s)) return Value();
      if (s == "true") return Value(true);
      if (s == "false") return Value(false);
      if (auto i = canonical_int(s)) return Value(static_cast<long long>(*i));
      if (auto d = canonical_double(s)) return Value(*d);
    }
    return Value(s);
  }

  Value convert(const ::YAML::Node& n, std::size_t depth) {
    if (++nodes > settings.max_nodes) throw_raw("Generic", "The YAML text expands to too many values.");
    if (depth > settings.max_depth) throw_raw("Generic", "The YAML text is nested too deeply.");
    switch (n.Type()) {
      case ::YAML::NodeType::Undefined:
      case ::YAML::NodeType::Null:
        return Value();
      case ::YAML::NodeType::Scalar:
        return scalar(n);
      case ::YAML::NodeType::Sequence: {
        Value list = Value::list();
        for (const auto& item : n) list.push(convert(item, depth + 1));
        return list;
      }
      case ::YAML::NodeType::Map: {
        Value map = Value::map();
        for (const auto& kv : n) {
          std::string key = kv.first.IsScalar() ? text_of(kv.first) : std::string();
          map.as_map().set(key, convert(kv.second, depth + 1));
        }
        return map;
      }
    }
    return Value();
  }
};

}  // namespace

std::string Dump(const Value& value) {
  ::YAML::Emitter out;
  out.SetOutputCharset(::YAML::EmitNonAscii);
  out << ::YAML::BeginDoc;
  emit(out, value, 0);
  if (!out.good()) throw_raw("Generic", "The data could not be written as YAML: " + out.GetLastError());
  std::string text = out.c_str();
  text += '\n';
  return text;
}

List Load(std::string_view text) {
  std::vector<::YAML::Node> docs;
  try {
    docs = ::YAML::LoadAll(std::string(text));
  } catch (const ::YAML::Exception& e) {
    throw_raw("Generic", std::string("The YAML text does not parse: ") + e.what());
  }
  List out;
  Converter c;
  try {
    for (const auto& d : docs) out.push_back(c.convert(d, 0));
  } catch (const ::YAML::Exception& e) {
    throw_raw("Generic", std::string("The YAML text does not parse: ") + e.what());
  }
  return out;
}

}  // namespace Tavrin::YAML
