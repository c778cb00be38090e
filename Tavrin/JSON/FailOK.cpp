#include "Tavrin/JSON/FailOK.hpp"

namespace Tavrin::JSON::FailOK {

Value guarded(const std::function<Value()>& load) {
  try {
    return load();
  } catch (const std::exception&) {
    return Value();
  }
}

bool LoadJSONModule() {
  return true;
}
Value LoadFile(Handle& fh, std::string_view path, int decode) {
  return guarded([&] { return JSON::LoadFile(fh, path, decode); });
}
Value LoadFile(std::string_view file, std::string_view path, int decode) {
  return guarded([&] { return JSON::LoadFile(file, path, decode); });
}

}  // namespace Tavrin::JSON::FailOK
