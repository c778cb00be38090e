/*
 * Walks a multipart body once and writes its parts into the request's form, plain values as text
 * and uploads as temporary files. The loop picks its step from the reader's inheaders and
 * end_of_part: boundary line, headers, then data pieces until the part ends. The headers set
 * kind_, which decides what happens to the data; parts of kind None are read and dropped. A
 * refused upload loses its file and keys while the rest of the body is still read.
 */
#include "Tavrin/Form/Parts.hpp"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <vector>

#include "Tavrin/Autodie.hpp"
#include "Tavrin/Exception/Localize.hpp"
#include "Tavrin/Form.hpp"
#include "Tavrin/Form/Progress.hpp"
#include "Tavrin/Seams.hpp"
#include "Tavrin/StringFunc.hpp"

namespace Tavrin::Form::Parts {
namespace {

// The empty line that ends a part's header block.
constexpr std::string_view kHeaderEnd = "\r\n\r\n";

enum class Kind { None, Plain, File };

class Loop {
 public:
  Loop(MultiPartReader& reader, Request& request) : reader_(reader), req_(request) {}

  void run() {
    try {
      // A new reader has end_of_part set and inheaders clear, so the first step consumes the
      // opening boundary line.
      while (reader_.has_bytes_left()) {
        if (reader_.inheaders)
          headers();
        else if (!reader_.end_of_part)
          data();
        else
          end_of_part();
      }
      // The body ended without a closing boundary, so end_of_part never ran for this field; what
      // arrived is stored.
      if (kind_ == Kind::Plain) store_value();
      // An upload that stop already refused has its file closed, so it is not reported twice.
      if (kind_ == Kind::File && tmp_.is_open()) {
        // The body ended inside this upload: it cannot be complete.
        progress_.left_open(file_bytes_);
        stop(Stop::Truncated);
      }
      progress_.finish();
    } catch (...) {
      discard_uploads();
      throw;
    }
  }

 private:
  enum class Stop { Quota, Size, Truncated };

  // Every byte handed out is counted and copied where asked.
  void consumed(std::string_view bytes) {
    count_ += static_cast<std::int64_t>(bytes.size());
    // The bytes come here as read, before data trims the line end, so that the copies match the
    // body.
    if (req_.copy) Autodie::print(*req_.copy, bytes);
    if (req_.raw) req_.raw->append(bytes);
  }

  void headers() {
    kind_ = Kind::None;
    field_.clear();
    std::string block = reader_.readline(kHeaderEnd);
    consumed(block);
    // The upload test comes first, since a file part carries a field name too. An empty filename
    // gives nothing here, and the part is then treated as a plain field.
    if (auto filename = quoted_attribute(block, "filename")) {
      if (req_.uploads_allowed) start_file(*filename, block);
    } else if (auto name = plain_name(block)) {
      std::string unique = _get_available_name_for_value(*name, *req_.form);
      if (!unique.starts_with("file-")) {
        kind_ = Kind::Plain;
        field_ = unique;
        value_.clear();
        store_value();
      }
    }
    reader_.inheaders = false;
  }

  void start_file(const std::string& filename, std::string_view block) {
    auto [path, fh] = gettmpfile();
    // Set as soon as the file exists, so that created_paths finds it if a later step here throws
    // before the form has its keys.
    kind_ = Kind::File;
    tmp_ = std::move(fh);
    tmp_path_ = path;
    upload_ = _get_available_name_for_file(filename, *req_.form);
    auto field = quoted_attribute(block, "name");
    req_.form->STORE(Value("file-" + upload_ + "-key"), field ? Value(*field) : Value());
    req_.form->STORE(Value("file-" + upload_), Value(path));
    progress_.file_start(upload_, path);
    // The limits are looked up once per body. The space figure is kept too and lowered by each
    // finished upload, but it is asked for again when it is 0.
    if (!limits_) limits_ = _get_max_upload();
    if (!space_left_ || *space_left_ == 0) space_left_ = _calc_space_left();
    skipped_ = false;
    file_bytes_ = 0;
  }

