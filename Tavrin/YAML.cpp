/*
 * Reads YAML text into values and writes a value as YAML text, both through libyaml's events. On
 * loading, a parser yields events one at a time and a builder keeps a stack of open containers,
 * moving each finished value into its parent or into the list of documents. On dumping, an emitter
 * walks the value recursively and collects the output in a string. Both directions are bound by
 * the shared settings: depth in either case, and value count and text size when loading.
 */
#include "Tavrin/YAML.hpp"

#include <yaml.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>
#include <unordered_map>
#include <vector>

#include "Tavrin/Encoder/Base64.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/UTF8/Strict.hpp"
#include "Tavrin/YAML/Input.hpp"
#include "Tavrin/YAML/Scalar.hpp"

namespace Tavrin::YAML {

// One set of limits for the whole program, read anew at each check and not copied per call.
Settings settings;

namespace {

constexpr std::string_view kBinaryTag = "tag:yaml.org,2002:binary";
constexpr std::string_view kFloatTag = "tag:yaml.org,2002:float";

// libyaml leaves an absent anchor or tag null; here it becomes the empty text, so callers can
// simply test for emptiness.
std::string_view view(const yaml_char_t* s) {
  return s ? std::string_view(reinterpret_cast<const char*>(s)) : "";
}

// ---- Load ----------------------------------------------------------------------------------

[[noreturn]] void refuse(const std::string& why) {
  throw_raw<Exceptions::Generic>("The YAML text does not parse: " + why);
}

// A finished value, with what it cost, so that an alias repeating it pays the same again.
struct Node {
  Value value;
  std::string key;  // the text it stands for as a map key
  // height is 0 for a scalar or an empty container, else one more than that of the tallest child:
  // [[1]] has 3 nodes and height 2.
  std::size_t nodes = 0, bytes = 0, height = 0;
};

// A sequence or mapping being read.
struct Frame {
  Value container;
  bool is_map = false;
  std::optional<std::string> key;  // a mapping's key waiting for its value
  std::string anchor;
  // The totals as they stood before this container was opened; close() subtracts them to get what
  // the container cost.
  std::size_t nodes_before = 0, bytes_before = 0, height = 0;
};

// Owns a libyaml parser. It reads from the given text without copying it, so the text must outlive
// the Parser.
class Parser {
 public:
  explicit Parser(std::string_view text) {
    if (!yaml_parser_initialize(&parser_))
      throw_raw<Exceptions::Generic>("The YAML parser could not be set up.");
    yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  }
  ~Parser() { yaml_parser_delete(&parser_); }
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  // The next event; the caller deletes it.
  void next(yaml_event_t& event) {
    if (yaml_parser_parse(&parser_, &event)) return;
    std::string why = parser_.problem ? parser_.problem : "a syntax error";
    if (parser_.context) why = std::string(parser_.context) + ", " + why;
    // libyaml counts lines and columns from 0.
    why += " at line " + std::to_string(parser_.problem_mark.line + 1) + ", column " +
           std::to_string(parser_.problem_mark.column + 1);
    refuse(why);
  }

 private:
  yaml_parser_t parser_{};
};

// Frees its event on leaving scope, also when parsing or building throws. The zeroed initial state
// is libyaml's "no event", so deleting one that was never filled frees nothing.
class Event {
 public:
  Event() = default;
  ~Event() { yaml_event_delete(&event_); }
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
  yaml_event_t& get() { return event_; }
  const yaml_event_t* operator->() const { return &event_; }

 private:
  yaml_event_t event_{};
};

// Turns the parser's events into values, one document after the other.
class Builder {
 public:
  explicit Builder(bool restore) : restore_(restore) {}

  // Handles one event; false at the end of the stream.
  bool take(const yaml_event_t& e) {
    switch (e.type) {
      case YAML_STREAM_END_EVENT:
        return false;
      case YAML_DOCUMENT_START_EVENT:
        // Anchors are valid within one document only. The node and byte totals are not reset, so
        // those limits cover the whole stream.
        anchors_.clear();
        break;
      case YAML_SCALAR_EVENT:
        scalar(e);
        break;
      case YAML_ALIAS_EVENT:
        alias(view(e.data.alias.anchor));
        break;
      case YAML_SEQUENCE_START_EVENT:
        open(false, view(e.data.sequence_start.anchor));
        break;
      case YAML_MAPPING_START_EVENT:
        open(true, view(e.data.mapping_start.anchor));
        break;
      case YAML_SEQUENCE_END_EVENT:
      case YAML_MAPPING_END_EVENT:
        close();
        break;
      default:
        break;
    }
    return true;
  }

