// Tavrin::Logger: the system's log lines (log format version 1.3).
//
// One line per event goes to the standard log file, grave events are copied to the panic log, and
// a short form may go to the console. A line is
//   [2026-01-02 10:11:12 +0000] warn [program] message
// and with log_pid "[program] [1234] message". The die and panic levels raise after writing.
// A process started by the control panel's own server logs to standard error instead, which that
// server collects. Most code logs through the log_* functions of Tavrin/Debug.hpp.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <source_location>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "Tavrin/Value.hpp"

namespace Tavrin {

class Logger;
using LoggerPtr = std::shared_ptr<Logger>;

class Logger {
 public:
  struct Settings {
    // Defined: overrides every object's backtrace setting.
    std::optional<bool> ENABLE_BACKTRACE;
    // The debug level of the process (also known as Tavrin::Debug::settings.level): debug()
    // writes only when it is true, or when forced.
    Value DEBUG_LEVEL = 0;
    // Forces the console output of every event to none (the CGI program sets it, so that its
    // answer on standard output stays one clean block).
    bool DISABLE_OUTPUT = false;
    // Every line goes to standard error instead of the log file.
    bool ALWAYS_OUTPUT_TO_STDERR = false;
    // Log file paths; unset means the well-known path below the paths root.
    std::optional<std::string> STD_LOG_FILE;
    std::optional<std::string> PANIC_LOG_FILE;
    // Receives plain warnings (the notification fallback and other modules' warnings); unset
    // writes them to standard error.
    std::function<void(std::string_view)> warning_sink;
    // Sends a notification (call name, service, subject, attachment text). The control panel's
    // notification machinery does not exist here: unset, notify() degrades to a warning.
    std::function<void(std::string_view call, std::string_view service, std::string_view subject,
                       std::string_view attachment)>
        notification_sender;
  };
  static Settings settings;

  // The current log file paths and marker files (each below the paths root).
  static std::string std_log_file();
  static std::string panic_log_file();
  static std::string backtrace_marker_file();
  static std::string quiet_invalid_marker_file();
  static std::string sandbox_marker_file();
  static std::string smoker_marker_file();

  // The nine level tags.
  static constexpr std::string_view TAG_INFO = "info";
  static constexpr std::string_view TAG_WARN = "warn";
  static constexpr std::string_view TAG_ERROR = "error";
  static constexpr std::string_view TAG_DIE = "die";
  static constexpr std::string_view TAG_PANIC = "panic";
  static constexpr std::string_view TAG_RAW = "raw";
  static constexpr std::string_view TAG_INVALID = "invalid";
  static constexpr std::string_view TAG_DEPRECATED = "deprecated";
  static constexpr std::string_view TAG_DEBUG = "debug";

  // Console output of an event.
  enum Output : int { OUTPUT_NONE = 0, OUTPUT_STDOUT = 1, OUTPUT_STDERR = 2, OUTPUT_BOTH = 3 };

  // One event to log. Fields left unset take the defaults of the logger.
  struct Event {
    std::optional<std::string> message;  // unset or empty: a fixed default text
    std::string level;
    std::string service;  // empty: find_progname()
    int output = OUTPUT_NONE;
    std::optional<bool> backtrace;  // unset: get_backtrace()
    bool die = false;
    bool use_no_files = false;
    bool use_fullmsg = false;
    std::string subject;
  };

  // What die, panic and a record with `die` raise after the line is written.
  class DieError : public std::runtime_error {
   public:
    using std::runtime_error::runtime_error;
  };

  // --- construction ---------------------------------------------------------------------------
  // The logger for these options: one object per option signature and process. Options (a map):
  // open_now, use_no_files, no_load_from_cache, alternate_logfile, log_pid, timestamp_prefix,
  // use_stdout, backtrace; any other key is kept as an extra field. open_now together with
  // use_no_files raises InvalidParameter before anything is cached.
  static LoggerPtr create(const Value& options = Value());
  // Forgets every cached object.
  static void clear_singleton_stash();
  // The cache key of an options value: "default" for no map, else "key=>value" pairs in key
  // order joined by ",".
  static std::string option_signature(const Value& options);

