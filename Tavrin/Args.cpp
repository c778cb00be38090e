#include "Tavrin/Args.hpp"

#include <algorithm>

#include "Tavrin/API/Caught.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/Form/Utils.hpp"
#include "Tavrin/Records.hpp"
#include "Tavrin/Regex.hpp"

namespace Tavrin {

Args::Settings Args::settings;

namespace {

// Missing and empty names carry the list of names and their count.
std::pair<std::string, List> names_message(std::string_view one, std::string_view many, const Exception& e) {
  Value names = e.get("names");
  std::string joined;
  for (const auto& n : names.is_list() ? names.as_list() : List{}) {
    if (!joined.empty()) joined += "”, “";
    joined += Tavrin::to_text(n);
  }
  return {std::string(to_number(e.get("count")) == 1 ? one : many), {Value(joined)}};
}

struct Registrations {
  Registrations() {
    Exception::register_type<Exceptions::EmptyParameter>([](const Exception& e) {
      return names_message("Provide a non-empty value for “[_1]”.", "Provide non-empty values for “[_1]”.",
                           e);
    });
  }
} registrations;

template <class Type>
[[noreturn]] void raise_names(const std::vector<std::string>& names) {
  List list(names.begin(), names.end());
  const auto count = static_cast<long long>(names.size());
  std::string joined;
  for (const auto& n : names) joined += (joined.empty() ? "" : "”, “") + n;
  // MissingParameter words its message from "name"; EmptyParameter from "names".
  throw_exception<Type>(
      Map{{"name", Value(joined)}, {"names", Value(std::move(list))}, {"count", Value(count)}});
}

bool value_is_empty(const Value& v) {
  return v.is_undef() || (v.is_scalar() && Tavrin::to_text(v).empty());
}

}  // namespace

Args::Args(MapPtr args, const API::FunctionEntry* entry)
    : args_(args ? std::move(args) : std::make_shared<Map>()) {
  Map filter_map, sort_map, pagination_map;
  List columns;
  for (const auto& [name, value] : *args_) {
    if (!std::string_view(name).starts_with(API_PREFIX)) continue;
    std::string_view n(name);
    if (n.starts_with(PAGINATE_PREFIX)) pagination_map.set(n.substr(PAGINATE_PREFIX.size()), value);
    if (n.starts_with(FILTER_PREFIX)) filter_map.set(n.substr(FILTER_PREFIX.size()), value);
    if (n.starts_with(SORT_PREFIX)) sort_map.set(n.substr(SORT_PREFIX.size()), value);
    if (n.starts_with(COLUMNS_PREFIX)) columns.push_back(value);
  }
  if (!filter_map.empty()) build_filters(filter_map);
  if (!sort_map.empty()) build_sorts(sort_map, entry);
  if (!pagination_map.empty()) build_pagination(pagination_map);
  if (!columns.empty()) columns_ = std::make_shared<Columns>(Map{{"columns", Value(std::move(columns))}});
}

void Args::build_filters(const Map& filter_map) {
  for (auto& spec : Filter::Utils::parse_filters(filter_map)) {
    Value copy = Value(spec);
    if (value_is_empty(spec[1])) spec[1] = Value(settings.DEFAULT_FILTER_TYPE);
    try {
      filters_.push_back(std::make_shared<Filter>(spec[0], spec[1], spec[2]));
    } catch (...) {
      invalid_filters_.push_back({copy, API::caught_error_value(std::current_exception())});
    }
  }
}

void Args::build_sorts(const Map& sort_map, const API::FunctionEntry* entry) {
  for (const auto& spec : Sort::Utils::parse_sorts(sort_map)) {
    Map sort{{"column", spec[0]}, {"reverse", spec[1]}, {"method", spec[2]}};
    Value copy = Value(sort);
    if (value_is_empty(spec[2]) && entry) {
      auto it = entry->sort_method.find(Tavrin::to_text(spec[0]));
      if (it != entry->sort_method.end()) sort.set("method", Value(it->second));
    }
    if (!Sort::Utils::is_valid_sort_method(*sort.find("method")))
      sort.set("method", Value(settings.DEFAULT_SORT_METHOD));
    sort.set("reverse", Value(truthy(spec[1]) ? 1 : 0));
    try {
      sorts_.push_back(std::make_shared<Sort>(sort));
    } catch (...) {
      invalid_sorts_.push_back({copy, API::caught_error_value(std::current_exception())});
    }
  }
}

void Args::build_pagination(const Map& pagination_map) {
  Value copy = Value(pagination_map);
  auto digits_only = [](const Value* v) {
    if (!v || !v->is_scalar() || v->is_undef()) return false;
    std::string s = Tavrin::to_text(*v);
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  const Value* start = pagination_map.find("start");
  const Value* size = pagination_map.find("size");
  Map spec;
  // Callers count the first record as 1; the page object counts from 0. A start that reads as
  // 0 in any spelling ("0", "00") is the first record too, never one before it.
  if (!digits_only(start) || to_number(*start) == 0) {
    spec.set("start", Value(0));
  } else {
    std::string s = Tavrin::to_text(*start);
    if (s.size() <= 18)
      spec.set("start", Value(*Records::whole_number(s, 18) - 1));
    else
      spec.set("start", Value(s));  // out of range: the page object refuses it
  }
  if (!digits_only(size) || to_number(*size) < 1) {
    spec.set("size", Value(settings.DEFAULT_PAGE_SIZE));
  } else {
    spec.set("size", Value(Tavrin::to_text(*size)));
  }
  try {
    pagination_ = std::make_shared<Paginate>(spec);
  } catch (...) {
    invalid_pagination_ = Invalid{copy, API::caught_error_value(std::current_exception())};
  }
}

Value Args::get(std::string_view name) const {
  const Value* v = args_->find(name);
  return v ? *v : Value();
}

List Args::get(const std::vector<std::string>& names) const {
  List out;
  for (const auto& n : names) out.push_back(get(n));
  return out;
}

List Args::get_required(const std::vector<std::string>& names) const {
  std::vector<std::string> missing;
  for (const auto& n : names)
    if (!args_->contains(n)) missing.push_back(n);
  if (!missing.empty()) raise_names<Exceptions::MissingParameter>(missing);
  return get(names);
}

Value Args::get_required(std::string_view name) const {
  return get_required(std::vector<std::string>{std::string(name)}).back();
}

List Args::get_length_required(const std::vector<std::string>& names) const {
  List values = get_required(names);
  std::vector<std::string> empty;
  for (std::size_t i = 0; i < names.size(); ++i)
    if (value_is_empty(values[i])) empty.push_back(names[i]);
  if (!empty.empty()) raise_names<Exceptions::EmptyParameter>(empty);
  return values;
}

Value Args::get_length_required(std::string_view name) const {
  return get_length_required(std::vector<std::string>{std::string(name)}).back();
}

List Args::get_multiple(std::string_view name, Want want) const {
  Context::must_be_list(want, "get_multiple");
  const Regex pattern("\\A" + Regex::quote(name) + "(?:-[0-9]+)?\\z");
  std::vector<std::string> names;
  for (const auto& [key, value] : *args_)
    if (pattern.test(key)) names.push_back(key);
  List values;
  names = Form::Utils::restore_same_name_keys_order(Want::List, std::move(names));
  for (const auto& n : names) values.push_back(*args_->find(n));
  return values;
}

List Args::get_required_multiple(std::string_view name, Want want) const {
  Context::must_be_list(want, "get_required_multiple");
  List values = get_multiple(name);
  if (values.empty()) raise_names<Exceptions::MissingParameter>({std::string(name)});
  return values;
}

List Args::get_length_required_multiple(std::string_view name, Want want) const {
  Context::must_be_list(want, "get_length_required_multiple");
  List values = get_required_multiple(name);
  if (std::any_of(values.begin(), values.end(), value_is_empty))
    raise_names<Exceptions::EmptyParameter>({std::string(name)});
  return values;
}

List Args::get_length_multiple(std::string_view name, Want want) const {
  Context::must_be_list(want, "get_length_multiple");
  List values = get_multiple(name);
  if (std::any_of(values.begin(), values.end(), value_is_empty))
    raise_names<Exceptions::EmptyParameter>({std::string(name)});
  return values;
}

Map Args::map_length_required_multiple_to_key_values(std::string_view key_name,
                                                     std::string_view value_name) const {
  List keys = get_length_required_multiple(key_name);
  List values = get_length_required_multiple(value_name);
  if (keys.size() != values.size())
    throw_exception<Exceptions::InvalidParameter>(
        "The parameters “[_1]” and “[_2]” must have the same number of values.",
        {Value(key_name), Value(value_name)});
  Map out;
  for (std::size_t i = 0; i < keys.size(); ++i) out.set(Tavrin::to_text(keys[i]), values[i]);
  return out;
}

std::vector<std::string> Args::get_keys_like(const Regex& pattern, Want want) const {
  Context::must_be_list(want, "get_keys_like");
  std::vector<std::string> names;
  for (const auto& [key, value] : *args_)
    if (pattern.test(key)) names.push_back(key);
  return names;
}

List Args::get_args_like(const Regex& pattern, Want want) const {
  Context::must_be_list(want, "get_args_like");
  List values;
  for (const auto& n : get_keys_like(pattern)) values.push_back(*args_->find(n));
  return values;
}

bool Args::exists(std::string_view name) const {
  return args_->contains(name);
}

std::vector<std::string> Args::keys(Want want) const {
  Context::must_be_list(want, "keys");
  return args_->keys();
}

void Args::add(std::string_view name, Value value) {
  args_->set(name, std::move(value));
}

int Args::has_column(std::string_view name) const {
  return !columns_ || columns_->has(name) ? 1 : 0;
}

}  // namespace Tavrin
