// Tavrin::Form::Progress: the progress-tracker file of a multipart upload, which a separate
// progress display reads while a large upload arrives.
//
// Tracking starts when the plain field TRACKER_FIELD ends (not for the superuser, and only when
// uploads are allowed): its value, without any "/", names the file
//   <home>/.uploads/upload-id-<id>.log
// whose first line is the body length. The part loop reports each event; once the first file
// part has ended (or reading ends) a closing line is written and the file is closed, and later
// events write nothing. Every line is flushed at once. A tracker that cannot be opened is a
// warning, never a failure of the request.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "Tavrin/Handle.hpp"

namespace Tavrin::Form {

class MultiPartReader;

class Progress {
 public:
  // The plain field whose value is the tracker id.
  static constexpr std::string_view TRACKER_FIELD = "upload_progress_id";
  // The hidden folder below the home folder, and the file name's pieces.
  static constexpr std::string_view FOLDER = ".uploads";
  static constexpr std::string_view PATH_PIECE = "/.uploads/upload-id-";
  static constexpr std::string_view SUFFIX = ".log";

  // Read size and time-out for the next multipart read at a given speed (bytes per second).
  static std::pair<std::size_t, unsigned> read_settings_for_speed(double speed);
  // The tracker file of an id below a home folder ("/" removed from the id).
  static std::string tracker_path(std::string_view home, std::string_view id);

  bool tracking() const { return fh_.is_open(); }
  // Opens the tracker and writes the body length (once per request).
  void start(std::string_view id, std::int64_t content_length);
  void file_start(std::string_view upload_name, std::string_view temp_path);
  // A chunk of the current file was written (file_bytes so far): after the first chunk of a
  // file, a progress line with the speed, and the reader's next read size and time-out.
  void chunk(std::int64_t file_bytes, MultiPartReader& reader);
  void file_end(std::int64_t size);
  void stop_quota(std::string_view upload_name, std::int64_t must_leave, std::int64_t space_left);
  void stop_size(std::string_view upload_name);
  void stop_truncated(std::string_view upload_name);
  void left_open(std::int64_t bytes);
  // The closing line; the tracker is closed for the rest of the request.
  void finish();

 private:
  void line(std::string text);
  Handle fh_;
  bool started_ = false;
  bool first_chunk_ = true;
  std::int64_t last_bytes_ = 0;
  double last_time_ = 0;
};

}  // namespace Tavrin::Form
