// Tavrin::Transaction::File::BaseReader: lazy loading of a file's data, and the read-only
// reader that loads a file without locking it. A data flavour (Read::Raw) supplies _init_data.
#pragma once

#include <string>

#include "Tavrin/Value.hpp"

namespace Tavrin::Transaction::File {

class BaseReader {
 public:
  virtual ~BaseReader() = default;

  // The data, loaded on first use; a failure to load raises naming the path.
  Value& get_data();
  // Replaces the data and marks it loaded.
  virtual void set_data(Value data);
  bool did_init_data() const { return did_init_data_; }

 protected:
  BaseReader() = default;
  // Loads the data from the open file; flavours override it.
  virtual Value _init_data();
  // The path named in load failures.
  virtual std::string describe_path() const { return path_for_messages_; }
  // Reader construction: loads `path` without a lock (undefined data when it does not exist).
  void load_unlocked(const std::string& path);
  // The descriptor that _init_data reads from (-1 when none).
  int data_fd_ = -1;
  std::string path_for_messages_;

 private:
  Value data_;
  bool did_init_data_ = false;
};

}  // namespace Tavrin::Transaction::File
