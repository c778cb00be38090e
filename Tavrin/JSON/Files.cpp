// The file functions of the JSON front end.
#include <fcntl.h>
#include <unistd.h>

#include "Tavrin/Autodie.hpp"
#include "Tavrin/Carp.hpp"
#include "Tavrin/Debug.hpp"
#include "Tavrin/ErrnoGuard.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/JSON.hpp"
#include "Tavrin/UTF8/Strict.hpp"

namespace Tavrin::JSON {
namespace {

constexpr std::size_t kBlock = 1 << 16;

void warn(const std::string& text) {
  if (settings.warn) {
    settings.warn(text);
    return;
  }
  Debug::log_warn(text);
}

// Reads to the end of the handle, or until `max` bytes when max is above 0.
std::string read_from(Handle& fh, std::size_t max) {
  std::string data;
  while (max == 0 || data.size() < max) {
    std::size_t want = max ? std::min(kBlock, max - data.size()) : kBlock;
    if (Autodie::read(fh, data, want, data.size()) == 0) break;
  }
  return data;
}

Value decode_data(std::string& data, int decode, std::string_view label, bool relaxed) {
  if (decode == DECODE_UTF8) {
    UTF8::Strict::decode(data);
    return relaxed ? LoadNoSetUTF8Relaxed(data, label) : LoadNoSetUTF8(data, label);
  }
  return relaxed ? LoadRelaxed(data, label) : Load(data, label);
}

}  // namespace

Value _LoadFile(Handle& fh, std::size_t max_length, int decode, std::string_view path, bool relaxed) {
  std::string data = read_from(fh, max_length);
  return decode_data(data, decode, path.empty() ? std::string_view(fh.path()) : path, relaxed);
}

Value _LoadFile(std::string_view file, std::size_t, int decode, std::string_view path, bool relaxed) {
  Handle fh;
  {
    ErrnoGuard keep;
    Autodie::open(fh, "<", file);
  }
  std::string data = read_from(fh, 0);
  if (data.empty())
    throw_raw<Exceptions::Generic>(Carp::safe_longmess("The file “" + std::string(file) + "” is empty."));
  if (!fh.close()) warn("The system failed to close “" + std::string(file) + "”: " + errno_text(errno));
  return decode_data(data, decode, path.empty() ? file : path, relaxed);
}

Value LoadFile(Handle& fh, std::string_view path, int decode) {
  return _LoadFile(fh, 0, decode, path, false);
}
Value LoadFile(std::string_view file, std::string_view path, int decode) {
  return _LoadFile(file, 0, decode, path, false);
}
Value LoadFileRelaxed(Handle& fh, std::string_view path, int decode) {
  return _LoadFile(fh, 0, decode, path, true);
}
Value LoadFileRelaxed(std::string_view file, std::string_view path, int decode) {
  return _LoadFile(file, 0, decode, path, true);
}
Value LoadFileNoSetUTF8(Handle& fh, std::size_t max_length, std::string_view path) {
  return _LoadFile(fh, max_length, DECODE_UTF8, path, false);
}
Value LoadFileNoSetUTF8(std::string_view file, std::size_t max_length, std::string_view path) {
  return _LoadFile(file, max_length, DECODE_UTF8, path, false);
}
Value SafeLoadFile(Handle& fh, std::string_view path, int decode) {
  return _LoadFile(fh, MAX_LOAD_LENGTH, decode, path, false);
}
Value SafeLoadFile(std::string_view file, std::string_view path, int decode) {
  return _LoadFile(file, MAX_LOAD_LENGTH, decode, path, false);
}

bool DumpFile(Handle& fh, const Value& value) {
  std::string text = Dump(value);
  if (text.empty()) return false;
  ErrnoGuard keep;
  try {
    Autodie::print(fh, text);
  } catch (const Exception&) {
    return false;
  }
  return true;
}

bool DumpFile(std::string_view file, const Value& value) {
  std::string text = Dump(value);
  if (text.empty()) return false;
  ErrnoGuard keep;
  try {
    Handle fh;
    Autodie::open(fh, ">", file);
    Autodie::print(fh, text);
    Autodie::close(fh);
  } catch (const Exception&) {
    return false;
  }
  return true;
}

bool looks_like_json(Handle& fh) {
  std::string seen;
  try {
    while (true) {
      std::size_t got = Autodie::read(fh, seen, 1, seen.size());
      if (got == 0) break;
      unsigned char c = static_cast<unsigned char>(seen.back());
      bool skippable = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
      if (!skippable) break;
    }
  } catch (const Exception& e) {
    throw_raw<Exceptions::Generic>(
        "The system failed to read from “" + fh.path() + "”: " + e.to_string_no_id(),
        {{"error", e.get("error")}});
  }
  if (!seen.empty()) {
    try {
      Autodie::seek(fh, -static_cast<off_t>(seen.size()), SEEK_CUR);
    } catch (const Exception& e) {
      throw_raw<Exceptions::Generic>(
          "The system failed to move back in “" + fh.path() + "”: " + e.to_string_no_id(),
          {{"error", e.get("error")}});
    }
  }
  return looks_like_json(std::string_view(seen));
}

}  // namespace Tavrin::JSON
