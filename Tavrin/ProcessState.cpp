#include "Tavrin/ProcessState.hpp"

#include <utility>
#include <vector>

namespace Tavrin {

namespace {
struct Entry {
  std::string name;
  std::function<void()> clear;
};
// Constructed on first use because registrars run during static initialisation of other files.
std::vector<Entry>& registry() {
  static std::vector<Entry> entries;
  return entries;
}
}  // namespace

void register_process_state(std::string name, std::function<void()> clear) {
  registry().push_back({std::move(name), std::move(clear)});
}

void reset_process_state() {
  for (auto& e : registry()) e.clear();
}

}  // namespace Tavrin
