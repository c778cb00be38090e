// Tavrin::Analytics::Operation: one recorded use of an API function (verb, noun, status and
// where it came from), with an optional payload, persisted as one JSON line.
#pragma once

#include <string>

#include "Tavrin/Value.hpp"

namespace Tavrin::Analytics {

class Operation {
 public:
  struct Settings {
    // The file that persist() appends to (below the paths root).
    std::string LOG_FILE = "/var/tavrin/analytics/operations.jsonl";
  };
  static Settings settings;

  // The record's verb and noun are required (InvalidParameter otherwise).
  explicit Operation(Map record);
  const Map& record() const { return record_; }
  // Extra values that a function adds for its call.
  Map& payload() { return payload_; }
  // Appends the operation (and its payload, when any) as one JSON line; raises on failure.
  void persist() const;

 private:
  Map record_;
  Map payload_;
};

}  // namespace Tavrin::Analytics
