/*
 * Turns open flag names into one number through two caches. The public functions all end in
 * combine, which looks up the joined names first and, on a miss, ors together the values one_flag
 * finds in its own cache or in the constants table. An unknown name raises before the combination
 * is stored, so a failed call leaves no combined entry behind.
 */
#include "Tavrin/Fcntl.hpp"

#include <map>

#include "Tavrin/Exception.hpp"
#include "Tavrin/ProcessState.hpp"
#include "Tavrin/StringFunc.hpp"

namespace Tavrin::Fcntl {
namespace {

// Joined names → combined value, and one name → its value, for the life of the process.
struct FlagCache {
  std::map<std::string, int, std::less<>> combined;
  std::map<std::string, int, std::less<>> single;
  void clear() {
    combined.clear();
    single.clear();
  }
};
FlagCache cache;
ProcessStateRegistrar reg("Tavrin::Fcntl flag cache", [] { cache.clear(); });

int one_flag(std::string_view name) {
  if (auto it = cache.single.find(name); it != cache.single.end()) return it->second;
  auto v = Constants::by_name(name);
  if (!v) throw_raw<Exceptions::Generic>("Unknown open flag name: “" + std::string(name) + "”");
  cache.single.emplace(std::string(name), *v);
  return *v;
}

template <class Names>
int combine(const Names& names) {
  // The key keeps the caller's order, so the same flags in another order get a second entry with
  // the same value.
  std::string key;
  for (const auto& n : names) {
    if (!key.empty()) key += ',';
    key.append(n);
  }
  if (auto it = cache.combined.find(key); it != cache.combined.end()) return it->second;
  int value = 0;
  // O_WRONLY, O_CREAT and O_EXCL give 1 | 64 | 128 = 193; an empty list gives 0.
  for (const auto& n : names) value |= one_flag(n);
  cache.combined.emplace(std::move(key), value);
  return value;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

int or_flags(const std::vector<std::string>& names) {
  return combine(names);
}
int or_flags(std::initializer_list<std::string_view> names) {
  return combine(names);
}

int or_flags_text(std::string_view joined) {
  std::vector<std::string> names;
  for (std::string_view name : StringFunc::split(joined, '|')) names.emplace_back(trim(name));
  return combine(names);
}

}  // namespace Tavrin::Fcntl