  // Hands the list over, so it is to be called once, after take() has returned false.
  List documents() { return std::move(documents_); }

 private:
  std::size_t depth() const { return frames_.size(); }

  // Charges a new value (and what it repeats) against the limits before it is made.
  void charge(std::size_t nodes, std::size_t bytes, std::size_t height) {
    // height is what the new value brings below its own place: an alias to a value of height 2
    // inside 3 open containers counts as 5.
    if (depth() + height > settings.max_depth) refuse("it is nested too deeply");
    nodes_ += nodes;
    bytes_ += bytes;
    if (nodes_ > settings.max_nodes) refuse("it expands to too many values");
    if (bytes_ > settings.max_total_bytes) refuse("it expands to too much text");
  }

  std::string text_of(const yaml_event_t& e) const {
    // A double-quoted scalar can hold a zero byte, so the length comes from the event and not from
    // a terminator.
    std::string_view raw(reinterpret_cast<const char*>(e.data.scalar.value), e.data.scalar.length);
    return restore_ ? Input::restore(raw) : std::string(raw);
  }

  void scalar(const yaml_event_t& e) {
    const auto& s = e.data.scalar;
    // Both this limit and the charge work on the length libyaml reports, before the text is copied
    // or decoded.
    if (s.length > settings.max_scalar_bytes) refuse("a scalar is too long");
    charge(1, s.length, 0);
    std::string text = text_of(e);
    const std::string_view tag = view(s.tag);
    Node node;
    if (tag == kBinaryTag) {
      auto bytes = Encoder::Base64::decode(text);
      if (!bytes) refuse("a !!binary scalar is not Base64");
      node.value = Value(*bytes);
      // The value took its copy on the line before, so the bytes can be moved away now.
      node.key = std::move(*bytes);
    } else if (!s.tag && s.style == YAML_PLAIN_SCALAR_STYLE) {
      // Only a plain scalar without a tag is given a type; a quoted "5" or !!str 5 reaches the
      // last branch and stays text. As a key it keeps its spelling, whatever value it resolves to.
      node.value = Scalar::resolve_plain(text);
      // A key that reads as undefined is the empty key.
      if (!node.value.is_undef()) node.key = text;
    } else if (tag == kFloatTag && (text == ".inf" || text == "-.inf" || text == ".nan")) {
      // The emitter writes non-finite doubles under this tag, and this brings them back. Other
      // text tagged as a float stays a string.
      node.value = Value(text == ".nan" ? NAN : text[0] == '-' ? -INFINITY : INFINITY);
      node.key = std::move(text);
    } else {
      node.key = text;
      node.value = Value(std::move(text));
    }
    node.nodes = 1;
    node.bytes = s.length;
    finish(std::move(node), view(s.anchor));
  }

  void alias(std::string_view name) {
    // An anchor is recorded when its value is finished, so an alias inside its own container, as
    // in &a [*a], does not find that container.
    auto it = anchors_.find(std::string(name));
    if (it == anchors_.end()) refuse("the alias *" + std::string(name) + " names no anchor before it");
    const Node& a = it->second;
    // The full cost is paid before the copy is made: 50 aliases to a value of 100 nodes add 5000,
    // so a short text that repeats itself cannot grow past the limits.
    charge(a.nodes, a.bytes, a.height);
    Node copy{a.value.deep_copy(), a.key, a.nodes, a.bytes, a.height};
    finish(std::move(copy), "");
  }

  void open(bool is_map, std::string_view anchor) {
    charge(1, 0, 0);
    Frame f;
    f.container = is_map ? Value::map() : Value::list();
    f.is_map = is_map;
    f.anchor = anchor;
    // charge() has already counted the container, hence the - 1. If nodes_ went from 4 to 5 here
    // and two scalars follow, close() gets 7 - 4 = 3.
    f.nodes_before = nodes_ - 1;
    f.bytes_before = bytes_;
    frames_.push_back(std::move(f));
  }

