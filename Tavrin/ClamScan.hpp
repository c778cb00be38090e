// Tavrin::ClamScan: the virus scanner's verdict on one file, asked of the scanning daemon
// through its command-line client. A daemon that cannot be reached gives no verdict, so uploads
// go on while the scanner is down.
//
//   auto verdict = Tavrin::ClamScan::ClamScan_scan(tmp_path);
//   if (verdict && !verdict->empty() && *verdict != Tavrin::ClamScan::CLEAN_VERDICT) ... refuse
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace Tavrin::ClamScan {

// The client's name as looked up in Tavrin::Binaries.
inline constexpr const char* CLIENT = "clamdscan";
// The client's verdict for a clean file.
inline constexpr const char* CLEAN_VERDICT = "OK";

struct Settings {
  // Seconds a scan may take before the client is killed and the file counts as not scanned.
  double TIMEOUT = 600;
};
extern Settings settings;

// Nothing to prepare: 1.
int ClamScan_init();

// The verdict on the file: CLEAN_VERDICT, or the matching signature's name and the client's
// found word. The empty text when the daemon could not be used (or the client printed nothing
// or ran out of time); nothing when the client is missing or could not be started. Never raises.
std::optional<std::string> ClamScan_scan(std::string_view file);

// The verdict in the client's output: its first line's text after the last colon, without
// leading blanks, or the empty text for the client's daemon-unreachable messages.
std::string _verdict_of(std::string_view output);

}  // namespace Tavrin::ClamScan
