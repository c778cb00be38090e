#include "Tavrin/StringFunc/UnquoteMeta.hpp"

namespace Tavrin::StringFunc::UnquoteMeta {

std::string unquotemeta(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out.push_back(text[i]);
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == '\\') {
      out.push_back('\\');
      ++i;
    }
  }
  return out;
}

}  // namespace Tavrin::StringFunc::UnquoteMeta
