#include "Tavrin/Locale/Names.hpp"

namespace Tavrin::Locale::Names {
namespace {

std::string normal(std::string_view tag) {
  std::string out(tag);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == '-') c = '_';
  }
  return out;
}

}  // namespace

const std::vector<Language>& languages() {
  static const std::vector<Language> table = {
      {"ar", "Arabic", "العربية"},
      {"bg", "Bulgarian", "български"},
      {"bn", "Bengali", "বাংলা"},
      {"cs", "Czech", "čeština"},
      {"da", "Danish", "dansk"},
      {"de", "German", "Deutsch"},
      {"el", "Greek", "Ελληνικά"},
      {"en", "English", "English"},
      {"en_gb", "British English", "British English"},
      {"en_us", "American English", "American English"},
      {"es", "Spanish", "español"},
      {"es_419", "Latin American Spanish", "español de América Latina"},
      {"es_es", "European Spanish", "español de España"},
      {"fi", "Finnish", "suomi"},
      {"fil", "Filipino", "Filipino"},
      {"fr", "French", "français"},
      {"he", "Hebrew", "עברית"},
      {"hi", "Hindi", "हिन्दी"},
      {"hu", "Hungarian", "magyar"},
      {"i_default", "English", "English"},
      {"id", "Indonesian", "Indonesia"},
      {"it", "Italian", "italiano"},
      {"ja", "Japanese", "日本語"},
      {"ko", "Korean", "한국어"},
      {"ms", "Malay", "Bahasa Melayu"},
      {"nb", "Norwegian Bokmål", "norsk bokmål"},
      {"nl", "Dutch", "Nederlands"},
      {"no", "Norwegian", "norsk"},
      {"pl", "Polish", "polski"},
      {"pt", "Portuguese", "português"},
      {"pt_br", "Brazilian Portuguese", "português do Brasil"},
      {"ro", "Romanian", "română"},
      {"ru", "Russian", "русский"},
      {"sl", "Slovenian", "slovenščina"},
      {"sv", "Swedish", "svenska"},
      {"th", "Thai", "ไทย"},
      {"tr", "Turkish", "Türkçe"},
      {"uk", "Ukrainian", "українська"},
      {"vi", "Vietnamese", "Tiếng Việt"},
      {"zh", "Chinese", "中文"},
      {"zh_cn", "Simplified Chinese", "简体中文"},
      {"zh_tw", "Traditional Chinese", "繁體中文"},
  };
  return table;
}

const Language* find(std::string_view tag) {
  std::string t = normal(tag);
  for (int pass = 0; pass < 2; ++pass) {
    for (const auto& l : languages())
      if (t == l.tag) return &l;
    std::size_t cut = t.find('_');
    if (cut == std::string::npos || cut == 0) break;
    t.resize(cut);
  }
  return nullptr;
}

bool is_rtl_language(std::string_view tag) {
  std::string t = normal(tag);
  t = t.substr(0, t.find('_'));
  for (const char* rtl : {"ar", "he", "iw", "fa", "ur", "yi", "ji", "ps", "dv", "ug", "sd", "ckb"})
    if (t == rtl) return true;
  return false;
}

}  // namespace Tavrin::Locale::Names