  void data() {
    std::string piece = reader_.read_part();
    consumed(piece);
    // The line end before the boundary belongs to the boundary. A part cut off by the end of
    // the input keeps what arrived, less a line end that a missing boundary would have followed.
    if (reader_.end_of_part && !reader_.ended_without_boundary())
      piece.resize(piece.size() >= 2 ? piece.size() - 2 : 0);
    else if (reader_.end_of_part && piece.ends_with("\r\n"))
      piece.resize(piece.size() - 2);
    if (kind_ == Kind::File) {
      if (!skipped_) file_piece(piece);
    } else if (kind_ == Kind::Plain) {
      value_ += piece;
    }
  }

  void store_value() { req_.form->STORE(Value(field_), Value(value_)); }

  void file_piece(const std::string& piece) {
    // The total includes the piece about to be written, so nothing over a limit reaches the file.
    // With 1000 bytes left and 100 to keep free, a total of 900 passes and 901 is stopped.
    std::int64_t bytes = file_bytes_ + static_cast<std::int64_t>(piece.size());
    std::int64_t space_after = *space_left_ - bytes;
    if (space_after < limits_->must_leave_bytes) return stop(Stop::Quota);
    if (bytes > limits_->max_upload_bytes) return stop(Stop::Size);
    if (reader_.early_eof() || reader_.ended_without_boundary()) return stop(Stop::Truncated);
    Autodie::print(tmp_, piece);
    file_bytes_ = bytes;
    progress_.chunk(file_bytes_, reader_);
  }

  void stop(Stop why) {
    switch (why) {
      case Stop::Quota:
        _log_info_with_user("The upload “" + upload_ +
                            "” was stopped by the disk quota: " + std::to_string(limits_->must_leave_bytes) +
                            " bytes must stay free, " + std::to_string(*space_left_) + " bytes are left.");
        break;
      case Stop::Size:
        _log_info_with_user("The upload “" + upload_ + "” was stopped: it is larger than the upload limit.");
        break;
      case Stop::Truncated:
        _log_info_with_user("The upload “" + upload_ +
                            "” was stopped: the request ended before the upload did.");
        break;
    }
    if (req_.form->EXISTS(Value("file-" + upload_))) {
      // The file is closed before its name is removed, and both keys go with it, so that no reader
      // of the form finds an upload without a file.
      tmp_.close();
      remove_upload_temp(tmp_path_);
      _add_form_error(req_.form, error_text(why));
      req_.form->DELETE(Value("file-" + upload_));
      req_.form->DELETE(Value("file-" + upload_ + "-key"));
    }
    skipped_ = true;
    // end_of_part subtracts file_bytes_ from the space left, so a refused upload must count as 0.
    file_bytes_ = 0;
    switch (why) {
      case Stop::Quota:
        progress_.stop_quota(upload_, limits_->must_leave_bytes, *space_left_);
        break;
      case Stop::Size:
        progress_.stop_size(upload_);
        break;
      case Stop::Truncated:
        progress_.stop_truncated(upload_);
        break;
    }
  }

  std::string error_text(Stop why) const {
    switch (why) {
      case Stop::Quota:
        return API::localize(
            "The system could not upload “[_1]” because of the disk quota: [_2] bytes are left and [_3] "
            "bytes must "
            "stay free.",
            {Value(upload_), Value(*space_left_), Value(limits_->must_leave_bytes)});
      case Stop::Size:
        return API::localize("The system could not upload “[_1]” because it is larger than the upload limit.",
                             {Value(upload_)});
      case Stop::Truncated:
        break;
    }
    return API::localize(
        "The system could not upload “[_1]” because the request ended before the upload was complete.",
        {Value(upload_)});
  }

  void end_of_part() {
    consumed(reader_.next_part());
    if (kind_ == Kind::File) {
      progress_.file_end(file_bytes_);
      tmp_.close();
      *space_left_ -= file_bytes_;
      progress_.finish();
    } else if (kind_ == Kind::Plain) {
      if (value_.ends_with("\r\n")) value_.resize(value_.size() - 2);
      store_value();
      // The tracker's value is complete only at this point. field_ is the unique name, so a
      // repeated field, stored as name-0, does not start progress again.
      if (field_ == Progress::TRACKER_FIELD && seams.geteuid() != 0 && req_.uploads_allowed)
        progress_.start(value_, reader_.content_length);
    }
    kind_ = Kind::None;
  }

