// YAML reader of data files: Load must either raise a library exception or give documents that
// Dump writes and Load reads back to the same values.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Tavrin/Exception.hpp"
#include "Tavrin/Local.hpp"
#include "Tavrin/YAML.hpp"

namespace {

// Equality that takes a NaN for itself (the one value that equals nothing).
bool same(const Tavrin::Value& a, const Tavrin::Value& b) {
  if (a.is_double() && b.is_double() && std::isnan(a.as_double())) return std::isnan(b.as_double());
  if (a.is_list() && b.is_list()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!same(a.at(i), b.at(i))) return false;
    return true;
  }
  if (a.is_map() && b.is_map()) {
    if (a.size() != b.size()) return false;
    auto ib = b.as_map().begin();
    for (const auto& [k, v] : a.as_map()) {
      if (k != ib->first || !same(v, ib->second)) return false;
      ++ib;
    }
    return true;
  }
  return a == b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Limits small enough that an input cannot spend the run's memory, as in the program.
  Tavrin::Local nodes(Tavrin::YAML::settings.max_nodes, std::size_t(100'000));
  Tavrin::Local bytes(Tavrin::YAML::settings.max_total_bytes, std::size_t(16 << 20));
  const std::string text(reinterpret_cast<const char*>(data), size);
  Tavrin::List docs;
  try {
    docs = Tavrin::YAML::Load(text);
  } catch (const Tavrin::Exception&) {
    return 0;
  }
  for (const auto& doc : docs) {
    const std::string dumped = Tavrin::YAML::Dump(doc);
    Tavrin::List again = Tavrin::YAML::Load(dumped);
    if (again.size() != 1 || !same(again[0], doc)) std::abort();
  }
  return 0;
}