  void close() {
    // The frame is popped before finish() runs, because finish() takes the top frame as the
    // parent. The empty key set below means that a container used as a mapping key stands for the
    // empty text.
    Frame f = std::move(frames_.back());
    frames_.pop_back();
    Node node{std::move(f.container), std::string(), nodes_ - f.nodes_before, bytes_ - f.bytes_before,
              f.height};
    finish(std::move(node), f.anchor);
  }

  // Puts a finished value where it belongs: into its container, or as the document.
  void finish(Node node, std::string_view anchor) {
    // This copy shares its container with the value placed below, which is why alias() makes a
    // deep copy. A name used again replaces the earlier entry.
    if (!anchor.empty()) anchors_[std::string(anchor)] = node;
    if (frames_.empty()) {
      documents_.push_back(std::move(node.value));
      return;
    }
    Frame& parent = frames_.back();
    parent.height = std::max(parent.height, node.height + 1);
    // A mapping's children arrive as key, value, key, value, and a filled parent.key marks this
    // one as the value. The optional is needed because the empty text is a key as well.
    if (!parent.is_map) {
      parent.container.as_list().push_back(std::move(node.value));
    } else if (!parent.key) {
      parent.key = std::move(node.key);
    } else {
      // A repeated key keeps its first place and takes the later value.
      parent.container.as_map().set(*parent.key, std::move(node.value));
      parent.key.reset();
    }
  }

  bool restore_;
  std::vector<Frame> frames_;
  std::unordered_map<std::string, Node> anchors_;
  std::size_t nodes_ = 0, bytes_ = 0;
  List documents_;
};

// ---- Dump ----------------------------------------------------------------------------------

class Emitter {
 public:
  Emitter() {
    if (!yaml_emitter_initialize(&emitter_))
      throw_raw<Exceptions::Generic>("The YAML emitter could not be set up.");
    // libyaml holds the address of out_, so the Emitter must not be copied or moved.
    yaml_emitter_set_output(&emitter_, &Emitter::append, &out_);
    // Lets printable non-ASCII characters through as they are, not as escapes.
    yaml_emitter_set_unicode(&emitter_, 1);
    // No folding of long lines: a text is written on one line, so nothing depends on the
    // folding rules when it is read back.
    yaml_emitter_set_width(&emitter_, -1);
    yaml_emitter_set_break(&emitter_, YAML_LN_BREAK);
  }
  ~Emitter() { yaml_emitter_delete(&emitter_); }
  Emitter(const Emitter&) = delete;
  Emitter& operator=(const Emitter&) = delete;

  // Emits an event made by one of libyaml's initializers (which return 0 on failure).
  void emit(int made, yaml_event_t& event) {
    if (!made) throw_raw<Exceptions::Generic>("The data could not be written as YAML: out of memory.");
    // libyaml takes over the event and frees it even when this call fails, so callers do not
    // delete it.
    if (!yaml_emitter_emit(&emitter_, &event)) {
      throw_raw<Exceptions::Generic>(std::string("The data could not be written as YAML: ") +
                                     (emitter_.problem ? emitter_.problem : "an emitter error") + ".");
    }
  }

  void scalar(std::string_view text, yaml_scalar_style_t style, std::string_view tag = {}) {
    // The event initializer takes the length as an int.
    if (text.size() > static_cast<std::size_t>(INT_MAX))
      throw_raw<Exceptions::Generic>("A text is too long to be written as YAML.");
    yaml_event_t e;
    const bool implicit = tag.empty();
    // libyaml needs a terminating zero, which a string_view does not promise.
    const std::string t(tag);
    emit(yaml_scalar_event_initialize(
             &e, nullptr, implicit ? nullptr : reinterpret_cast<yaml_char_t*>(const_cast<char*>(t.c_str())),
             reinterpret_cast<yaml_char_t*>(const_cast<char*>(text.data())), static_cast<int>(text.size()),
             implicit, implicit, style),
         e);
  }

  void text(const std::string& s) {
    // libyaml refuses text that is not UTF-8, so such bytes go out as Base64 under the binary tag,
    // which loading decodes again.
    if (!UTF8::Strict::is_valid(s)) {
      scalar(Encoder::Base64::encode(s), YAML_PLAIN_SCALAR_STYLE, kBinaryTag);
    } else if (Scalar::needs_quotes(s) || has_break(s)) {
      // Double quotes escape every break and control character, so they come back as they were.
      scalar(s, YAML_DOUBLE_QUOTED_SCALAR_STYLE);
    } else {
      scalar(s, YAML_ANY_SCALAR_STYLE);
    }
  }

