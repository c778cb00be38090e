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

#include "Tavrin/API/Account.hpp"
#include "Tavrin/API/Registry.hpp"
#include "Tavrin/API/Services.hpp"
#include "Tavrin/API/Table.hpp"
#include "Tavrin/Args.hpp"
#include "Tavrin/Result.hpp"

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
std::shared_ptr<Result> execute_or_die(std::string_view module, std::string_view function, const Map& args = {});
// The function itself; raises for an invalid module name, a function name that fails the name
// rule, a module that cannot be loaded and a function the module lacks. No cache is used.
Function get_coderef(std::string_view module, std::string_view function);
// Serves one call from a parsed form (api.module, api.function, api.output = json or xml) and
// writes the serialized reply to `out`; returns whether the write succeeded.
bool run_api_mode(Map form, std::ostream& out);
// Forgets the located functions.
void clear_cache();
// 1 when the name may be called: at most 1024 characters of letters, digits and "_", not
// beginning with "_".
int _function_is_safe(std::string_view name);

// The reply of a result: JSON text, or XML with "result" as the root element; a line end last.
std::string _serialize_result(const Result& result, std::string_view output);
// The pagination metadata record of a result.
Map _make_paginate_metadata(const Args::Paginate& pagination, const Result& result);

}  // namespace Tavrin::API
