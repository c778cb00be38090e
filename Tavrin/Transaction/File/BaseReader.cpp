/*
 * Loads data once, on first request, through the _init_data of the derived class, and can do so
 * from a file opened without a lock. load_unlocked passes the descriptor to _init_data through
 * data_fd_.
 */
#include "Tavrin/Transaction/File/BaseReader.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "Tavrin/ErrnoGuard.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/Handle.hpp"
#include "Tavrin/LoadFile/AccountFile.hpp"

namespace Tavrin::Transaction::File {

// Reached only when no derived class overrides it.
Value BaseReader::_init_data() {
  throw_raw<Exceptions::Generic>("A file transaction needs a data flavour that loads its data.");
}

Value& BaseReader::get_data() {
  if (!did_init_data_) {
    try {
      data_ = _init_data();
    } catch (const std::exception& e) {
      throw_exception<Exception>(
          "The system failed to load the data of the file “[_1]” because of an error: [_2]",
          {Value(describe_path()), Value(get_string(e))});
    }
    // Set only after a successful load, so a failed one is tried again on the next call.
    did_init_data_ = true;
  }
  return data_;
}

void BaseReader::set_data(Value data) {
  data_ = std::move(data);
  did_init_data_ = true;
}

// Called from a constructor, the virtual _init_data resolves to the class being constructed, so
// the class that overrides it has to make this call itself.
void BaseReader::load_unlocked(const std::string& path) {
  if (path.empty()) throw_raw<Exceptions::Generic>("A file reader needs a path.");
  path_for_messages_ = path;
  int fd;
  {
    ErrnoGuard keep;
    // A FIFO in the file's place would block the open, or the read, for good.
    fd = LoadFile::AccountFile::open_regular(path, O_RDONLY);
    if (fd < 0) {
      int err = errno;
      if (err == ENOENT) {
        set_data(Value());
        return;
      }
      throw_exception<Exceptions::IO::FileOpenError>(Map{
          {"path", Value(path)},
          {"error", err == LoadFile::AccountFile::NOT_REGULAR ? Value(LoadFile::AccountFile::error_text(err))
                                                              : Value(err)},
          {"mode", Value("<")}});
    }
  }
  Handle fh(fd, path);
  data_fd_ = fd;
  get_data();
  // Reset before the close, since the system may reuse the number for another file.
  data_fd_ = -1;
  if (!fh.close()) {
    int err = errno;
    throw_exception<Exceptions::IO::CloseError>(Map{{"path", Value(path)}, {"error", Value(err)}});
  }
}

}  // namespace Tavrin::Transaction::File
