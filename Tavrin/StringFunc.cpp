#include "Tavrin/StringFunc.hpp"

namespace Tavrin::StringFunc {

namespace {

// One splitter for both kinds of separator: find(text, from) gives the next separator's position.
template <class Find>
std::vector<std::string_view> split_with(std::string_view text, std::size_t separator_size,
                                         const SplitOptions& options, Find find) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  while (true) {
    if (options.drop_empty) {
      // Separators in a row hold only empty fields: skip to the next field that is not.
      while (start < text.size() && find(text, start) == start) start += separator_size;
      if (start >= text.size()) break;
    }
    if (options.limit != 0 && fields.size() + 1 == options.limit) {
      fields.push_back(text.substr(start));
      break;
    }
    std::size_t at = find(text, start);
    if (at == std::string_view::npos) {
      fields.push_back(text.substr(start));
      break;
    }
    fields.push_back(text.substr(start, at - start));
    start = at + separator_size;
  }
  if (options.drop_trailing_empty)
    while (!fields.empty() && fields.back().empty()) fields.pop_back();
  return fields;
}

}  // namespace

std::vector<std::string_view> split(std::string_view text, char separator, const SplitOptions& options) {
  return split_with(text, 1, options,
                    [separator](std::string_view t, std::size_t from) { return t.find(separator, from); });
}

std::vector<std::string_view> split(std::string_view text, std::string_view separator,
                                    const SplitOptions& options) {
  if (separator.empty())
    return split_with(text, 0, options, [](std::string_view, std::size_t) { return std::string_view::npos; });
  return split_with(text, separator.size(), options,
                    [separator](std::string_view t, std::size_t from) { return t.find(separator, from); });
}

void Lines::iterator::advance() {
  if (next_ >= text_.size()) {
    at_end_ = true;
    next_ = 0;
    line_ = {};
    return;
  }
  at_end_ = false;
  std::size_t start = next_;
  std::size_t nl = text_.find('\n', start);
  if (nl == std::string_view::npos) {
    line_ = text_.substr(start);
    next_ = text_.size();
    return;
  }
  next_ = nl + 1;
  std::size_t stop = options_.keep_end ? nl + 1 : nl;
  if (!options_.keep_end && options_.crlf && stop > start && text_[stop - 1] == '\r') --stop;
  line_ = text_.substr(start, stop - start);
}

}  // namespace Tavrin::StringFunc
