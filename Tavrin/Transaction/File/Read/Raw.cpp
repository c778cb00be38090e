/*
 * Reads a descriptor to its end as bytes, and measures the text that a concrete reader supplies
 * through raw_text().
 */
#include "Tavrin/Transaction/File/Read/Raw.hpp"

#include "Tavrin/SafeFile/Util.hpp"

namespace Tavrin::Transaction::File::Read {

std::size_t Raw::length() {
  return raw_text().size();
}

Value Raw::load_raw(int fd, const std::string& path) {
  return Value(SafeFile::detail::read_all(fd, path));
}

}  // namespace Tavrin::Transaction::File::Read