  void value(const Value& v, std::size_t depth) {
    if (depth > settings.max_depth)
      throw_raw<Exceptions::Generic>("The data is nested too deeply to be written as YAML.");
    yaml_event_t e;
    switch (v.type()) {
      case Value::Type::Undef:
        return scalar("~", YAML_PLAIN_SCALAR_STYLE);
      case Value::Type::Bool:
        return scalar(v.as_bool() ? "true" : "false", YAML_PLAIN_SCALAR_STYLE);
      case Value::Type::Int:
        return scalar(std::to_string(v.as_int()), YAML_PLAIN_SCALAR_STYLE);
      case Value::Type::Double: {
        const double d = v.as_double();
        if (std::isnan(d)) return scalar(".nan", YAML_PLAIN_SCALAR_STYLE, kFloatTag);
        if (std::isinf(d)) return scalar(d < 0 ? "-.inf" : ".inf", YAML_PLAIN_SCALAR_STYLE, kFloatTag);
        // A whole double loses its point here: 2.0 is written as 2.
        return scalar(to_text(d), YAML_PLAIN_SCALAR_STYLE);
      }
      case Value::Type::Bytes:
        return text(v.as_bytes());
      case Value::Type::List:
        emit(yaml_sequence_start_event_initialize(&e, nullptr, nullptr, 1, YAML_ANY_SEQUENCE_STYLE), e);
        for (const auto& item : v.as_list()) value(item, depth + 1);
        emit(yaml_sequence_end_event_initialize(&e), e);
        return;
      case Value::Type::Map:
        emit(yaml_mapping_start_event_initialize(&e, nullptr, nullptr, 1, YAML_ANY_MAPPING_STYLE), e);
        for (const auto& [k, item] : v.as_map()) {
          // Keys take the same route as text values, so one that is not UTF-8 is written as tagged
          // Base64 too.
          text(k);
          value(item, depth + 1);
        }
        emit(yaml_mapping_end_event_initialize(&e), e);
        return;
      case Value::Type::Object:
        // The JSON form may hold further objects. Each step adds to the depth, so a form that
        // leads back to its own object ends at the limit.
        return value(v.object()->to_json_value(), depth + 1);
    }
  }

  std::string document(const Value& v) {
    yaml_event_t e;
    emit(yaml_stream_start_event_initialize(&e, YAML_UTF8_ENCODING), e);
    // The final 0 asks for an explicit --- line at the start; the 1 in the end event leaves the
    // closing marker out.
    emit(yaml_document_start_event_initialize(&e, nullptr, nullptr, nullptr, 0), e);
    value(v, 0);
    emit(yaml_document_end_event_initialize(&e, 1), e);
    emit(yaml_stream_end_event_initialize(&e), e);
    // The output is complete only after the stream end event. Moving it out means that an Emitter
    // serves for one document.
    return std::move(out_);
  }

 private:
  static int append(void* data, unsigned char* buffer, size_t size) {
    static_cast<std::string*>(data)->append(reinterpret_cast<const char*>(buffer), size);
    // A result of 1 tells libyaml that the bytes were taken.
    return 1;
  }

  // Whether the text holds a character that YAML reads as a line break (LF, CR, NEL, LS, PS).
  static bool has_break(std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos ||
           s.find("\xc2\x85") != std::string_view::npos || s.find("\xe2\x80\xa8") != std::string_view::npos ||
           s.find("\xe2\x80\xa9") != std::string_view::npos;
  }

  yaml_emitter_t emitter_{};
  std::string out_;
};

}  // namespace

std::string Dump(const Value& value) {
  return Emitter().document(value);
}

List Load(std::string_view text) {
  // Must outlive the parser, since input may point into it.
  std::string buffer;
  const std::string_view input = Input::protect(text, buffer);
  Parser parser(input);
  // A filled buffer is taken as the sign that protect() rewrote the text, so that scalars have to
  // go through restore().
  Builder builder(!buffer.empty());
  for (bool more = true; more;) {
    // A new Event each turn frees the previous one, from which the builder has by then copied what
    // it keeps. A stream without documents gives an empty list.
    Event event;
    parser.next(event.get());
    more = builder.take(event.get());
  }
  return builder.documents();
}

}  // namespace Tavrin::YAML
