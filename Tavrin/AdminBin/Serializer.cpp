#include "Tavrin/AdminBin/Serializer.hpp"

namespace Tavrin::AdminBin::Serializer {

Value LoadFile(Handle& fh, std::size_t max_length, std::string_view path) {
  return JSON::LoadFileNoSetUTF8(fh, max_length, path);
}
Value LoadFile(std::string_view file, std::size_t max_length, std::string_view path) {
  return JSON::LoadFileNoSetUTF8(file, max_length, path);
}
bool looks_like_serialized_data(std::string_view text) {
  return JSON::looks_like_json(text);
}
bool looks_like_serialized_data(Handle& fh) {
  return JSON::looks_like_json(fh);
}
Value SafeLoadFile(Handle& fh, std::string_view path) {
  return JSON::_LoadFile(fh, JSON::MAX_LOAD_LENGTH, JSON::DECODE_UTF8, path, false);
}
Value SafeLoadFile(std::string_view file, std::string_view path) {
  return JSON::_LoadFile(file, JSON::MAX_LOAD_LENGTH, JSON::DECODE_UTF8, path, false);
}
Value SafeLoad(std::string_view text, std::string_view path) {
  return JSON::LoadNoSetUTF8(text, path);
}
Value clone(const Value& value) {
  return JSON::LoadNoSetUTF8(JSON::Dump(value));
}

}  // namespace Tavrin::AdminBin::Serializer
