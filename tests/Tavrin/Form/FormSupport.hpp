// Helpers of the form-reader tests: a CGI environment that is put back afterwards, and a body
// on an in-memory handle.
#pragma once

#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "Tavrin/Form.hpp"
#include "Tavrin/Handle.hpp"
#include "Tavrin/ProcessState.hpp"

namespace Tavrin::Test {

// Sets CGI variables for the scope (unset: absent) and restores the previous values.
class CgiEnv {
 public:
  CgiEnv(std::optional<std::string> query, std::optional<std::string> content_length,
         std::optional<std::string> content_type = std::nullopt) {
    set("QUERY_STRING", query);
    set("CONTENT_LENGTH", content_length);
    set("CONTENT_TYPE", content_type);
  }
  ~CgiEnv() {
    for (auto& [name, value] : saved_) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
  }
  CgiEnv(const CgiEnv&) = delete;
  CgiEnv& operator=(const CgiEnv&) = delete;

 private:
  void set(const std::string& name, const std::optional<std::string>& value) {
    const char* old = std::getenv(name.c_str());
    saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    if (value)
      ::setenv(name.c_str(), value->c_str(), 1);
    else
      ::unsetenv(name.c_str());
  }
  std::map<std::string, std::optional<std::string>> saved_;
};

// A read-only in-memory handle on a body, as a value for ParseArgs::fh.
inline Value body_handle(std::string body) {
  auto h = std::make_shared<Handle>(
      Handle::memory(std::make_shared<std::string>(std::move(body)), "body", false, false));
  return Value(ObjectPtr(h));
}

// The form as "key=value" lines in order (lists as [a|b], undefined as <undef>), for comparisons.
inline std::string dump(const IxHash& form) {
  std::string out;
  for (const auto& key : form.keys()) {
    const Value& v = *form.raw(key);
    out += key + "=";
    if (v.is_undef()) {
      out += "<undef>";
    } else if (v.is_list()) {
      out += "[";
      for (std::size_t i = 0; i < v.as_list().size(); ++i) out += (i ? "|" : "") + to_text(v.as_list()[i]);
      out += "]";
    } else {
      out += to_text(v);
    }
    out += "\n";
  }
  return out;
}

}  // namespace Tavrin::Test
