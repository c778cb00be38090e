#include "Tavrin/AdminBin/Serializer/FailOK.hpp"

#include "Tavrin/AdminBin/Serializer.hpp"
#include "Tavrin/JSON/FailOK.hpp"

namespace Tavrin::AdminBin::Serializer::FailOK {

bool LoadModule() {
  return true;
}
Value LoadFile(Handle& fh, std::string_view path) {
  return JSON::FailOK::guarded([&] { return Serializer::LoadFile(fh, 0, path); });
}
Value LoadFile(std::string_view file, std::string_view path) {
  return JSON::FailOK::guarded([&] { return Serializer::LoadFile(file, 0, path); });
}

}  // namespace Tavrin::AdminBin::Serializer::FailOK
