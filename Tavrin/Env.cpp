#include "Tavrin/Env.hpp"

#include <cstdlib>
#include <set>

#include "Tavrin/StringFunc.hpp"

extern char** environ;

namespace Tavrin::Env {

namespace {

// BASH_ENV is deliberately not here: a shell started by a child would source the file it names.
const std::string safe_env_vars =
    "CONTENT_LENGTH CONTENT_TYPE DOCUMENT_ROOT DOCUMENT_URI GATEWAY_INTERFACE HOME HOSTNAME HTTPS "
    "HTTP_ACCEPT HTTP_ACCEPT_CHARSET HTTP_ACCEPT_ENCODING HTTP_ACCEPT_LANGUAGE HTTP_CONNECTION HTTP_HOST "
    "HTTP_ORIGIN HTTP_REFERER HTTP_USER_AGENT HTTP_X_FORWARDED_FOR HTTP_X_FORWARDED_PROTO LANG LANGUAGE "
    "LC_ALL LC_COLLATE LC_CTYPE LC_MESSAGES LC_MONETARY LC_NUMERIC LC_TIME LOGNAME MAIL PATH PATH_INFO "
    "PWD QUERY_STRING REMOTE_ADDR REMOTE_HOST REMOTE_PORT REMOTE_USER REQUEST_METHOD REQUEST_URI "
    "SCRIPT_FILENAME SCRIPT_NAME SCRIPT_URI SCRIPT_URL SERVER_ADDR SERVER_NAME SERVER_PORT SERVER_PROTOCOL "
    "SERVER_SOFTWARE SHELL TAVRIN TAVRIN_BASE_INSTALL TAVRIN_SERVER_LOCALE TEAM_OWNER TEAM_USER TEMP TERM "
    "TMP TMPDIR TNSESSIONTHEME TZ USER WEBMAIL";

const std::string safe_path =
    "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin:/usr/local/tavrin/bin";

const std::set<std::string>& safe_set() {
  static const std::set<std::string> names = [] {
    std::set<std::string> out;
    for (std::string_view n : StringFunc::split(safe_env_vars, ' ', {.drop_empty = true})) out.emplace(n);
    return out;
  }();
  return names;
}

}  // namespace

const std::string& get_safe_env_vars() {
  return safe_env_vars;
}
const std::string& get_safe_path() {
  return safe_path;
}

std::string set_safe_path() {
  ::setenv("PATH", safe_path.c_str(), 1);
  return safe_path;
}

bool is_safe_env_var(const std::string& name) {
  return safe_set().count(name) > 0;
}

namespace {
std::set<std::string> allowed_names(const CleanOptions& options) {
  std::set<std::string> allowed = safe_set();
  allowed.insert(options.keep.begin(), options.keep.end());
  for (const auto& d : options.del) allowed.erase(d);
  if (options.http_purge) {
    allowed.erase("HTTP_USER_AGENT");
    allowed.erase("HTTP_REFERER");
  }
  return allowed;
}
}  // namespace

std::vector<std::string> safe_environment(const CleanOptions& options) {
  std::set<std::string> allowed = allowed_names(options);
  std::vector<std::string> out;
  for (char** e = environ; e && *e; ++e) {
    std::string kv = *e;
    if (allowed.count(kv.substr(0, kv.find('=')))) out.push_back(kv);
  }
  return out;
}

void clean_env(const CleanOptions& options) {
  std::set<std::string> allowed = allowed_names(options);
  std::vector<std::string> remove;
  for (char** e = environ; e && *e; ++e) {
    std::string kv = *e;
    std::string name = kv.substr(0, kv.find('='));
    if (!allowed.count(name)) remove.push_back(name);
  }
  for (const auto& name : remove) ::unsetenv(name.c_str());
}

}  // namespace Tavrin::Env
