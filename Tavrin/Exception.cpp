#include "Tavrin/Exception.hpp"

#include <execinfo.h>

#include <cstring>
#include <map>

#include "Tavrin/ErrnoGuard.hpp"
#include "Tavrin/Seams.hpp"

namespace Tavrin {

Exception::Settings Exception::settings;

namespace {

struct TypeInfo {
  std::string parent;
  Exception::Factory factory;
  Exception::MessageBuilder message;
};

// The registry is built during static initialisation by the type registrations.
std::map<std::string, TypeInfo, std::less<>>& types() {
  static std::map<std::string, TypeInfo, std::less<>> registry;
  return registry;
}

int suppressors = 0;

std::string new_id() {
  static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char raw[6] = {};
  if (!seams.random_bytes(raw, sizeof raw)) {
    auto t = seams.monotonic();
    for (std::size_t i = 0; i < sizeof raw; ++i) raw[i] = static_cast<unsigned char>(t.tv_nsec >> (i * 5));
  }
  std::string id;
  for (unsigned char c : raw) id.push_back(alphabet[c % 36]);
  return id;
}

}  // namespace

std::string Exception::fill_in(std::string_view phrase, const List& args) {
  std::string out;
  out.reserve(phrase.size());
  for (std::size_t i = 0; i < phrase.size(); ++i) {
    char c = phrase[i];
    if (c == '~' && i + 1 < phrase.size() &&
        (phrase[i + 1] == '[' || phrase[i + 1] == ']' || phrase[i + 1] == '~')) {
      out.push_back(phrase[++i]);
      continue;
    }
    if (c == '[' && i + 2 < phrase.size() && phrase[i + 1] == '_') {
      std::size_t j = i + 2;
      std::size_t n = 0;
      while (j < phrase.size() && phrase[j] >= '0' && phrase[j] <= '9')
        n = n * 10 + static_cast<std::size_t>(phrase[j++] - '0');
      if (j > i + 2 && j < phrase.size() && phrase[j] == ']') {
        if (n >= 1 && n <= args.size()) out += Tavrin::to_text(args[n - 1]);
        i = j;
        continue;
      }
    }
    out.push_back(c);
  }
  return out;
}

Exception::Exception() = default;
Exception::~Exception() = default;

void Exception::raise() const {
  do_raise();
  std::terminate();  // every do_raise throws
}
void Exception::do_raise() const {
  throw *this;
}
ExceptionPtr Exception::clone() const {
  return std::make_shared<Exception>(*this);
}
void Exception::_init() {}

ExceptionPtr Exception::create_impl(std::string_view type) {
  ErrnoGuard keep;
  ExceptionPtr e;
  if (type.empty()) {
    e = std::make_shared<Exception>();
  } else if (auto it = types().find(type); it != types().end()) {
    e = it->second.factory();
    e->type_ = std::string(type);
  } else {
    e = std::make_shared<Exception>();
    e->fields_.set("unknown_type", Value(type));
  }
  e->id_ = new_id();
  e->capture_stack();
  return e;
}

namespace {
// Marks the time an exception is being built, for the locale machinery.
struct CreationScope {
  bool saved = Exception::settings.IN_EXCEPTION_CREATION;
  CreationScope() { Exception::settings.IN_EXCEPTION_CREATION = true; }
  ~CreationScope() { Exception::settings.IN_EXCEPTION_CREATION = saved; }
};
}  // namespace

ExceptionPtr Exception::create(std::string_view type) {
  return create(type, Map{});
}

ExceptionPtr Exception::create(std::string_view type, std::string_view phrase, List args, Map extra) {
  CreationScope scope;
  auto e = create_impl(type);
  e->phrase_ = std::string(phrase);
  e->args_ = std::move(args);
  for (auto& entry : extra) e->fields_.set(entry.first, std::move(entry.second));
  e->_init();
  return e;
}

ExceptionPtr Exception::create(std::string_view type, Map fields) {
  CreationScope scope;
  auto e = create_impl(type);
  for (auto& entry : fields) e->fields_.set(entry.first, std::move(entry.second));
  auto it = types().find(e->type_);
  if (it != types().end() && it->second.message) {
    auto [phrase, args] = it->second.message(*e);
    e->phrase_ = std::move(phrase);
    e->args_ = std::move(args);
  } else {
    e->phrase_ = "An unknown error occurred.";
  }
  e->_init();
  return e;
}

ExceptionPtr Exception::create_raw(std::string_view type, std::string text, Map extra) {
  CreationScope scope;
  auto e = create_impl(type);
  e->phrase_ = std::move(text);
  e->raw_ = true;
  for (auto& entry : extra) e->fields_.set(entry.first, std::move(entry.second));
  e->_init();
  return e;
}

std::string Exception::class_name() const {
  std::string name = "Tavrin::Exception";
  if (!type_.empty()) name += "::" + type_;
  return name;
}

bool Exception::isa(std::string_view type) const {
  if (type.empty()) return true;
  std::string_view cur = type_;
  while (!cur.empty()) {
    if (cur == type) return true;
    auto it = types().find(cur);
    if (it == types().end()) return false;
    cur = it->second.parent;
  }
  return false;
}

Value Exception::get(std::string_view name) const {
  const Value* v = fields_.find(name);
  return v ? *v : Value();
}

void Exception::set(std::string_view name, Value value) {
  fields_.set(name, std::move(value));
  what_.clear();
}

int Exception::error_number() const {
  const Value* v = fields_.find("error");
  if (!v || !(v->is_number() || v->is_bytes())) return 0;
  return static_cast<int>(to_number(*v));
}

std::string Exception::error_name() const {
  int err = error_number();
  return err ? errno_name(err) : std::string();
}

void Exception::set_id(std::string id) {
  id_ = std::move(id);
  what_.clear();
}

std::string Exception::render(bool localize) const {
  ErrnoGuard keep;
  std::string text;
  if (raw_) {
    text = phrase_;
  } else if (settings.renderer) {
    try {
      text = settings.renderer(phrase_, args_, localize);
    } catch (...) {
      text = fill_in(phrase_, args_);
    }
  } else {
    text = fill_in(phrase_, args_);
  }
  if (const Value* unknown = fields_.find("unknown_type")) {
    text = "Unknown exception type \"" + Tavrin::to_text(*unknown) + "\": " + text;
  }
  return text;
}

std::string Exception::to_en_string_no_id() const {
  return render(false);
}
std::string Exception::to_en_string() const {
  return "(XID " + id_ + ") " + render(false);
}
std::string Exception::to_locale_string_no_id() const {
  return render(settings.LOCALIZE_STRINGS);
}
std::string Exception::to_locale_string() const {
  return "(XID " + id_ + ") " + to_locale_string_no_id();
}
std::string Exception::to_string_no_id() const {
  return to_en_string_no_id();
}
std::string Exception::to_string() const {
  return to_en_string();
}

const char* Exception::what() const noexcept {
  try {
    if (what_.empty()) what_ = to_string();
    return what_.c_str();
  } catch (...) {
    return "Tavrin::Exception";
  }
}

void Exception::add_auxiliary_exception(ExceptionPtr e) {
  if (e) aux_.push_back(std::move(e));
}

void Exception::capture_stack() {
  stack_.clear();
  if (suppressors > 0) return;
  void* frames[64];
  int n = ::backtrace(frames, 64);
  char** names = ::backtrace_symbols(frames, n);
  if (!names) return;
  // Frame 0 is capture_stack, frame 1 create_impl: start at the caller of the creation.
  for (int i = 2; i < n; ++i) {
    stack_ += "\t";
    stack_ += names[i];
    stack_ += "\n";
  }
  std::free(names);
}

Exception::StackTraceSuppressor::StackTraceSuppressor() {
  ++suppressors;
}
Exception::StackTraceSuppressor::~StackTraceSuppressor() {
  if (active_) --suppressors;
}
Exception::StackTraceSuppressor::StackTraceSuppressor(StackTraceSuppressor&& o) noexcept
    : active_(o.active_) {
  o.active_ = false;
}
Exception::StackTraceSuppressor Exception::get_stack_trace_suppressor() {
  return StackTraceSuppressor();
}

void Exception::_reset_locale() {
  if (settings.reset_locale) settings.reset_locale();
}

void Exception::register_type(std::string type, std::string parent, Factory factory, MessageBuilder message) {
  types()[std::move(type)] = TypeInfo{std::move(parent), std::move(factory), std::move(message)};
}

std::optional<std::string> Exception::type_parent(std::string_view type) {
  if (type.empty()) return std::string();
  auto it = types().find(type);
  if (it == types().end()) return std::nullopt;
  return it->second.parent;
}

bool Exception::type_exists(std::string_view type) {
  return type.empty() || types().count(type) > 0;
}

std::vector<std::string> Exception::type_names() {
  std::vector<std::string> out;
  for (const auto& [name, info] : types()) out.push_back(name);
  return out;
}

std::string get_string(const std::exception& e) {
  if (auto* t = dynamic_cast<const Exception*>(&e)) return t->to_string();
  return e.what();
}
std::string get_string_no_id(const std::exception& e) {
  if (auto* t = dynamic_cast<const Exception*>(&e)) return t->to_string_no_id();
  return e.what();
}
std::string get_string(std::string_view plain_text) {
  return std::string(plain_text);
}
std::string get_string_no_id(std::string_view plain_text) {
  return std::string(plain_text);
}

namespace {
template <class F>
std::string text_of(const std::exception_ptr& p, F&& f) {
  if (!p) return "";
  try {
    std::rethrow_exception(p);
  } catch (const std::exception& e) {
    return f(e);
  } catch (const std::string& s) {
    return s;
  } catch (const char* s) {
    return s ? s : "";
  } catch (...) {
    return "unknown error";
  }
}
}  // namespace

std::string get_string(const std::exception_ptr& e) {
  return text_of(e, [](const std::exception& x) { return get_string(x); });
}
std::string get_string_no_id(const std::exception_ptr& e) {
  return text_of(e, [](const std::exception& x) { return get_string_no_id(x); });
}

void throw_exception(std::string_view type, std::string_view phrase, List args, Map extra) {
  Exception::create(type, phrase, std::move(args), std::move(extra))->raise();
}
void throw_exception(std::string_view type, Map fields) {
  Exception::create(type, std::move(fields))->raise();
}
void throw_raw(std::string_view type, std::string text, Map extra) {
  Exception::create_raw(type, std::move(text), std::move(extra))->raise();
}

std::string errno_name(int err) {
  const char* name = ::strerrorname_np(err);
  return name ? name : std::to_string(err);
}

std::string errno_text(int err) {
  ErrnoGuard keep;
  char buf[256];
  return ::strerror_r(err, buf, sizeof buf);
}

}  // namespace Tavrin