  // On a failure that ends the request: no temporary file of this body is left behind.
  void discard_uploads() {
    tmp_.close();
    for (const auto& path : created_paths()) remove_upload_temp(path);
  }

  std::vector<std::string> created_paths() const {
    std::vector<std::string> paths;
    for (const auto& key : req_.form->keys())
      if (auto name = _get_file_name(*req_.form, key))
        paths.push_back(to_text(*req_.form->raw("file-" + *name)));
    // The current upload may not have its keys in the form yet. When it has, its path is listed
    // twice and the second removal finds nothing.
    if (kind_ == Kind::File) paths.push_back(tmp_path_);
    return paths;
  }

  static std::optional<std::string> plain_name(std::string_view block) {
    for (std::size_t at = block.find("name=\""); at != std::string_view::npos;
         at = block.find("name=\"", at + 1)) {
      std::size_t open = at + 6;
      std::size_t eol = block.find_first_of("\r\n", open);
      std::string_view line =
          block.substr(open, eol == std::string_view::npos ? std::string_view::npos : eol - open);
      // The line must hold a closing quote, and the name ends at the first one. Unlike
      // quoted_attribute, this accepts an empty name.
      std::size_t last = line.rfind('"');
      if (last == std::string_view::npos) continue;
      std::string_view text = line.substr(0, last);
      return std::string(text.substr(0, text.find('"')));
    }
    return std::nullopt;
  }

  MultiPartReader& reader_;
  Request& req_;
  Progress progress_;
  Kind kind_ = Kind::None;
  std::string field_;
  std::string value_;
  std::string upload_;
  std::string tmp_path_;
  Handle tmp_;
  bool skipped_ = false;
  std::int64_t file_bytes_ = 0;
  std::int64_t count_ = 0;
  std::optional<UploadLimits> limits_;
  std::optional<std::int64_t> space_left_;
};

}  // namespace

// Takes the boundary from the body itself: “--AB” followed by CR LF gives “--AB”, dashes kept. An
// empty line, one ending in a bare LF and an unfinished last line are passed over.
std::optional<std::string> find_boundary(std::string_view data) {
  // The first line of at least one byte that ends in CR LF.
  for (std::string_view line : StringFunc::lines(data, {.keep_end = true}))
    if (line.size() >= 3 && line.ends_with("\r\n")) return std::string(line.substr(0, line.size() - 2));
  return std::nullopt;
}

bool is_urlencoded(std::string_view content_type) {
  // Parameters after the semicolon do not matter. Only the header's side is lowered, so kType must
  // stay in lower case: “Application/X-WWW-Form-Urlencoded; charset=UTF-8” matches.
  std::string_view media = content_type.substr(0, content_type.find(';'));
  while (!media.empty() && (media.front() == ' ' || media.front() == '\t')) media.remove_prefix(1);
  while (!media.empty() && (media.back() == ' ' || media.back() == '\t')) media.remove_suffix(1);
  constexpr std::string_view kType = "application/x-www-form-urlencoded";
  return media.size() == kType.size() &&
         std::equal(media.begin(), media.end(), kType.begin(),
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

std::optional<std::string> quoted_attribute(std::string_view block, std::string_view attribute) {
  std::string needle = std::string(attribute) + "=\"";
  for (std::size_t at = block.find(needle); at != std::string_view::npos; at = block.find(needle, at + 1)) {
    std::size_t open = at + needle.size();
    std::size_t close = block.find_first_of("\"\r\n", open);
    // An empty value, or one whose line ends before the closing quote, is skipped and the search
    // goes on with the next occurrence.
    if (close == std::string_view::npos || block[close] != '"' || close == open) continue;
    return std::string(block.substr(open, close - open));
  }
  return std::nullopt;
}

void read_all(MultiPartReader& reader, Request& request) {
  Loop(reader, request).run();
}

}  // namespace Tavrin::Form::Parts
