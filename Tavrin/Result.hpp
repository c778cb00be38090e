// Tavrin::Result: the outcome of one API call — status, data, errors, warnings, messages,
// metadata — and the record of the filters, sorts and pagination already applied to its data.
//
// The call frame creates one per call and hands it to the API function, which fills it.
// for_public() is the reply record; TO_JSON() (the JSON form) also keeps the private fields.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Tavrin/Args.hpp"
#include "Tavrin/Value.hpp"

namespace Tavrin {

class Result : public Object {
 public:
  // Metadata keys of the system.
  static constexpr std::string_view RECORDS_BEFORE_FILTER = "records_before_filter";
  static constexpr std::string_view INVALID_COLUMNS = "invalid_columns";
  static constexpr std::string_view PAGINATE = "paginate";
  static constexpr std::string_view TRANSFORMED = "transformed";

  // Status 1, no data, no texts, empty metadata.
  Result();
  // A result whose fields are those of the map (data, errors, messages, warnings, status,
  // metadata and the private fields), taken as they are.
  static std::shared_ptr<Result> new_from_hashref(const Map& fields);
  // Replaces every field by the source's (shallow: containers stay shared); returns *this.
  Result& copy_from(const Result& source);

  const Value& data() const { return data_; }
  // Forgets the applied transforms, then stores the value.
  void data(Value value);
  int status() const { return status_; }
  void status(const Value& value) { status_ = truthy(value) ? 1 : 0; }
  const Value& total_results() const { return total_results_; }
  void total_results(Value n) { total_results_ = std::move(n); }
  // The whole metadata map.
  const Value& metadata() const { return metadata_; }
  // The value under a key; a false key ("" or "0") gives the whole map.
  Value metadata(const Value& key) const;
  // Stores under a key; a false key stores nothing.
  void metadata(const Value& key, Value value);
  const std::optional<std::string>& stage() const { return stage_; }
  // Sets (or with nullopt removes) the stage; returns the stage after the change.
  const std::optional<std::string>& stage(std::optional<std::string> name);

  // The lists of texts: undefined until the first text is added.
  const Value& errors() const { return errors_; }
  const Value& warnings() const { return warnings_; }
  const Value& messages() const { return messages_; }
  // The texts joined (a false joiner is a line end); "" when there are none.
  std::string errors_as_string(const Value& joiner = Value()) const;
  std::string messages_as_string(const Value& joiner = Value()) const;

  // A localized phrase; undefined, empty or white-space-only phrases are ignored. While a
  // stage runs the text is prefixed with the stage.
  void error(const Value& phrase, const List& args = {});
  void message(const Value& phrase, const List& args = {});
  // A text added as it stands; only an undefined text is ignored.
  void raw_error(const Value& text);
  void raw_warning(const Value& text);
  void raw_message(const Value& text);
  // Canned errors (the status stays as it is).
  void error_demo(const Value& feature);
  void error_feature(const Value& option);
  void error_quota();
  void error_weak(const Value& minimum_strength);
  // Sets data to the typed error payload of (type, pairs); adds no text.
  Result& set_typed_error(std::string_view type, const Map& extra = {});

  // --- transforms -------------------------------------------------------------------------------
  std::vector<std::shared_ptr<Args::Filter>> finished_filters() const { return done_filters_; }
  std::vector<std::shared_ptr<Args::Sort>> finished_sorts() const { return done_sorts_; }
  const std::shared_ptr<Args::Paginate>& finished_paginate() const { return done_pagination_; }
  // The argument object's filters (sorts) not applied yet, in their order there.
  std::vector<std::shared_ptr<Args::Filter>> unfinished_filters(const Args& args) const;
  std::vector<std::shared_ptr<Args::Sort>> unfinished_sorts(const Args& args) const;
  // Column selection, filters on named columns, wildcard filters, then sorts and pagination.
  void apply_any_filters_sorts_pagination(const Args& args);
  // Filters on named columns, then sorts and pagination.
  void apply_non_wildcard_filters_sorts_pagination(const Args& args);
  // Applies pending pagination whatever else is unfinished.
  void force_pagination(const Args& args);
  // Records a filter, sort or pagination object as applied; another object raises
  // InvalidParameter.
  void mark_as_done(const ObjectPtr& object);

  // --- reply forms ------------------------------------------------------------------------------
  // The public fields (names without a leading underscore), values shared.
  Map for_public() const;
  // Every field, private ones included.
  Map TO_JSON() const;

  std::string class_name() const override { return "Tavrin::Result"; }
  Value to_json_value() const override { return Value(TO_JSON()); }

 private:
  Value data_;
  Value errors_;
  Value messages_;
  Value warnings_;
  int status_ = 1;
  std::vector<std::shared_ptr<Args::Filter>> done_filters_;
  std::vector<std::shared_ptr<Args::Sort>> done_sorts_;
  std::shared_ptr<Args::Paginate> done_pagination_;
  Value total_results_;
  Value metadata_ = Value::map();
  std::optional<std::string> stage_;

  void add_localized(Value& slot, const Value& phrase, const List& args);
  void reset_transform_state();
  void apply_named_filters(const Args& args);
  void apply_wildcard_filters(const Args& args);
  void apply_sorts_and_pagination(const Args& args);
  bool is_done(const std::shared_ptr<Args::Filter>& f) const;
  bool is_done(const std::shared_ptr<Args::Sort>& s) const;
};

}  // namespace Tavrin
