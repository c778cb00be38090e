#include "Tavrin/PwCache/Find.hpp"

#include <string.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "Tavrin/ErrnoGuard.hpp"
#include "Tavrin/LoadFile/ReadFast.hpp"
#include "Tavrin/StringFunc.hpp"

namespace Tavrin::PwCache::Find {

namespace {

// A byte buffer that is wiped when it is freed or replaced, since a shadow file's lines hold
// password hashes.
class WipedBuffer {
 public:
  explicit WipedBuffer(std::size_t capacity) { s_.reserve(capacity); }
  ~WipedBuffer() { wipe(s_); }
  WipedBuffer(const WipedBuffer&) = delete;
  WipedBuffer& operator=(const WipedBuffer&) = delete;
  std::string& str() { return s_; }
  // Makes room for `more` bytes after the current ones without a silent reallocation.
  void reserve_more(std::size_t more) {
    if (s_.size() + more <= s_.capacity()) return;
    std::string bigger;
    bigger.reserve(std::max(s_.capacity() * 2, s_.size() + more));
    bigger.assign(s_);
    wipe(s_);
    s_.swap(bigger);
  }
  static void wipe(std::string& s) {
    s.resize(s.capacity());
    if (!s.empty()) explicit_bzero(s.data(), s.size());
    s.clear();
  }

 private:
  std::string s_;
};

void lower_into(std::string_view in, std::string& out) {
  out.resize(in.size());
  std::transform(in.begin(), in.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
}

// The line (without its line feed) in hay whose field equals value; hay starts with a line feed
// and ends with one. Positions are found in `search` (hay itself or its lower-case copy).
std::optional<std::string_view> find_line(std::string_view hay, std::string_view search, std::size_t field,
                                          std::string_view value) {
  auto line_at = [&](std::size_t start) {
    std::size_t end = hay.find('\n', start);
    return hay.substr(start, end - start);
  };
  if (field == 0) {
    std::string needle = std::string("\n").append(value).append(":");
    std::size_t p = search.find(needle);
    if (p == std::string_view::npos) return std::nullopt;
    return line_at(p + 1);
  }
  std::string needle = std::string(":").append(value);
  for (std::size_t p = search.find(needle); p != std::string_view::npos; p = search.find(needle, p + 1)) {
    std::size_t after = p + needle.size();
    if (after >= search.size() || (search[after] != ':' && search[after] != '\n')) continue;
    std::size_t start = search.rfind('\n', p) + 1;
    auto colons =
        static_cast<std::size_t>(std::count(search.begin() + static_cast<std::ptrdiff_t>(start),
                                            search.begin() + static_cast<std::ptrdiff_t>(p) + 1, ':'));
    if (colons == field) return line_at(start);
  }
  return std::nullopt;
}

std::vector<std::string> split_fields(std::string_view line) {
  return StringFunc::copies(StringFunc::split(line, ':'));
}

}  // namespace

bool has_forbidden_character(std::string_view value) {
  return value.find_first_of(FORBIDDEN) != std::string_view::npos;
}

std::optional<std::vector<std::string>> field_with_value_in_pw_file(Handle& fh, std::size_t field,
                                                                    std::string_view value,
                                                                    bool case_insensitive) {
  ErrnoGuard keep_errno;
  if (has_forbidden_character(value)) return std::nullopt;
  std::string wanted(value);
  if (case_insensitive) lower_into(value, wanted);

  WipedBuffer buffer(2 * PW_CHUNK_SIZE + 2);
  WipedBuffer lowered(case_insensitive ? 2 * PW_CHUNK_SIZE + 2 : 0);
  std::string& buf = buffer.str();
  buf.push_back('\n');

  auto search_complete_lines = [&](std::size_t end) -> std::optional<std::vector<std::string>> {
    std::string_view hay(buf.data(), end);
    std::string_view search = hay;
    if (case_insensitive) {
      lowered.reserve_more(hay.size());
      lower_into(hay, lowered.str());
      search = lowered.str();
    }
    if (auto line = find_line(hay, search, field, wanted)) return split_fields(*line);
    return std::nullopt;
  };

  bool eof = false;
  while (!eof) {
    buffer.reserve_more(PW_CHUNK_SIZE + 1);
    std::size_t got = 0;
    try {
      got = LoadFile::ReadFast::read_fast(fh, buf, PW_CHUNK_SIZE, buf.size());
    } catch (const std::exception&) {
      return std::nullopt;
    }
    if (got == 0) {
      eof = true;
      if (buf.size() <= 1) break;
      if (buf.back() != '\n') buf.push_back('\n');
    }
    std::size_t last_nl = buf.rfind('\n');
    if (last_nl == 0) continue;  // no complete line yet
    if (auto found = search_complete_lines(last_nl + 1)) return found;
    // Keep the unfinished last line, behind a line feed so that it can match at its start.
    std::size_t rest = buf.size() - (last_nl + 1);
    std::memmove(buf.data() + 1, buf.data() + last_nl + 1, rest);
    explicit_bzero(buf.data() + 1 + rest, buf.size() - 1 - rest);
    buf.resize(1 + rest);
  }
  return std::nullopt;
}

}  // namespace Tavrin::PwCache::Find
