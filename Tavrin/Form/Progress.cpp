/*
 * Writes one text line per upload event to a tracker file and, between chunks, adapts the reader
 * to the measured speed. The open handle is the switch for everything: start opens it, and after a
 * failed open, a failed write or finish every later event does nothing. file_start has to precede
 * the first chunk of each file, because it resets the flag that holds back the speed measurement.
 */
#include "Tavrin/Form/Progress.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "Tavrin/Autodie.hpp"
#include "Tavrin/Debug.hpp"
#include "Tavrin/Encoder/Tiny.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/FHUtils/Autoflush.hpp"
#include "Tavrin/Form.hpp"
#include "Tavrin/Form/MultiPartReader.hpp"
#include "Tavrin/Seams.hpp"

namespace Tavrin::Form {
namespace {

double now_seconds() {
  timespec ts = seams.realtime ? seams.realtime() : timespec{};
  // Whole microseconds, as the progress records have always held them.
  // NOLINTNEXTLINE(bugprone-integer-division)
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec / 1000) / 1e6;
}

}  // namespace

std::pair<std::size_t, unsigned> Progress::read_settings_for_speed(double speed) {
  // The tests run from fastest to slowest, so the first match wins and their order matters. A
  // speed of 300000 fails the first three and meets 262140, giving reads of 262140 bytes and a
  // time-out of 720.
  if (speed > 2097120) return {2097120, 720};
  if (speed > 1048560) return {1048560, 720};
  if (speed >= 524280) return {524280, 720};
  if (speed >= 262140) return {262140, 720};
  if (speed > 131070) return {131070, 720};
  if (speed == 131070) return {131070, 360};
  return {65535, 360};
}

std::string Progress::tracker_path(std::string_view home, std::string_view id) {
  std::string path(home);
  path += PATH_PIECE;
  // Dropping the slashes keeps the id within one file name: "a/../b" becomes "upload-id-a..b.log".
  for (char c : id)
    if (c != '/') path += c;
  path += SUFFIX;
  return path;
}

void Progress::start(std::string_view id, std::int64_t content_length) {
  if (started_) return;
  // Set before anything can fail, so a tracker that could not be opened is not tried again and a
  // second id in the same request has no effect.
  started_ = true;
  std::string home = _gethomedir();
  std::string folder = home + "/" + std::string(FOLDER);
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    Debug::log_warn("The upload progress folder “" + folder + "” could not be created: " + errno_text(errno));
  std::string path = tracker_path(home, id);
  try {
    Autodie::open(fh_, ">", path);
  } catch (const std::exception& e) {
    Debug::log_warn("The upload progress file could not be opened: " + get_string_no_id(e));
    fh_.close();
    return;
  }
  FHUtils::Autoflush::enable(fh_);
  line("length " + std::to_string(content_length));
}

void Progress::file_start(std::string_view upload_name, std::string_view temp_path) {
  first_chunk_ = true;
  line("start " + Encoder::Tiny::safe_xml_encode_str(upload_name) + " " + std::string(temp_path));
}

void Progress::chunk(std::int64_t file_bytes, MultiPartReader& reader) {
  if (!tracking()) return;
  double now = now_seconds();
  if (first_chunk_) {
    // The first chunk only sets the baseline, since last_bytes_ and last_time_ may still belong to
    // the previous file. A file that arrives in one chunk therefore gets no progress line.
    first_chunk_ = false;
  } else {
    // The 0.0001 keeps the divisor from being zero when two chunks fall in the same microsecond.
    // 65535 bytes in 0.5 s give about 131043.8, just under 131070, so the smallest setting
    // applies.
    double speed = static_cast<double>(file_bytes - last_bytes_) / (now - last_time_ + 0.0001);
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", speed);
    line("received " + std::to_string(file_bytes) + " " + text);
    auto [size, timeout] = read_settings_for_speed(speed);
    reader.read_buffer_size = size;
    reader.read_timeout = timeout;
  }
  last_bytes_ = file_bytes;
  last_time_ = now;
}

void Progress::file_end(std::int64_t size) {
  line("end " + std::to_string(size));
}

void Progress::stop_quota(std::string_view upload_name, std::int64_t must_leave, std::int64_t space_left) {
  line("quota " + Encoder::Tiny::safe_xml_encode_str(upload_name) + " " + std::to_string(must_leave) + " " +
       std::to_string(space_left));
}

void Progress::stop_size(std::string_view upload_name) {
  line("toolarge " + Encoder::Tiny::safe_xml_encode_str(upload_name));
}

void Progress::stop_truncated(std::string_view upload_name) {
  line("truncated " + Encoder::Tiny::safe_xml_encode_str(upload_name));
}

void Progress::left_open(std::int64_t bytes) {
  line("open " + std::to_string(bytes));
}

void Progress::finish() {
  if (!tracking()) return;
  line("done");
  fh_.close();
}

void Progress::line(std::string text) {
  if (!tracking()) return;
  text += '\n';
  try {
    Autodie::print(fh_, text);
  } catch (const std::exception& e) {
    Debug::log_warn("The upload progress file could not be written: " + get_string_no_id(e));
    // Closing makes tracking() false, so one failed write ends the tracker with one warning and
    // the upload goes on.
    fh_.close();
  }
}

}  // namespace Tavrin::Form
