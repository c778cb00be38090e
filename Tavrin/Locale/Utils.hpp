// Tavrin::Locale::Utils: the lexicon files of the locales.
//
// A lexicon is a cdb (constant database) file: phrase -> translation in bracket notation, plus
// "__VERSION" (the lexicon's version) and "_AUTO" (compile missing phrases from themselves).
// A locale's file is "<root>/themes/<theme>/<tag>.cdb" when the account has a theme and that
// file exists, else "<root>/<tag>.cdb". Files are read through read-only views and replaced
// whole (written under a temporary name, then renamed), so readers see the old or the new file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Tavrin/Ext/Locale/Maketext.hpp"
#include "Tavrin/Value.hpp"

namespace Tavrin::Locale::Utils {

struct Settings {
  // Set by the lexicon compiler while it builds files: a missing file is not reported then.
  bool i_am_the_compiler = false;
};
extern Settings settings;

// The encoding of lexicon texts when the owning class names none.
inline constexpr const char* DEFAULT_ENCODING = "utf-8";

// A read-only view of a cdb file. Lookups read the mapped file and never raise; changes raise.
class CdbView : public Ext::Locale::LexiconView {
 public:
  CdbView();
  // Opens and maps the file; false (errno set) when it cannot be opened or is not a cdb file.
  bool open(const std::string& path);
  ~CdbView() override;
  // The key's value, or nothing with `error` set to an errno value when its entry cannot be
  // read (a damaged file).
  std::optional<std::string> read(std::string_view key, int& error) const;
  // As read, but an entry that cannot be read counts as missing (one warning per file).
  std::optional<std::string> fetch(std::string_view key) const override;
  // The keys in file order, each once; the walk ends at the end of the records even when their
  // lengths in a corrupt file say otherwise.
  std::vector<std::string> keys() const override;
  void store(std::string_view key, std::string value) override;
  void erase(std::string_view key) override;
  void clear() override;
  const std::string& path() const { return path_; }

 private:
  struct State;
  std::unique_ptr<State> state_;
  std::string path_;
};

// Whether a theme or locale name may become part of a path: letters, digits, "_" and "-" only.
bool is_safe_name(std::string_view name);

// Attaches the table to the file; the view, or null (after a warning) when the path is empty,
// the file is missing, or it is not a readable cdb file.
std::shared_ptr<CdbView> get_readonly_tie(const std::string& path, Ext::Locale::Lexicon& table);
// Writes the map (key -> text of the value) as a new cdb file at path; false when it cannot.
bool create_cdb(const std::string& path, const Map& entries);
// Lexicon files are never changed in place: always raises.
[[noreturn]] void get_writable_tie();
// Finds the locale's file (theme-specific first), attaches the table to it and fills the
// version and encoding slots; the path of the file, or nothing when there is none.
std::optional<std::string> init_lexicon(const std::string& tag, Ext::Locale::Lexicon& table,
                                        std::optional<std::string>* version,
                                        std::optional<std::string>* encoding);
// For a language class that has just been loaded: attaches its Lexicon to its locale's file
// unless it has one already.
void init_package(const std::string& class_name);

}  // namespace Tavrin::Locale::Utils
