/*
 * Keeps a phrase and its arguments apart until text is wanted, then hands them to a renderer hook,
 * or fills the arguments in plainly when there is no hook or it fails. Objects are made through
 * create(), which checks the class name against a process-wide map of classes and their parents;
 * clone_with_args() and thaw() go through it too. A count of live guards decides whether
 * to_json_value() yields text or the list that thaw() reads.
 */
#include "Tavrin/LocaleString.hpp"

#include <map>

#include "Tavrin/ErrnoGuard.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/Locale/Log.hpp"
#include "Tavrin/ProcessState.hpp"

namespace Tavrin {

LocaleString::Settings LocaleString::settings;

namespace {

// class -> parent class ("" for the root).
std::map<std::string, std::string, std::less<>>& classes() {
  // Built on first use, so classes can be registered from static initializers in other files
  // whatever their order.
  static std::map<std::string, std::string, std::less<>> c{{LocaleString::CLASS, ""}};
  return c;
}

// Freeze guards alive in this process.
int freeze_depth = 0;
ProcessStateRegistrar reg("Tavrin::LocaleString JSON mode", [] { freeze_depth = 0; });

bool derives_from(std::string_view name, std::string_view ancestor) {
  // The hop limit ends the walk when registered parents form a loop.
  for (int hops = 0; hops < 64; ++hops) {
    if (name == ancestor) return true;
    auto it = classes().find(name);
    if (it == classes().end() || it->second.empty()) return false;
    name = it->second;
  }
  return false;
}

// The base constructor is protected and std::make_shared needs a public one, which this type
// supplies.
struct Made : LocaleString {
  Made(std::string c, std::string p, List a) : LocaleString(std::move(c), std::move(p), std::move(a)) {}
};

}  // namespace

void LocaleString::register_class(std::string name, std::string parent) {
  classes()[std::move(name)] = std::move(parent);
}

LocaleStringPtr LocaleString::create(std::string_view phrase, List args, std::string_view class_name) {
  if (phrase.empty())
    throw_raw<Exceptions::Generic>("A translatable string needs a phrase that is not empty.");
  if (!classes().count(class_name))
    throw_raw<Exceptions::Generic>("“" + std::string(class_name) + "” is not a translatable-string class.");
  return std::make_shared<Made>(std::string(class_name), std::string(phrase), std::move(args));
}

std::string LocaleString::render(bool localize) const {
  ErrnoGuard keep;
  auto hook = settings.renderer ? settings.renderer : Exception::settings.renderer;
  if (hook) {
    try {
      return hook(phrase_, args_, localize);
    } catch (const std::exception& e) {
      // A failing hook costs only the translation: after the warning, control falls through to the
      // plain fill-in below.
      Tavrin::Locale::Log::warn(std::string("The locale handle is not available: ") + e.what());
    }
  }
  return Exception::fill_in(phrase_, args_);
}

std::string LocaleString::to_string() const {
  return render(true);
}
std::string LocaleString::to_en_string() const {
  return render(false);
}

Value LocaleString::to_json_value() const {
  if (json_frozen()) return Value(_to_list_ref());
  return Value(to_string());
}

LocaleStringPtr LocaleString::clone_with_args(List args) const {
  return create(phrase_, std::move(args), class_);
}

List LocaleString::to_list() const {
  List out{Value(phrase_)};
  out.insert(out.end(), args_.begin(), args_.end());
  return out;
}

List LocaleString::_to_list_ref() const {
  List out{Value(class_), Value(phrase_)};
  out.insert(out.end(), args_.begin(), args_.end());
  return out;
}

LocaleString::_JSON_MODE::_JSON_MODE()
    : Finally([] {
        // The reset callback can zero the count while a guard is alive. Without this check the
        // count would drop to -1, and the next guard would raise it only to 0 and freeze nothing.
        if (freeze_depth > 0) --freeze_depth;
      }) {
  ++freeze_depth;
}

std::unique_ptr<LocaleString::_JSON_MODE> LocaleString::set_json_to_freeze() {
  return std::make_unique<_JSON_MODE>();
}

bool LocaleString::json_frozen() {
  return freeze_depth > 0;
}

LocaleStringPtr LocaleString::thaw(const Value& frozen, std::string_view class_name) {
  if (!frozen.is_list()) {
    throw_raw<Exceptions::Generic>("Only a list can be thawed into a translatable string, not “" +
                                   Tavrin::to_text(frozen) + "”.");
  }
  const List& l = frozen.as_list();
  if (l.size() < 2)
    throw_raw<Exceptions::Generic>("A frozen translatable string needs a class and a phrase.");
  // For ["A", "Hello [_1]", "Bob"] the phrase is "Hello [_1]" and the arguments are ["Bob"].
  // create() still raises when the phrase is empty or class_name is not registered.
  return create(Tavrin::to_text(l[1]), List(l.begin() + 2, l.end()), class_name);
}

int LocaleString::is_frozen(const Value& value, std::string_view class_name) {
  if (!value.is_list() || value.as_list().size() < 2) return 0;
  const Value& first = value.as_list()[0];
  if (!first.is_bytes()) return 0;
  // Names are compared before any lookup, so class_name itself matches even when unregistered; a
  // derived class matches only through its registered parents.
  return derives_from(first.as_bytes(), class_name) ? 1 : 0;
}

}  // namespace Tavrin