  ~Logger();
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  // --- level methods (each returns what logger() returns) -------------------------------------
  bool info(std::string_view message);
  bool success(std::string_view message) { return info(message); }
  bool out(std::string_view message) { return info(message); }
  bool warn(std::string_view message);
  bool warning(std::string_view message) { return warn(message); }
  bool error(std::string_view message);
  // die (also known as throw and fatal): logs, then raises DieError.
  [[noreturn]] void die(std::string_view message);
  [[noreturn]] void fatal(std::string_view message) { die(message); }
  // Logs, copies the line to the panic log, writes to standard error, then raises DieError.
  [[noreturn]] void panic(std::string_view message);
  // The message written exactly as given (no time stamp, no line end added).
  bool raw(std::string_view message);
  // Logged and copied to the panic log; on a development machine also a notification.
  bool invalid(std::string_view message);
  // Logged and copied to the panic log; on a development machine a notification, then it raises.
  bool deprecated(std::string_view message);

  struct DebugSettings {
    bool force = false;
    bool backtrace = false;
    int output = OUTPUT_STDOUT;
  };
  // Writes only when forced or the debug level (settings.DEBUG_LEVEL) is true; returns the event logged
  // (nothing when it wrote nothing). No message names the caller; a list or map is shown with a
  // readable dump; a plain decimal number is shown twice.
  std::optional<Event> debug(const Value& message, DebugSettings how,
                             std::source_location where = std::source_location::current());
  std::optional<Event> debug(const Value& message = Value(),
                             std::source_location where = std::source_location::current());

  // Logs `message` at `level` for `service` through the logger without options; console
  // output to standard output unless `no_console`.
  static bool tnlog(std::string_view message, std::string_view level, std::string_view service,
                    bool no_console = false);

  // Writes one event; returns true, or false when a write failed. Raises DieError after writing
  // for the die and panic tags and for a record with `die`.
  bool logger(Event event);
  bool logger(std::string_view message);

  // --- other operations -----------------------------------------------------------------------
  bool get_backtrace() const;
  void _set_backtrace(bool on) { backtrace_ = on; }
  // The log descriptor (-1 when not open yet); set_fh replaces it (the logger does not close a
  // descriptor it was given).
  int get_fh() const { return log_fd_; }
  bool set_fh(int fd);
  // The message followed by a trace of the calling frames (logger frames left out).
  static std::string backtrace(std::string_view message);
  // The program name: as invoked, without folders, extension or options; once per process id.
  static std::string find_progname();
  // Reopens standard error onto the standard log file (append).
  static bool redirect_stderr_to_error_log();
  // Whether this is a development or a test machine (marker files), once per process.
  static bool is_sandbox();
  static bool is_smoker();
  // Sends a notification about an event (degrades to a warning); never raises.
  static void notify(std::string_view call, Event& event);
  // A plain warning: to settings.warning_sink, else standard error (a line end is added).
  static void plain_warning(std::string_view text);

  // --- fields ---------------------------------------------------------------------------------
  bool open_now() const { return open_now_; }
  bool use_no_files() const { return use_no_files_; }
  bool log_pid() const { return log_pid_; }
  bool timestamp_prefix() const { return timestamp_prefix_; }
  bool use_stdout() const { return use_stdout_; }
  const std::string& alternate_logfile() const { return alternate_logfile_; }
  int cloned() const { return cloned_; }
  bool usingstderr() const { return usingstderr_; }
  // Options other than the known ones, kept as given.
  const Map& extra() const { return extra_; }

  // Opens the log file (or falls back to standard error); returns true.
  bool _open_logfile();

 private:
  Logger() = default;
  std::string message_part(const Event& e, std::string_view message) const;
  bool write_console(const Event& e, const std::string& line, const std::string& part,
                     const std::string& stamp);
  void close_own_fd();

  bool open_now_ = false;
  bool use_no_files_ = false;
  bool no_load_from_cache_ = false;
  std::string alternate_logfile_;
  bool log_pid_ = false;
  bool timestamp_prefix_ = false;
  bool use_stdout_ = false;
  bool backtrace_ = false;
  std::optional<bool> backtrace_option_;
  int cloned_ = 0;
  int log_fd_ = -1;
  bool owns_fd_ = false;
  bool usingstderr_ = false;
  Map extra_;
};

}  // namespace Tavrin
