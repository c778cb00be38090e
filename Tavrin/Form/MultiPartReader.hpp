// Tavrin::Form::MultiPartReader: reads a multipart/form-data body from the request's handle in
// bounded chunks under the read time-out, and hands it out as boundary lines, header blocks and
// pieces of part data.
//
// A boundary that straddles two reads is still found: read_part never hands out the tail of its
// buffer while it could be the start of the boundary (or one of the two bytes before it, which the
// part loop drops), except at the end of input. The part loop of Tavrin::Form::parseform drives it.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "Tavrin/Handle.hpp"

namespace Tavrin::Form {

class MultiPartReader {
 public:
  struct Options {
    // What the caller already read of the body (the first read).
    std::string formdata;
    Handle* fh = nullptr;
    // The boundary line as found in the body, with its leading dashes.
    std::optional<std::string> bound;
    std::int64_t content_length = 0;
    std::optional<std::size_t> read_buffer_size;
    // Default: the form reader's read_timeout.
    std::optional<unsigned> read_timeout;
    // The caller's deadline (seconds since the epoch), or none.
    std::optional<std::time_t> end_time;
  };

  // Raises MissingParameter without a read_buffer_size; a missing boundary or handle is a fatal
  // error (the logger's panic writes it and raises).
  explicit MultiPartReader(Options options);

  // 1 while bytes remain to be read or the buffer is not empty, else 0.
  int has_bytes_left() const { return bytes_left_to_read > 0 || !formdata.empty() ? 1 : 0; }
  // Whether the input ended before the body length was reached.
  bool early_eof() const { return early_eof_; }
  // Whether the last piece of read_part ended its part because the input was exhausted, not at
  // a boundary.
  bool ended_without_boundary() const { return ended_without_boundary_; }

  // The buffer up to and including the separator, reading more as needed; at the end of input,
  // what is left.
  std::string readline(std::string_view separator = "\n");
  // The next piece of a part's data: everything before the boundary when it is in the buffer
  // (end_of_part is then set and the boundary stays for next_part), else what can safely be
  // handed out.
  std::string read_part();
  // Starts the next part: clears end_of_part, sets inheaders and returns the rest of the
  // boundary line it consumed.
  std::string next_part();

  // Fields (the caller may change read_buffer_size and read_timeout between calls).
  std::string formdata;
  Handle* fh = nullptr;
  std::string bound;
  std::int64_t content_length = 0;
  std::int64_t bytes_left_to_read = 0;
  std::size_t read_buffer_size = 0;
  unsigned read_timeout = 0;
  std::optional<std::time_t> end_time;
  bool inheaders = false;
  bool end_of_part = true;
  // Working values of the last read and search.
  std::size_t bytes_read = 0;
  std::optional<std::size_t> last_match_position;

 private:
  // One read of min(bytes left, read_buffer_size) bytes appended to the buffer; false when
  // nothing is left to read.
  bool read_more();
  // Where the boundary starts in the buffer.
  std::optional<std::size_t> find_bound();
  // How many bytes at the end of the buffer must stay in it: what could begin the boundary and
  // the two bytes before that.
  std::size_t unsafe_tail() const;

  std::string line_bound_;  // CR LF + bound
  bool early_eof_ = false;
  bool ended_without_boundary_ = false;
};

}  // namespace Tavrin::Form
