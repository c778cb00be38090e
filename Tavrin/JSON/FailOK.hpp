// Tavrin::JSON::FailOK: loaders for callers that must
// not fail. The front end is linked in, so loading the module always succeeds; the file loaders
// turn every failure into an undefined value.
#pragma once

#include <functional>
#include <string_view>

#include "Tavrin/Handle.hpp"
#include "Tavrin/JSON.hpp"

namespace Tavrin::JSON::FailOK {

// The value of load(), or undefined when it raises anything.
Value guarded(const std::function<Value()>& load);

// True: the front end is part of the program.
bool LoadJSONModule();
// JSON::LoadFile, or undefined on any failure.
Value LoadFile(Handle& fh, std::string_view path = {}, int decode = NO_DECODE_UTF8);
Value LoadFile(std::string_view file, std::string_view path = {}, int decode = NO_DECODE_UTF8);

}  // namespace Tavrin::JSON::FailOK
