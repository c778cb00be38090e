// Tavrin::AdminBin::Serializer::FailOK: the serializer's loaders for callers that must not fail.
#pragma once

#include <string_view>

#include "Tavrin/Handle.hpp"
#include "Tavrin/Value.hpp"

namespace Tavrin::AdminBin::Serializer::FailOK {

bool LoadModule();
// Serializer::LoadFile (no limit), or undefined on any failure.
Value LoadFile(Handle& fh, std::string_view path = {});
Value LoadFile(std::string_view file, std::string_view path = {});

}  // namespace Tavrin::AdminBin::Serializer::FailOK
