// Tavrin::Transaction::File::Raw: a locked read-write transaction on a file's whole text.
//
//   auto t = Tavrin::Transaction::File::Raw::open({.path = p, .permissions = 0644});
//   if (!t) ...;                              // missing and not to be created
//   std::string& text = t->text();
//   t->substr(100, 5, "new");                 // changed from offset 100: saved in place
//   t->save_and_close_or_die();
#pragma once

#include <memory>
#include <optional>

#include "Tavrin/Transaction/File/Base.hpp"
#include "Tavrin/Transaction/File/Read/Raw.hpp"

namespace Tavrin::Transaction::File {

class Raw : public Read::Raw, public Base {
 public:
  // The transaction, or null when the file does not exist and creation was not asked for.
  static std::unique_ptr<Raw> open(const Options& opts);

  // The loaded text (loads it on first use).
  std::string& text() { return raw_text(); }
  // With a replacement: replaces (offset, length) and returns the removed piece; without: the
  // piece (to the end when no length). Nothing when the text is shorter than the offset.
  std::optional<std::string> substr(std::size_t offset, std::optional<std::size_t> length = std::nullopt,
                                    std::optional<std::string> replacement = std::nullopt);
  int set_first_modified_offset(std::optional<std::size_t> offset);
  std::optional<std::size_t> first_modified_offset() const { return first_modified_offset_; }
  void set_data(Value data) override;
  bool save_or_die(const SaveOptions& opts = {}) override;

 protected:
  explicit Raw(const Options& opts) : Base(opts) {}
  Value _init_data() override;
  std::string& raw_text() override;

 private:
  std::optional<std::size_t> first_modified_offset_;
};

}  // namespace Tavrin::Transaction::File
