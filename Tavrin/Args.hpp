// Tavrin::Args: the named arguments of one API call and the transform requests parsed out of
// them (filters, sorts, pagination, column selection).
//
// Transform arguments all begin with "api."; the kind is chosen by the longer prefix:
//   api.filter_column, api.filter_type, api.filter_term       (numbered: api.filter_column_2 ...)
//   api.sort_column, api.sort_reverse, api.sort_method        (numbered: api.sort_column_2 ...)
//   api.paginate_start (1-based), api.paginate_size
//   api.columns_<anything>: each value names one column to keep
// The argument map is shared with whoever built the object: add() changes it.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Tavrin/API/Table.hpp"
#include "Tavrin/Context.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/Value.hpp"

namespace Tavrin {

class Regex;

class Args {
 public:
  class Filter;
  class Sort;
  class Paginate;
  class Columns;

  // The defaults that stand in for what a request leaves out.
  struct Settings {
    std::string DEFAULT_FILTER_TYPE = "contains";
    std::string DEFAULT_SORT_METHOD = "lexicographic";
    long long DEFAULT_PAGE_SIZE = 20;
  };
  static Settings settings;

  // The argument prefixes.
  static constexpr std::string_view API_PREFIX = "api.";
  static constexpr std::string_view PAGINATE_PREFIX = "api.paginate_";
  static constexpr std::string_view FILTER_PREFIX = "api.filter_";
  static constexpr std::string_view SORT_PREFIX = "api.sort_";
  static constexpr std::string_view COLUMNS_PREFIX = "api.columns_";

  // A transform request that its class refused: the request as given and the error.
  struct Invalid {
    Value spec;
    Value error;  // a product exception (object) or a text
  };

  // Builds the object over the argument map (a new empty one when null), with the function's
  // table entry (may be null). Invalid filters, sorts and pagination are recorded, not raised;
  // an invalid column selection raises.
  explicit Args(MapPtr args = nullptr, const API::FunctionEntry* entry = nullptr);

  // --- reading ----------------------------------------------------------------------------------
  // The value of a name (undefined when absent).
  Value get(std::string_view name) const;
  // The values of the names, in order.
  List get(const std::vector<std::string>& names) const;
  // As get, raising MissingParameter (fields names, count) when a name is absent; an undefined
  // value counts as present.
  Value get_required(std::string_view name) const;
  List get_required(const std::vector<std::string>& names) const;
  // As get_required, then raising EmptyParameter (fields names, count) when a value is
  // undefined or of length 0.
  Value get_length_required(std::string_view name) const;
  List get_length_required(const std::vector<std::string>& names) const;

  // The values of a name and of its repeated forms (name-1, name-2 ...) in submitted order.
  // For list callers only (a ContextError otherwise).
  List get_multiple(std::string_view name, Want want = Want::List) const;
  // As get_multiple; raises MissingParameter naming the name when there is no value.
  List get_required_multiple(std::string_view name, Want want = Want::List) const;
  // As get_required_multiple; raises EmptyParameter naming the name when a value is empty.
  List get_length_required_multiple(std::string_view name, Want want = Want::List) const;
  // As get_multiple; raises EmptyParameter when a value is empty (no values is allowed).
  List get_length_multiple(std::string_view name, Want want = Want::List) const;
  // Pairs the values of two repeated names by position (a later duplicate key wins); lists of
  // different lengths raise InvalidParameter naming both names.
  Map map_length_required_multiple_to_key_values(std::string_view key_name,
                                                 std::string_view value_name) const;
  // The names that match the pattern (in map order), and their values.
  std::vector<std::string> get_keys_like(const Regex& pattern, Want want = Want::List) const;
  List get_args_like(const Regex& pattern, Want want = Want::List) const;
  bool exists(std::string_view name) const;
  std::vector<std::string> keys(Want want = Want::List) const;
  const MapPtr& get_raw_args_hr() const { return args_; }

  // Stores a value in the (shared) argument map.
  void add(std::string_view name, Value value);

  // --- transform requests -----------------------------------------------------------------------
  std::vector<std::shared_ptr<Filter>> filters() const { return filters_; }
  std::vector<std::shared_ptr<Sort>> sorts() const { return sorts_; }
  const std::shared_ptr<Paginate>& paginate() const { return pagination_; }
  const std::shared_ptr<Columns>& columns() const { return columns_; }
  // 1 when no column selection was requested, else whether the name is selected.
  int has_column(std::string_view name) const;
  std::vector<Invalid> invalid_filters() const { return invalid_filters_; }
  std::vector<Invalid> invalid_sorts() const { return invalid_sorts_; }
  // The pagination failure, when there was one.
  const std::optional<Invalid>& invalid_paginate() const { return invalid_pagination_; }

 private:
  MapPtr args_;
  std::vector<std::shared_ptr<Filter>> filters_;
  std::vector<Invalid> invalid_filters_;
  std::vector<std::shared_ptr<Sort>> sorts_;
  std::vector<Invalid> invalid_sorts_;
  std::shared_ptr<Paginate> pagination_;
  std::optional<Invalid> invalid_pagination_;
  std::shared_ptr<Columns> columns_;

  void build_filters(const Map& filter_map);
  void build_sorts(const Map& sort_map, const API::FunctionEntry* entry);
  void build_pagination(const Map& pagination_map);
};

}  // namespace Tavrin

namespace Tavrin::Exceptions {
// Required arguments that are present but empty: fields names (list) and count.
TAVRIN_EXCEPTION_TYPE_DECLARE(EmptyParameter, ::Tavrin::Exception, "EmptyParameter")
}  // namespace Tavrin::Exceptions

#include "Tavrin/Args/Columns.hpp"
#include "Tavrin/Args/Filter.hpp"
#include "Tavrin/Args/Paginate.hpp"
#include "Tavrin/Args/Sort.hpp"
