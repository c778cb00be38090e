/*
 * Collects what one call produces and applies the caller's filters, sorts and page to its data in
 * place. Texts are either localized through add_localized or pushed as they are. Sorts wait until
 * the filters are finished, and pagination waits for both unless force_pagination is called;
 * mark_as_done keeps the record that lets this work be spread over several calls. Storing new data
 * wipes that record. new_from_hashref and TO_JSON read and write the same keys, private ones
 * included.
 */
#include "Tavrin/Result.hpp"

#include <algorithm>

#include "Tavrin/APICommon/Error.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/Exception/Localize.hpp"

namespace Tavrin {

namespace {

constexpr std::string_view DEFAULT_JOINER = "\n";

// An empty string counts as blank, since all_of is true for an empty range.
bool blank(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
}

// An undefined list gives an empty string. With the joiner “, ” the texts a and b become “a, b”;
// an empty joiner is false and so falls back to the default.
std::string join(const Value& list, const Value& joiner) {
  if (!list.is_list()) return {};
  const std::string sep = truthy(joiner) ? Tavrin::to_text(joiner) : std::string(DEFAULT_JOINER);
  std::string out;
  bool first = true;
  for (const auto& t : list.as_list()) {
    if (!first) out += sep;
    out += Tavrin::to_text(t);
    first = false;
  }
  return out;
}

template <class T>
std::vector<std::shared_ptr<T>> objects_of(const Value* list) {
  std::vector<std::shared_ptr<T>> out;
  if (!list || !list->is_list()) return out;
  for (const auto& v : list->as_list())
    if (v.is_object())
      if (auto p = std::dynamic_pointer_cast<T>(v.object())) out.push_back(p);
  return out;
}

template <class T>
Value list_of(const std::vector<std::shared_ptr<T>>& objects) {
  List out;
  for (const auto& o : objects) out.push_back(Value(ObjectPtr(o)));
  return Value(std::move(out));
}

}  // namespace

Result::Result() = default;

// Absent keys keep the defaults. The data is stored directly, not through data(), and the status
// goes through its setter, which reduces it to 0 or 1.
std::shared_ptr<Result> Result::new_from_hashref(const Map& fields) {
  auto r = std::make_shared<Result>();
  auto take = [&](std::string_view key, Value& slot) {
    if (const Value* v = fields.find(key)) slot = *v;
  };
  take("data", r->data_);
  take("errors", r->errors_);
  take("messages", r->messages_);
  take("warnings", r->warnings_);
  if (const Value* v = fields.find("status")) r->status(*v);
  take("metadata", r->metadata_);
  take("_total_results", r->total_results_);
  if (const Value* v = fields.find("_stage"); v && !v->is_undef()) r->stage_ = Tavrin::to_text(*v);
  r->done_filters_ = objects_of<Args::Filter>(fields.find("_done_filters"));
  r->done_sorts_ = objects_of<Args::Sort>(fields.find("_done_sorts"));
  if (const Value* v = fields.find("_done_pagination"); v && v->is_object())
    r->done_pagination_ = std::dynamic_pointer_cast<Args::Paginate>(v->object());
  return r;
}

Result& Result::copy_from(const Result& source) {
  if (this != &source) {
    data_ = source.data_;
    errors_ = source.errors_;
    messages_ = source.messages_;
    warnings_ = source.warnings_;
    status_ = source.status_;
    // The done vectors are copied, so marking a transform in one result later does not mark it in
    // the other.
    done_filters_ = source.done_filters_;
    done_sorts_ = source.done_sorts_;
    done_pagination_ = source.done_pagination_;
    total_results_ = source.total_results_;
    metadata_ = source.metadata_;
    stage_ = source.stage_;
  }
  return *this;
}

// If the record of applied transforms stayed, is_done would skip filters and sorts that the new
// data still needs.
void Result::data(Value value) {
  reset_transform_state();
  data_ = std::move(value);
}

void Result::reset_transform_state() {
  done_filters_.clear();
  done_sorts_.clear();
  done_pagination_.reset();
  total_results_ = Value();
  // With the key gone, the next apply_named_filters counts the new records; other metadata stays.
  if (metadata_.is_map()) metadata_.as_map().erase(RECORDS_BEFORE_FILTER);
}

Value Result::metadata(const Value& key) const {
  if (!truthy(key)) return metadata_;
  if (!metadata_.is_map()) return Value();
  const Value* v = metadata_.find(Tavrin::to_text(key));
  return v ? *v : Value();
}

void Result::metadata(const Value& key, Value value) {
  if (!truthy(key)) return;
  // new_from_hashref may have stored something that is not a map, so it is replaced before the
  // write.
  if (!metadata_.is_map()) metadata_ = Value::map();
  metadata_.as_map().set(Tavrin::to_text(key), std::move(value));
}

const std::optional<std::string>& Result::stage(std::optional<std::string> name) {
  stage_ = std::move(name);
  return stage_;
}

std::string Result::errors_as_string(const Value& joiner) const {
  return join(errors_, joiner);
}
std::string Result::messages_as_string(const Value& joiner) const {
  return join(messages_, joiner);
}

void Result::add_localized(Value& slot, const Value& phrase, const List& args) {
  if (phrase.is_undef()) return;
  const std::string text = Tavrin::to_text(phrase);
  if (blank(text)) return;
  std::string out = API::localize(text, args);
  // The prefix is added after localizing, so the phrase is looked up without it; with the stage
  // “init” the text starts with “(init stage) ”.
  if (stage_) out = "(" + *stage_ + " stage) " + out;
  slot.push(Value(std::move(out)));
}

void Result::error(const Value& phrase, const List& args) {
  add_localized(errors_, phrase, args);
}
void Result::message(const Value& phrase, const List& args) {
  add_localized(messages_, phrase, args);
}

void Result::raw_error(const Value& text) {
  if (!text.is_undef()) errors_.push(text);
}
void Result::raw_warning(const Value& text) {
  if (!text.is_undef()) warnings_.push(text);
}
void Result::raw_message(const Value& text) {
  if (!text.is_undef()) messages_.push(text);
}

void Result::error_demo(const Value& feature) {
  error("This feature is not available in demo mode: [_1]", {feature});
}
void Result::error_feature(const Value& option) {
  error("This feature is not enabled for your account: [_1]", {option});
}
void Result::error_quota() {
  error("You have reached your disk quota.");
}
void Result::error_weak(const Value& minimum_strength) {
  error("The password is too weak. Use a password with a strength of at least [_1].", {minimum_strength});
}

Result& Result::set_typed_error(std::string_view type, const Map& extra) {
  data(APICommon::Error::convert_to_payload(type, extra));
  return *this;
}

// Pointers are compared, not contents: an equal filter built anew still counts as unfinished.
bool Result::is_done(const std::shared_ptr<Args::Filter>& f) const {
  return std::find(done_filters_.begin(), done_filters_.end(), f) != done_filters_.end();
}
bool Result::is_done(const std::shared_ptr<Args::Sort>& s) const {
  return std::find(done_sorts_.begin(), done_sorts_.end(), s) != done_sorts_.end();
}

std::vector<std::shared_ptr<Args::Filter>> Result::unfinished_filters(const Args& args) const {
  std::vector<std::shared_ptr<Args::Filter>> out;
  for (const auto& f : args.filters())
    if (!is_done(f)) out.push_back(f);
  return out;
}

std::vector<std::shared_ptr<Args::Sort>> Result::unfinished_sorts(const Args& args) const {
  std::vector<std::shared_ptr<Args::Sort>> out;
  for (const auto& s : args.sorts())
    if (!is_done(s)) out.push_back(s);
  return out;
}

// A null pointer fails all three casts and is reported as “(none)”. Filters and sorts are appended
// without a check for duplicates, so the callers here ask is_done first.
void Result::mark_as_done(const ObjectPtr& object) {
  if (auto p = std::dynamic_pointer_cast<Args::Paginate>(object)) {
    done_pagination_ = p;
  } else if (auto f = std::dynamic_pointer_cast<Args::Filter>(object)) {
    done_filters_.push_back(f);
  } else if (auto s = std::dynamic_pointer_cast<Args::Sort>(object)) {
    done_sorts_.push_back(s);
  } else {
    List accepted = {Value("Tavrin::Args::Filter"), Value("Tavrin::Args::Paginate"),
                     Value("Tavrin::Args::Sort")};
    throw_exception<Exceptions::InvalidParameter>(
        "The object “[_2]” is not one of: [_1]",
        {Value("Tavrin::Args::Filter, Tavrin::Args::Paginate, Tavrin::Args::Sort"),
         Value(object ? object->class_name() : std::string("(none)"))},
        {{"accepted", Value(std::move(accepted))}, {"object", object ? Value(object) : Value()}});
  }
}

// Transforms work on the data's list itself, so that callers sharing it see the result.
void Result::apply_named_filters(const Args& args) {
  const auto filters = args.filters();
  if (filters.empty()) return;
  if (!data_.is_list()) return;
  List& records = data_.as_list();
  // Written once, before the filters below run: with 50 records cut to 10, a second call still
  // reports 50. An empty list records 0.
  if (metadata(Value(RECORDS_BEFORE_FILTER)).is_undef())
    metadata(Value(RECORDS_BEFORE_FILTER), Value(static_cast<long long>(records.size())));
  if (records.empty()) return;
  for (const auto& f : filters) {
    if (is_done(f)) continue;
    // The first record stands for all. A filter whose column it lacks stays unfinished, as do the
    // filters left once the list is empty.
    if (records.empty() || !records.front().find(Tavrin::to_text(f->column()))) continue;
    f->apply(records);
    mark_as_done(f);
  }
}

// Has to run after apply_named_filters, which counts the records before a wildcard filter can
// shorten the list.
void Result::apply_wildcard_filters(const Args& args) {
  if (!data_.is_list()) return;
  for (const auto& f : args.filters()) {
    if (!Args::Filter::Utils::column_is_wildcard(f->column())) continue;
    f->apply(data_.as_list());
    if (!is_done(f)) mark_as_done(f);
  }
}

void Result::apply_sorts_and_pagination(const Args& args) {
  // A page cut before the last filter has run would hold the wrong records.
  if (!unfinished_filters(args).empty()) return;
  const auto sorts = args.sorts();
  // Runs backwards, so the sort listed first is applied last and decides the main order: for sorts
  // a, b the list is ordered by b and then by a.
  for (auto it = sorts.rbegin(); it != sorts.rend(); ++it) {
    const auto& s = *it;
    if (is_done(s)) continue;
    const bool has_records = data_.is_list() && !data_.as_list().empty();
    // A missing column stops the whole run, since this sort must still be applied before the ones
    // listed ahead of it.
    if (has_records && !data_.as_list().front().find(Tavrin::to_text(s->column()))) break;
    if (has_records) s->apply(data_.as_list());
    // Without records there is nothing to order, so the sort is marked at once and does not hold
    // back pagination.
    mark_as_done(s);
  }
  if (unfinished_sorts(args).empty()) force_pagination(args);
}

void Result::apply_any_filters_sorts_pagination(const Args& args) {
  if (const auto& columns = args.columns()) {
    std::optional<std::string> msg;
    List invalid;
    if (data_.is_list()) columns->apply(columns->_columns(), data_.as_list(), msg, invalid);
    if (msg) raw_message(Value(*msg));
    if (!invalid.empty()) metadata(Value(INVALID_COLUMNS), Value(std::move(invalid)));
  }
  apply_named_filters(args);
  apply_wildcard_filters(args);
  apply_sorts_and_pagination(args);
}

// A wildcard filter not yet marked stays unfinished here, and sorts and pagination then wait for
// it.
void Result::apply_non_wildcard_filters_sorts_pagination(const Args& args) {
  apply_named_filters(args);
  apply_sorts_and_pagination(args);
}

void Result::force_pagination(const Args& args) {
  const auto& p = args.paginate();
  // A second run would cut a page out of the page.
  if (!p || done_pagination_ || !data_.is_list()) return;
  total_results_ = Value(p->apply(data_.as_list()));
  mark_as_done(p);
}

Map Result::for_public() const {
  return Map{{"data", data_},         {"errors", errors_},        {"messages", messages_},
             {"warnings", warnings_}, {"status", Value(status_)}, {"metadata", metadata_}};
}

// An unset stage is left out, whereas absent pagination is written as an undefined value;
// new_from_hashref reads both as none.
Map Result::TO_JSON() const {
  Map out = for_public();
  out.set("_done_filters", list_of(done_filters_));
  out.set("_done_sorts", list_of(done_sorts_));
  out.set("_done_pagination", done_pagination_ ? Value(ObjectPtr(done_pagination_)) : Value());
  out.set("_total_results", total_results_);
  if (stage_) out.set("_stage", Value(*stage_));
  return out;
}

}  // namespace Tavrin
