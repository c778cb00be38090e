// Tavrin::Ext::Iconv: a character-set converter over the C library's iconv, loaded on first use
// as the module "Text::Iconv". Conversion failures raise (Tavrin::Exception "Base") with the
// converter's own texts; the target set may carry the "//IGNORE" and "//TRANSLIT" suffixes.
//
//   Tavrin::Ext::Iconv::Converter c("iso-8859-1", "utf-8");   // from, to
//   std::string out = c.convert(text);
#pragma once

#include <iconv.h>

#include <string>
#include <string_view>

namespace Tavrin::Ext::Iconv {

// The module name under which the loader knows the converter.
inline constexpr std::string_view MODULE = "Text::Iconv";
// The start of the failure text for input that is not valid in the source set (or that the
// target set cannot hold).
inline constexpr std::string_view ILLEGAL_CHARACTER = "Character not from source char set:";

class Converter {
 public:
  // Raises "Unsupported conversion from <from> to <to>" when iconv knows no such conversion.
  Converter(std::string_view from, std::string_view to);
  ~Converter();
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // The text in the target set. Raises ILLEGAL_CHARACTER followed by the failing bytes' offset,
  // or "Incomplete character or shift sequence at end of buffer". With "//IGNORE" in the target
  // set, illegal input is skipped instead.
  std::string convert(std::string_view text);

 private:
  iconv_t cd_;
  bool ignore_ = false;
};

}  // namespace Tavrin::Ext::Iconv
