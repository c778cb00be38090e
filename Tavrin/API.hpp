// Tavrin::API: the one door through which every API call runs.
//
// execute(module, function, args) checks the function name, finds the module in the registry
// (Tavrin/API/Registry.hpp), applies the application, persona and requirement checks, builds
// the argument object, runs the event handler's hooks when they are switched on, calls the
// function inside an exception guard, applies the requested filters, sorts and pagination to
// list data, and always hands back a result: a failed check or a failing function gives an
// error text and status 0, never an exception (the steps that run outside the guards are
// listed at execute).
#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

#include "Tavrin/API/Registry.hpp"
#include "Tavrin/API/Services.hpp"
#include "Tavrin/API/Table.hpp"
#include "Tavrin/Args.hpp"
#include "Tavrin/Result.hpp"
#include "Tavrin/Shared.hpp"

namespace Tavrin::API {

// The longest function name that can be called.
inline constexpr std::size_t MAX_FUNCTION_NAME_LENGTH = 1024;
// The application whose calls the allow-list of Tavrin::AppSafe restricts.
inline constexpr std::string_view WEBMAIL_APP = "webmail";
inline constexpr std::string_view API_VERSION = "3";
// The result stages while hooks run.
inline constexpr std::string_view PRE_STAGE = "pre";
inline constexpr std::string_view POST_STAGE = "post";
// Form arguments that the API mode consumes, and the output formats.
inline constexpr std::string_view OUTPUT_JSON = "json";
inline constexpr std::string_view OUTPUT_XML = "xml";

// Runs module::function with a copy of the arguments (the caller's map is never changed).
// Exceptions leave it only from the steps outside its guards: reading the account record for
// the persona check, the worker delegation, the JSON argument check, the hooks, the API log,
// and an analytics failure in a development sandbox.
std::shared_ptr<Result> execute(std::string_view module, std::string_view function, const Map& args = {});
// As execute; a failed call raises a Generic exception whose text is the result's errors.
std::shared_ptr<Result> execute_or_die(std::string_view module, std::string_view function,
                                       const Map& args = {});
// The function itself; raises for an invalid module name, a function name that fails the name
// rule, a module that cannot be loaded and a function the module lacks. No cache is used.
Function get_coderef(std::string_view module, std::string_view function);
// Serves one call from a parsed form (api.module, api.function, api.output = json or xml) and
// writes the serialized reply to `out`; returns whether the write succeeded.
bool run_api_mode(Map form, std::ostream& out);
// Forgets the located functions.
void clear_cache();

// --- the legacy API-2 bridge ------------------------------------------------------------------
// The markup around an error that wrap_deprecated prints, and the lead of a printed message.
inline constexpr std::string_view DEPRECATED_ERROR_OPEN = "<span class=\"api-error-msg\">";
inline constexpr std::string_view DEPRECATED_ERROR_CLOSE = "</span>\n";
inline constexpr std::string_view DEPRECATED_MESSAGE_LEAD = "Info: ";

// Runs an API function for a legacy API-2 function (Tavrin::Api2::Exec). Takes api2_state_key
// out of the caller's map and runs the reduced frame (_execute); with a state key, records in
// Tavrin::Api2::Exec::STATE what the function already filtered, sorted and paginated, so that the
// executor does not do it again. The result's errors that the module's legacy error text
// (Tavrin::TNERROR) does not hold yet are appended to it and, unless api.quiet is set or the
// template parser runs in its alternate mode, printed to the selected output (HTML-escaped
// unless api.html_encode_messages is present and false), and so are its messages.
std::shared_ptr<Result> wrap_deprecated(std::string_view module, std::string_view function, Map& args);
// The reduced frame: name rule and module, persona, requirements, worker delegation, the legacy
// argument conversion, the argument object (its failure raises) and the function in its guard.
// No application or JSON check, hooks, API log, analytics or post-call transform.
std::shared_ptr<Result> _execute(std::string_view module, std::string_view function, const Map& args);
// Turns the legacy filter, sort and pagination arguments (api2_filter..., api2_sort...,
// api2_paginate...) into the frame's (api.filter_..., api.sort_..., api.paginate_...) and drops
// every other api2_ argument.
void _make_meta_from_api2_args(Map& args);
// Records under the state key what the result's data already went through.
void _fill_out_api2_state_key_from_result(const std::string& key, const Result& result);
// A filter as the legacy interface names it: (column, type, term).
List _vemo_filter_to_api2(const Args::Filter& filter);
// A sort as the legacy interface names it: {column, reverse, method}.
Map _vemo_sort_to_api2(const Args::Sort& sort);
// Whether this is a development sandbox (its marker file exists): analytics failures then raise.
bool _is_sandbox();
// 1 when the name may be called: at most 1024 characters of letters, digits and "_", not
// beginning with "_".
int _function_is_safe(std::string_view name);

// The reply of a result: JSON text, or XML with "result" as the root element; a line end last.
std::string _serialize_result(const Result& result, std::string_view output);
// The pagination metadata record of a result.
Map _make_paginate_metadata(const Args::Paginate& pagination, const Result& result);

}  // namespace Tavrin::API
