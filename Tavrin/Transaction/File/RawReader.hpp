// Tavrin::Transaction::File::RawReader: loads a file's whole text without locking it.
//
//   auto r = Tavrin::Transaction::File::RawReader(path);
//   const Value& text = r.get_data();   // undefined when the file does not exist
#pragma once

#include "Tavrin/Transaction/File/BaseReader.hpp"
#include "Tavrin/Transaction/File/Read/Raw.hpp"

namespace Tavrin::Transaction::File {

class RawReader : public Read::Raw, public BaseReader {
 public:
  explicit RawReader(const std::string& path) { load_unlocked(path); }

 protected:
  Value _init_data() override { return load_raw(data_fd_, path_for_messages_); }
  std::string& raw_text() override;
};

}  // namespace Tavrin::Transaction::File
