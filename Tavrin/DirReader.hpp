// Tavrin::DirReader: reads the entries of a directory, a move-only owner of the DIR* it reads
// from. The directory is closed when the reader ends, also when an exception unwinds; closing
// keeps the caller's errno.
#pragma once

#include <dirent.h>

#include <string>
#include <string_view>

namespace Tavrin {

class DirReader {
 public:
  struct Entry {
    std::string_view name;  // valid until the next call to next(); name.data() ends in a NUL
    unsigned char type;     // d_type: DT_DIR, DT_REG, ... or DT_UNKNOWN
  };

  // Takes ownership of an open directory descriptor; it is closed even when it cannot be read.
  explicit DirReader(int dirfd);
  // Opens the path (O_RDONLY | O_DIRECTORY | O_CLOEXEC and the extra flags, e.g. O_NOFOLLOW);
  // when it cannot be opened the reader is not open and errno says why.
  static DirReader open(const std::string& path, int extra_flags = 0);

  DirReader(DirReader&& o) noexcept;
  DirReader& operator=(DirReader&& o) noexcept;
  DirReader(const DirReader&) = delete;
  DirReader& operator=(const DirReader&) = delete;
  ~DirReader();

  bool is_open() const { return dir_ != nullptr; }
  explicit operator bool() const { return is_open(); }
  // The descriptor of the open directory (for the *at calls), -1 when not open.
  int fd() const;

  // The next entry other than "." and ".."; false at the end or on a read error (error() is
  // then the errno of the failed read, and errno is set). At the end errno is left as it was.
  bool next(Entry& entry);
  int error() const { return error_; }
  // Starts again from the first entry.
  void rewind();
  // Closes the directory now; errno is kept.
  void close();

 private:
  DirReader() = default;
  DIR* dir_ = nullptr;
  int error_ = 0;
};

}  // namespace Tavrin
