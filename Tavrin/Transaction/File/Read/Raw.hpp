// Tavrin::Transaction::File::Read::Raw: the raw-text data flavour: the data is the whole text.
#pragma once

#include <cstddef>
#include <string>

#include "Tavrin/Value.hpp"

namespace Tavrin::Transaction::File::Read {

class Raw {
 public:
  virtual ~Raw() = default;
  // Length of the loaded text.
  std::size_t length();

 protected:
  // Everything from the descriptor's position to the end, as bytes.
  static Value load_raw(int fd, const std::string& path);
  // The loaded text (loads it on first use).
  virtual std::string& raw_text() = 0;
};

}  // namespace Tavrin::Transaction::File::Read
