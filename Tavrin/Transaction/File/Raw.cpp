/*
 * Holds the file's whole text in memory and tracks the lowest changed offset, which decides how
 * much a save writes. Edits through substr record it; set_data and a finished save clear it.
 */
#include "Tavrin/Transaction/File/Raw.hpp"

#include "Tavrin/Exception.hpp"
#include "Tavrin/SafeFile/Util.hpp"

namespace Tavrin::Transaction::File {

// The constructor is protected, which rules out make_unique. Other open failures raise instead of
// giving null.
std::unique_ptr<Raw> Raw::open(const Options& opts) {
  std::unique_ptr<Raw> t(new Raw(opts));
  if (!t->opened()) return nullptr;
  return t;
}

Value Raw::_init_data() {
  return load_raw(data_handle().fd(), get_path());
}

std::string& Raw::raw_text() {
  Value& v = get_data();
  if (!v.is_bytes()) throw_raw<Exceptions::Generic>("The data of a raw transaction must be a text.");
  return v.as_bytes();
}

void Raw::set_data(Value data) {
  Base::set_data(std::move(data));
  first_modified_offset_.reset();
}

int Raw::set_first_modified_offset(std::optional<std::size_t> offset) {
  if (!offset) return 0;
  // Only the lowest offset counts: edits at 100 and then 40 save from 40.
  if (!first_modified_offset_ || *offset < *first_modified_offset_) first_modified_offset_ = offset;
  return 1;
}

std::optional<std::string> Raw::substr(std::size_t offset, std::optional<std::size_t> length,
                                       std::optional<std::string> replacement) {
  std::string& text = raw_text();
  // An offset equal to the size is allowed and appends. On "abcdef", offset 2, length 3 and "X"
  // give "abXf" and return "cde".
  if (text.size() < offset) return std::nullopt;
  std::size_t len = length.value_or(std::string::npos);
  if (replacement) {
    set_first_modified_offset(offset);
    std::string removed = text.substr(offset, len);
    text.replace(offset, len, *replacement);
    return removed;
  }
  return text.substr(offset, len);
}

bool Raw::save_or_die(const SaveOptions& opts) {
  Value& data = get_data();
  if (!data.is_bytes()) throw_raw<Exceptions::Generic>("The data of a raw transaction must be a text.");
  // Without a given or recorded offset this is 0, which makes _save_or_die replace the whole file.
  std::size_t offset = opts.offset.value_or(first_modified_offset_.value_or(0));
  bool r = _save_or_die(opts, offset, [this](int fd, std::size_t from) {
    const std::string& text = raw_text();
    // Every byte is written or the save fails: a short write is never taken for success.
    SafeFile::detail::write_all(fd, std::string_view(text).substr(std::min(from, text.size())));
    return true;
  });
  first_modified_offset_.reset();
  return r;
}

}  // namespace Tavrin::Transaction::File
