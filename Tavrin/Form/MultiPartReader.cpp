/*
 * Cuts a body into pieces through one buffer, formdata, which read_more fills at the back and
 * readline and read_part empty at the front. bytes_left_to_read counts down from the body length
 * and drops to 0 early when the input ends. A caller repeats next_part, readline for the header
 * block, and read_part until end_of_part is set. It clears inheaders itself once the headers are
 * read.
 */
#include "Tavrin/Form/MultiPartReader.hpp"

#include <string.h>

#include <algorithm>

#include "Tavrin/Autodie.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/Form.hpp"
#include "Tavrin/Form/ReadTimeout.hpp"

namespace Tavrin::Form {
namespace {

// The result counts from the start of haystack, not from the search position. The first test also
// keeps the length passed to memmem from wrapping below zero.
std::optional<std::size_t> find_in(const std::string& haystack, std::string_view needle, std::size_t from) {
  if (from >= haystack.size() || needle.empty()) return std::nullopt;
  const void* hit = ::memmem(haystack.data() + from, haystack.size() - from, needle.data(), needle.size());
  if (!hit) return std::nullopt;
  return static_cast<std::size_t>(static_cast<const char*>(hit) - haystack.data());
}

// Where to resume a search for needle after the buffer grew from old_size.
std::size_t resume_from(std::size_t old_size, std::size_t needle_size) {
  // The last needle_size - 1 old bytes are searched again, since a match may begin there: 10 old
  // bytes and a needle of 4 resume at 7.
  return old_size >= needle_size ? old_size - needle_size + 1 : 0;
}

}  // namespace

MultiPartReader::MultiPartReader(Options o) {
  if (!o.read_buffer_size)
    throw_raw<Exceptions::MissingParameter>("The multipart reader needs a read buffer size.");
  if (!o.bound || o.bound->empty()) _logger()->panic("The multipart reader was started without a boundary.");
  if (!o.fh) _logger()->panic("The multipart reader was started without a handle to read from.");
  formdata = std::move(o.formdata);
  fh = o.fh;
  bound = std::move(*o.bound);
  content_length = o.content_length;
  // The first read counts towards the body: a length of 1000 with 600 bytes buffered leaves 400.
  bytes_left_to_read = std::max<std::int64_t>(0, content_length - static_cast<std::int64_t>(formdata.size()));
  read_buffer_size = *o.read_buffer_size;
  read_timeout = o.read_timeout.value_or(settings.read_timeout);
  end_time = o.end_time;
  line_bound_ = "\r\n" + bound;
}

bool MultiPartReader::read_more() {
  if (bytes_left_to_read <= 0) return false;
  ReadTimeout::rearm(read_timeout, end_time);
  // At least one byte is asked for, because a request for none would return 0 and look like the
  // end of the input.
  std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(
      bytes_left_to_read, static_cast<std::int64_t>(std::max<std::size_t>(read_buffer_size, 1))));
  bytes_read = Autodie::read(*fh, formdata, want, formdata.size());
  if (bytes_read == 0) {
    early_eof_ = true;
    bytes_left_to_read = 0;
    return false;
  }
  bytes_left_to_read -= static_cast<std::int64_t>(bytes_read);
  return true;
}

std::string MultiPartReader::readline(std::string_view separator) {
  auto pos = find_in(formdata, separator, 0);
  while (!pos) {
    std::size_t old_size = formdata.size();
    if (!read_more()) break;
    pos = find_in(formdata, separator, resume_from(old_size, separator.size()));
  }
  std::size_t take = pos ? *pos + separator.size() : formdata.size();
  std::string line = formdata.substr(0, take);
  formdata.erase(0, take);
  return line;
}

std::optional<std::size_t> MultiPartReader::find_bound() {
  return last_match_position = find_in(formdata, bound, 0);
}

std::size_t MultiPartReader::unsafe_tail() const {
  // The part loop drops the two bytes before the boundary, so they travel with it.
  constexpr std::size_t kBeforeBound = 2;
  std::size_t longest = std::min(formdata.size(), bound.size() - 1);
  std::string_view data(formdata);
  // With the bound “--AB” and a buffer ending in “xy”, CR LF, “--A”, k becomes 3 and 5 bytes stay,
  // so “xy” can go out.
  std::size_t k = longest;
  while (k > 0 && !std::string_view(bound).starts_with(data.substr(data.size() - k))) --k;
  return std::min(formdata.size(), k + kBeforeBound);
}

std::string MultiPartReader::read_part() {
  ended_without_boundary_ = false;
  // Room for a whole chunk beside a held-back tail, so that every call makes progress.
  const std::size_t enough = std::max<std::size_t>(read_buffer_size, 1) + line_bound_.size();
  auto pos = find_bound();
  while (!pos && formdata.size() < enough && bytes_left_to_read > 0) {
    std::size_t old_size = formdata.size();
    if (!read_more()) break;
    pos = last_match_position = find_in(formdata, bound, resume_from(old_size, bound.size()));
  }
  std::size_t take;
  if (pos) {
    end_of_part = true;
    take = *pos;
  } else if (bytes_left_to_read > 0) {
    take = formdata.size() - unsafe_tail();
  } else {
    // No further input can complete a boundary, so the held-back tail goes out too and the part
    // ends here.
    end_of_part = true;
    ended_without_boundary_ = true;
    take = formdata.size();
  }
  std::string piece = formdata.substr(0, take);
  formdata.erase(0, take);
  return piece;
}

std::string MultiPartReader::next_part() {
  end_of_part = false;
  inheaders = true;
  return readline("\n");
}

}  // namespace Tavrin::Form
