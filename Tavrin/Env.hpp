// Tavrin::Env: cleaning the process environment before child programs run.
#pragma once

#include <string>
#include <vector>

namespace Tavrin::Env {

struct CleanOptions {
  std::vector<std::string> keep;  // kept in addition to the safe list
  std::vector<std::string> del;   // removed even when on the safe list
  bool http_purge = false;        // also removes HTTP_USER_AGENT and HTTP_REFERER
};

// Removes every environment variable outside the safe list (plus keep, minus del). Secrets
// (passwords, session tokens, cookies, authorization headers) are never on the safe list, so
// they survive only when the caller names them in keep.
void clean_env(const CleanOptions& options = {});
inline void cleanenv(const CleanOptions& options = {}) {
  clean_env(options);
}

// The entries ("NAME=value") of the current environment that clean_env would keep, without
// changing the process environment: the environment to hand to a child program.
std::vector<std::string> safe_environment(const CleanOptions& options = {});

// The safe environment list: names separated by single spaces.
const std::string& get_safe_env_vars();
// The safe search path, and setting PATH to it (returns it).
const std::string& get_safe_path();
std::string set_safe_path();

// Whether a name is on the safe list.
bool is_safe_env_var(const std::string& name);

}  // namespace Tavrin::Env
