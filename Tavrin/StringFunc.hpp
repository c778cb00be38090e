// Tavrin::StringFunc: splitting a text into fields and lines without copying it. The pieces are
// views into the caller's text and live only as long as it does.
#pragma once

#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace Tavrin::StringFunc {

struct SplitOptions {
  bool drop_empty = false;  // leave out empty fields (and do not count them towards the limit)
  std::size_t limit = 0;    // at most this many fields, the last one holding the unsplit rest; 0: no limit
  bool drop_trailing_empty = false;  // leave out the empty fields at the end, as Perl's split does
};

// The fields between the separators: n separators give n + 1 fields (so "" gives one empty field)
// unless drop_empty is set. An empty string separator never matches: the text is one field.
std::vector<std::string_view> split(std::string_view text, char separator, const SplitOptions& options = {});
std::vector<std::string_view> split(std::string_view text, std::string_view separator,
                                    const SplitOptions& options = {});

struct LinesOptions {
  bool keep_end = false;  // each line with its line feed (the last one may have none)
  bool crlf = false;      // without keep_end: a CR before the line feed goes with it
};

// The lines of a text, lazily: a line ends at a line feed, a last line without one still counts,
// and the text after the final line feed is no line ("a\n" is one line, "" none, "\n" one empty).
class Lines {
 public:
  class iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = const std::string_view*;
    using reference = const std::string_view&;

    iterator() = default;
    reference operator*() const { return line_; }
    pointer operator->() const { return &line_; }
    iterator& operator++() {
      advance();
      return *this;
    }
    iterator operator++(int) {
      iterator before = *this;
      advance();
      return before;
    }
    friend bool operator==(const iterator& a, const iterator& b) {
      return a.at_end_ == b.at_end_ && a.next_ == b.next_;
    }

   private:
    friend class Lines;
    iterator(std::string_view text, LinesOptions options) : text_(text), options_(options) { advance(); }
    void advance();

    std::string_view text_;
    LinesOptions options_;
    std::size_t next_ = 0;  // where the line after the current one starts
    std::string_view line_;
    bool at_end_ = true;
  };

  explicit Lines(std::string_view text, LinesOptions options = {}) : text_(text), options_(options) {}
  iterator begin() const { return iterator(text_, options_); }
  iterator end() const { return iterator(); }
  std::vector<std::string_view> to_vector() const { return {begin(), end()}; }

 private:
  std::string_view text_;
  LinesOptions options_;
};

inline Lines lines(std::string_view text, LinesOptions options = {}) {
  return Lines(text, options);
}

// Owned copies of pieces (split's fields, a text's lines), for callers that keep them beyond the
// text they came from.
template <class Pieces>
std::vector<std::string> copies(const Pieces& pieces) {
  return std::vector<std::string>(pieces.begin(), pieces.end());
}

}  // namespace Tavrin::StringFunc
