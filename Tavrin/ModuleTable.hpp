// Tavrin::ModuleTable: named modules given as builders, each built the first time it is asked
// for. A builder that fails is not run again: its failure text is kept and given instead.
#pragma once

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "Tavrin/Exception.hpp"

namespace Tavrin {

template <class Module>
class ModuleTable {
 public:
  // Installs (or replaces) a module; what was built or failed under the name is forgotten.
  void add(std::string name, std::function<Module()> build) {
    auto& e = entries_[std::move(name)];
    e.build = std::move(build);
    e.module.reset();
    e.failure.clear();
  }

  // Uninstalls a module; false when none had the name.
  bool remove(std::string_view name) {
    auto it = entries_.find(name);
    if (it == entries_.end()) return false;
    entries_.erase(it);
    return true;
  }

  // Forgets every built module and failure; the builders stay installed.
  void forget_built() {
    for (auto& [name, e] : entries_) {
      e.module.reset();
      e.failure.clear();
    }
  }

  // The module, built now when it was not yet. Null when it is not installed or its builder
  // failed (now or before); *error (when given) then holds why.
  const Module* get(std::string_view name, std::string* error) {
    auto it = entries_.find(name);
    if (it == entries_.end()) {
      if (error) *error = "The module is not installed.";
      return nullptr;
    }
    Entry& e = it->second;
    if (!e.module && e.failure.empty()) {
      try {
        e.module = std::make_unique<Module>(e.build());
      } catch (...) {
        e.failure = get_string_no_id(std::current_exception());
        if (e.failure.empty()) e.failure = "The module failed to build.";
      }
    }
    if (!e.failure.empty() && error) *error = e.failure;
    return e.module.get();
  }

  // The module when it is installed and already built, else null.
  const Module* built(std::string_view name) const {
    auto it = entries_.find(name);
    return it == entries_.end() ? nullptr : it->second.module.get();
  }

 private:
  struct Entry {
    std::function<Module()> build;
    std::unique_ptr<Module> module;  // once built
    std::string failure;             // once the builder failed
  };
  std::map<std::string, Entry, std::less<>> entries_;
};

}  // namespace Tavrin
