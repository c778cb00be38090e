/*
 * Turns events into log lines and writes them to a log descriptor, a panic log and the console.
 * The level methods build an Event and pass it to logger(), which fills in defaults, writes the
 * file line, copies grave events, writes the console text and only then raises if the event calls
 * for it. create() shares objects through a cache keyed by their options, and the log file is
 * opened at the first write unless open_now is set. The program name and the marker file answers
 * for sandbox and smoker are cached per process and dropped, with the logger cache, by one reset
 * callback.
 */
#include "Tavrin/Logger.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "Tavrin/Carp.hpp"
#include "Tavrin/ErrnoGuard.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/FileUtils/Open.hpp"
#include "Tavrin/JSON/Coder.hpp"
#include "Tavrin/LoadModule.hpp"
#include "Tavrin/Paths.hpp"
#include "Tavrin/ProcessState.hpp"
#include "Tavrin/Seams.hpp"
#include "Tavrin/Server/Utils.hpp"
#include "Tavrin/Time/Local.hpp"

namespace Tavrin {

Logger::Settings Logger::settings;

namespace {

constexpr std::string_view kDefaultMessage = "Something happened";
constexpr std::string_view kDefaultSignature = "default";
constexpr std::string_view kAppendCreate = "O_WRONLY|O_APPEND|O_CREAT";
constexpr mode_t kLogPerms = 0600;

// Loggers by option signature (one class here, so the signature is the whole key).
std::map<std::string, LoggerPtr, std::less<>> stash;

// The name is stored with the process id it was found under, so a forked child does not reuse its
// parent's entry.
struct ProgName {
  pid_t pid = 0;
  std::string name;
};
ProgName progname_cache;
std::optional<bool> sandbox_cache;
std::optional<bool> smoker_cache;

// Clearing the stash drops only the cache's references; a logger that a caller still holds lives
// on with its descriptor.
ProcessStateRegistrar registrar("Tavrin::Logger caches", [] {
  stash.clear();
  progname_cache = {};
  sandbox_cache.reset();
  smoker_cache.reset();
});

// The logger is part of every program's prepared start-up state.
LoadModule::ModuleRegistrar module("Tavrin::Logger", {.preloaded = true});

// False for any stat failure, so a marker file that cannot be reached counts as absent.
bool file_exists(const std::string& path) {
  ErrnoGuard keep;
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// One write of the whole text (a short write is continued); false when it failed.
bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      // A signal that arrives before any byte is written is no failure; the same remainder is
      // tried again.
      if (errno == EINTR) continue;
      return false;
    }
    // A write that makes no progress ends the loop, which would otherwise spin forever.
    if (n == 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool is_terminal(int fd) {
  ErrnoGuard keep;
  return ::isatty(fd) == 1;
}

bool stdin_is_terminal() {
  return is_terminal(0);
}

// Looks at standard input rather than at the output stream: a terminal there means the program is
// run interactively, so the message is also shown on standard error.
int terminal_output_or(int otherwise) {
  return stdin_is_terminal() ? Logger::OUTPUT_STDERR : otherwise;
}

// Whether a text is a plain decimal number: digits, optionally a point and more digits.
bool plain_decimal(std::string_view s) {
  std::size_t i = 0;
  auto digits = [&] {
    std::size_t start = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    return i > start;
  };
  if (!digits()) return false;
  if (i == s.size()) return true;
  if (s[i] != '.') return false;
  ++i;
  // "12" and "12.5" pass; "12.", ".5" and "-3" do not.
  return digits() && i == s.size();
}

std::string pid_text() {
  return std::to_string(seams.getpid());
}

}  // namespace

// --- paths ----------------------------------------------------------------------------------------

std::string Logger::std_log_file() {
  return settings.STD_LOG_FILE ? *settings.STD_LOG_FILE : Paths::rooted("/usr/local/tavrin/logs/error_log");
}
std::string Logger::panic_log_file() {
  return settings.PANIC_LOG_FILE ? *settings.PANIC_LOG_FILE
                                 : Paths::rooted("/usr/local/tavrin/logs/panic_log");
}
std::string Logger::backtrace_marker_file() {
  return Paths::rooted("/var/tavrin/enable_backtrace");
}
std::string Logger::quiet_invalid_marker_file() {
  return Paths::rooted("/var/tavrin/quiet");
}
std::string Logger::sandbox_marker_file() {
  return Paths::rooted("/var/tavrin/dev_sandbox");
}
std::string Logger::smoker_marker_file() {
  return Paths::rooted("/var/tavrin/smoker");
}

// --- construction ---------------------------------------------------------------------------------

std::string Logger::option_signature(const Value& options) {
  if (!options.is_map()) return std::string(kDefaultSignature);
  // Sorting makes the key independent of insertion order: use_stdout=1 and log_pid=1 give
  // "log_pid=>1,use_stdout=>1" either way. An empty map gives an empty key, so it does not share
  // an object with the "default" entry.
  std::vector<std::string> keys = options.as_map().keys();
  std::sort(keys.begin(), keys.end());
  std::string sig;
  for (const auto& k : keys) {
    if (!sig.empty()) sig += ',';
    sig += k;
    sig += "=>";
    sig += to_text(*options.find(k));
  }
  return sig;
}

LoggerPtr Logger::create(const Value& options) {
  auto flag = [&](std::string_view key) {
    const Value* v = options.is_map() ? options.find(key) : nullptr;
    return v && truthy(*v);
  };
  // Checked before the stash is touched, so a refused combination leaves no half-configured object
  // in the cache.
  if (flag("open_now") && flag("use_no_files")) {
    throw_raw<Exceptions::InvalidParameter>("The options open_now and use_no_files cannot be joined.");
  }
  const std::string sig = option_signature(options);
  LoggerPtr obj;
  auto it = stash.find(sig);
  // With no_load_from_cache a new object is made on each call, yet it is still stored and replaces
  // the earlier one under the same signature.
  if (it != stash.end() && !flag("no_load_from_cache")) {
    obj = it->second;
    ++obj->cloned_;
  } else {
    // The constructor is private, so std::make_shared cannot be used here.
    obj = LoggerPtr(new Logger());
    stash[sig] = obj;
    if (options.is_map()) {
      for (const auto& [k, v] : options.as_map()) {
        if (k == "open_now")
          obj->open_now_ = truthy(v);
        else if (k == "use_no_files")
          obj->use_no_files_ = truthy(v);
        else if (k == "no_load_from_cache")
          obj->no_load_from_cache_ = truthy(v);
        else if (k == "alternate_logfile")
          obj->alternate_logfile_ = to_text(v);
        else if (k == "log_pid")
          obj->log_pid_ = truthy(v);
        else if (k == "timestamp_prefix")
          obj->timestamp_prefix_ = truthy(v);
        else if (k == "use_stdout")
          obj->use_stdout_ = truthy(v);
        else if (k == "backtrace") {
          // An undefined value leaves the option unset, so the marker file can still decide below.
          if (!v.is_undef()) obj->backtrace_option_ = truthy(v);
        } else
          obj->extra_.set(k, v);
      }
    }
    // Opening waits until every option is read; otherwise alternate_logfile could come later in
    // the map than open_now and be missed.
    if (obj->open_now_ && !obj->use_no_files_) obj->_open_logfile();
  }
  // Runs for cached objects too. The process-wide setting comes first, then the object's own
  // option, and the marker file is consulted only when neither is defined.
  if (settings.ENABLE_BACKTRACE) {
    obj->backtrace_ = *settings.ENABLE_BACKTRACE;
  } else if (obj->backtrace_option_) {
    obj->backtrace_ = *obj->backtrace_option_;
  } else {
    obj->backtrace_ = file_exists(backtrace_marker_file());
  }
  // From now on the object's own setting is defined and wins over the marker file.
  obj->backtrace_option_ = obj->backtrace_;
  return obj;
}

void Logger::clear_singleton_stash() {
  stash.clear();
}

Logger::~Logger() {
  close_own_fd();
}

// Closes only a descriptor that _open_logfile() opened; standard error and descriptors given to
// set_fh() are just forgotten. The -1 left behind makes the next logger() call open the log again.
void Logger::close_own_fd() {
  if (owns_fd_ && log_fd_ >= 0) {
    ErrnoGuard keep;
    ::close(log_fd_);
  }
  owns_fd_ = false;
  log_fd_ = -1;
}

bool Logger::set_fh(int fd) {
  close_own_fd();
  // close_own_fd() has already cleared owns_fd_, which is what keeps this descriptor from being
  // closed by the logger later.
  log_fd_ = fd;
  usingstderr_ = false;
  return true;
}

bool Logger::get_backtrace() const {
  // The process-wide setting is read at each call, so changing it also affects loggers that
  // already exist.
  return settings.ENABLE_BACKTRACE ? *settings.ENABLE_BACKTRACE : backtrace_;
}

// --- level methods --------------------------------------------------------------------------------

namespace {
Logger::Event event_of(std::string_view message, std::string_view level, int output, bool backtrace) {
  Logger::Event e;
  e.message = std::string(message);
  e.level = std::string(level);
  e.output = output;
  e.backtrace = backtrace;
  return e;
}
}  // namespace

bool Logger::info(std::string_view message) {
  // A logger made with open_now keeps info events off the console. For others, standard output is
  // requested, but write_console() uses it only with use_stdout or on a terminal.
  return logger(event_of(message, TAG_INFO, open_now_ ? OUTPUT_NONE : OUTPUT_STDOUT, false));
}

bool Logger::warn(std::string_view message) {
  return logger(event_of(message, TAG_WARN, terminal_output_or(OUTPUT_NONE), get_backtrace()));
}

bool Logger::error(std::string_view message) {
  return logger(event_of(message, TAG_ERROR, terminal_output_or(OUTPUT_NONE), get_backtrace()));
}

void Logger::die(std::string_view message) {
  logger(event_of(message, TAG_DIE, terminal_output_or(OUTPUT_NONE), get_backtrace()));
  throw DieError(std::string(message));  // not reached: logger() raises for the die tag
}

void Logger::panic(std::string_view message) {
  // Unlike warn, error and die, a panic asks for standard error even without a terminal;
  // DISABLE_OUTPUT can still silence it.
  logger(event_of(message, TAG_PANIC, OUTPUT_STDERR, get_backtrace()));
  throw DieError(std::string(message));  // not reached: logger() raises for the panic tag
}

bool Logger::raw(std::string_view message) {
  return logger(event_of(message, TAG_RAW, OUTPUT_NONE, false));
}

bool Logger::invalid(std::string_view message) {
  Event e = event_of(message, TAG_INVALID, OUTPUT_NONE, get_backtrace());
  // The service is filled in here because notify() puts it into its text before logger() would
  // supply the default.
  e.service = find_progname();
  e.die = false;
  if (is_sandbox()) {
    if (!file_exists(quiet_invalid_marker_file())) notify("invalid", e);
    e.output = terminal_output_or(OUTPUT_STDOUT);
  }
  return logger(std::move(e));
}

bool Logger::deprecated(std::string_view message) {
  Event e = event_of(message, TAG_DEPRECATED, OUTPUT_NONE, get_backtrace());
  // Outside a sandbox the event is only logged and the result is false, whatever logger()
  // returned. In a sandbox the die flag makes logger() raise after writing.
  if (!is_sandbox()) {
    logger(std::move(e));
    return false;
  }
  notify("deprecated", e);
  e.output = terminal_output_or(OUTPUT_STDOUT);
  e.die = true;
  return logger(std::move(e));
}

std::optional<Logger::Event> Logger::debug(const Value& message, DebugSettings how,
                                           std::source_location where) {
  if (!how.force && !truthy(settings.DEBUG_LEVEL)) return std::nullopt;
  const std::string place = std::string(where.file_name()) + " line " + std::to_string(where.line());
  std::string text;
  if (message.is_undef()) {
    text = "debug called at " + place;
  } else if (message.is_list() || message.is_map() || message.is_object()) {
    std::string dump;
    try {
      JSON::Coder::Options how;
      how.canonical = true;
      how.pretty = true;
      dump = JSON::Coder::encode(message, how, JSON::Coder::DEFAULT_MAX_DEPTH);
    } catch (const std::exception& e) {
      // A value that cannot be encoded still gets its debug line, with the reason in place of the
      // dump.
      dump = std::string("(no dump: ") + e.what() + ")\n";
    }
    text = to_text(message) + " at " + place + ":\n" + dump;
  } else {
    text = to_text(message);
    // The text "42" becomes "Number 42 (text 42)".
    if (plain_decimal(text)) text = "Number " + text + " (text " + text + ")";
  }
  Event e = event_of(text, TAG_DEBUG, how.output, how.backtrace);
  // logger() works on a copy, so the returned event is as built here: its service stays empty
  // although the written line shows the program name.
  logger(e);
  return e;
}

std::optional<Logger::Event> Logger::debug(const Value& message, std::source_location where) {
  return debug(message, DebugSettings{}, where);
}

bool Logger::tnlog(std::string_view message, std::string_view level, std::string_view service,
                   bool no_console) {
  Event e;
  e.message = std::string(message);
  e.level = std::string(level);
  e.service = std::string(service);
  e.output = no_console ? OUTPUT_NONE : OUTPUT_STDOUT;
  // Checks the marker file at each call when there is no process-wide setting, so creating or
  // removing the file takes effect at once, unlike the value a cached logger holds.
  e.backtrace = settings.ENABLE_BACKTRACE ? *settings.ENABLE_BACKTRACE : file_exists(backtrace_marker_file());
  return create()->logger(std::move(e));
}

// --- writing --------------------------------------------------------------------------------------

std::string Logger::message_part(const Event& e, std::string_view message) const {
  // The trace text is used as it comes back; the line end is added only to a plain message.
  if (e.backtrace.value_or(false)) return backtrace(message);
  std::string part(message);
  part += '\n';
  return part;
}

bool Logger::logger(std::string_view message) {
  Event e;
  e.message = std::string(message);
  return logger(std::move(e));
}

// The file is written before the console, and raising comes last, so a die or panic event is
// recorded before control leaves. A failed write only turns the result false and does not stop the
// later steps.
bool Logger::logger(Event e) {
  ErrnoGuard keep;
  if (!e.message || !truthy(Value(*e.message))) e.message = std::string(kDefaultMessage);
  if (e.service.empty()) e.service = find_progname();
  // Applied here, after the level methods have chosen an output, so it overrides every one of
  // them, panic included.
  if (settings.DISABLE_OUTPUT) e.output = OUTPUT_NONE;
  if (!e.backtrace) e.backtrace = get_backtrace();
  // Refers into the event, so e.message must not be reassigned after this point.
  const std::string& message = *e.message;
  bool status = true;

  const std::string part = message_part(e, message);
  // Taken once, so the log line, the panic log copy and the console text of one event carry the
  // same time.
  const std::string stamp = Time::Local::localtime2timestamp(Tavrin::now());
  std::string line;
  if (e.level == TAG_RAW) {
    line = message;
  } else {
    line = "[" + stamp + "] " + e.level + " [" + e.service + "] ";
    if (log_pid_) line += "[" + pid_text() + "] ";
    line += part;
  }

  if (!e.use_no_files) {
    // The switch to descriptor 2 stays with the object: turning the setting off later does not by
    // itself bring the log file back.
    if (settings.ALWAYS_OUTPUT_TO_STDERR && log_fd_ != 2) {
      close_own_fd();
      log_fd_ = 2;
    }
    // F_GETFD fails when the descriptor has been closed elsewhere in the process, for instance by
    // code that closes all descriptors; the log is then opened again instead of losing the line.
    if (log_fd_ < 0 || ::fcntl(log_fd_, F_GETFD) == -1) _open_logfile();
    if (!write_all(log_fd_, line)) status = false;
    if (e.level == TAG_PANIC || e.level == TAG_INVALID || e.level == TAG_DEPRECATED) {
      // Opened and closed for each grave event, so no descriptor is kept. A failure here does not
      // change the returned status, and the copy leaves out the process id even with log_pid.
      int fd = FileUtils::Open::sysopen_with_real_perms(panic_log_file(), kAppendCreate, kLogPerms);
      if (fd >= 0) {
        write_all(fd, stamp + " " + e.level + " [" + e.service + "] " + part);
        ::close(fd);
      }
    }
  }

  if (e.output != OUTPUT_NONE && !write_console(e, line, part, stamp)) status = false;

  if (e.level == TAG_DIE || e.level == TAG_PANIC || e.die) {
    // For message "disk full" at level die in process 1234 the text is "The die event in process
    // 1234: disk full". A write failure noted in status is not reported on this path.
    throw DieError("The " + e.level + " event in process " + pid_text() + ": " + message);
  }
  return status;
}

bool Logger::write_console(const Event& e, const std::string& line, const std::string& part,
                           const std::string& stamp) {
  std::string text;
  if (e.use_fullmsg) {
    text = line;
  } else {
    // The short form is "warn [program]: message"; timestamp_prefix puts the bracketed time before
    // it.
    text = e.level + " [" + e.service + "]: " + part;
    if (timestamp_prefix_) text = "[" + stamp + "] " + text;
  }
  switch (e.output) {
    case OUTPUT_BOTH: {
      // Both writes are made before their results are joined; a direct && would skip standard
      // error whenever standard output fails.
      bool a = write_all(1, text);
      bool b = write_all(2, text);
      return a && b;
    }
    case OUTPUT_STDOUT:
      // Redirected output stays free of log text unless use_stdout asks for it, and leaving the
      // text out counts as success.
      if (use_stdout_ || is_terminal(1)) return write_all(1, text);
      return true;
    case OUTPUT_STDERR:
      return write_all(2, text);
    default:
      return true;
  }
}

bool Logger::_open_logfile() {
  ErrnoGuard keep;
  // The default path is stored in the object, so a later change of STD_LOG_FILE does not move a
  // logger that has opened its log once.
  if (alternate_logfile_.empty()) alternate_logfile_ = std_log_file();
  close_own_fd();
  // Only the standard log is diverted to the server's standard error; a logger with another file
  // still opens that file.
  if (alternate_logfile_ == std_log_file() && Server::Utils::is_subprocess_of_tnsrvd()) {
    log_fd_ = 2;
    usingstderr_ = true;
    return true;
  }
  int fd = FileUtils::Open::sysopen_with_real_perms(alternate_logfile_, kAppendCreate, kLogPerms);
  if (fd < 0) {
    // Descriptor 2 is not marked as owned, so it is never closed by close_own_fd(). While it stays
    // valid, logger() keeps using it and does not retry the file.
    log_fd_ = 2;
    usingstderr_ = true;
  } else {
    log_fd_ = fd;
    owns_fd_ = true;
    usingstderr_ = false;
  }
  return true;
}

// --- other operations -----------------------------------------------------------------------------

std::string Logger::backtrace(std::string_view message) {
  // These are pieces of mangled symbol names, in which each name follows its length:
  // Tavrin::Logger contains "6Tavrin6Logger". Renaming the namespace or either name means changing
  // the strings, or the logger's own frames would show up in traces.
  return Carp::safe_longmess(message, {"Tavrin6Logger", "Tavrin5Debug"});
}

std::string Logger::find_progname() {
  const pid_t pid = seams.getpid();
  if (progname_cache.pid == pid && !progname_cache.name.empty()) return progname_cache.name;
  ErrnoGuard keep;
  std::string name = program_invocation_name ? program_invocation_name : "";
  if (name.empty()) {
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    // readlink() adds no terminating zero, so the length must come from its result.
    if (n > 0) name.assign(buf, static_cast<std::size_t>(n));
  }
  if (auto slash = name.rfind('/'); slash != std::string::npos) name.erase(0, slash + 1);
  // Cuts at the first dot: "/opt/bin/sync.v2.pl" becomes "sync". A dot at the very end is kept.
  if (auto dot = name.find('.'); dot != std::string::npos && dot + 1 < name.size()) name.erase(dot);
  if (auto space = name.find(' '); space != std::string::npos) name.erase(space);
  progname_cache = {pid, name};
  return name;
}

bool Logger::redirect_stderr_to_error_log() {
  ErrnoGuard keep;
  // The file is opened before descriptor 2 is touched, so a failure here leaves standard error as
  // it was.
  int fd = FileUtils::Open::sysopen_with_real_perms(std_log_file(), kAppendCreate, kLogPerms);
  if (fd < 0) return false;
  bool ok = ::dup2(fd, 2) == 2;
  ::close(fd);
  return ok;
}

bool Logger::is_sandbox() {
  // The first answer stays until the reset callback runs; a marker file created or removed
  // meanwhile goes unnoticed.
  if (!sandbox_cache) sandbox_cache = file_exists(sandbox_marker_file());
  return *sandbox_cache;
}

bool Logger::is_smoker() {
  if (!smoker_cache) smoker_cache = file_exists(smoker_marker_file());
  return *smoker_cache;
}

void Logger::notify(std::string_view call, Event& event) {
  ErrnoGuard keep;
  try {
    const std::string stamp = Time::Local::localtime2timestamp(Tavrin::now());
    const std::string trace = backtrace(event.message.value_or(std::string(kDefaultMessage)));
    const std::string attachment = stamp + " [" + event.service + "]\n" + trace;
    // A subject set on the event wins; otherwise call "invalid" and service "sync" give "Logger
    // event invalid from service sync".
    const std::string subject = !event.subject.empty()
                                    ? event.subject
                                    : "Logger event " + std::string(call) + " from service " + event.service;
    if (settings.notification_sender) {
      settings.notification_sender(call, event.service, subject, attachment);
    } else {
      plain_warning(subject + "\n" + attachment);
    }
  } catch (...) {
    // A notification that cannot be sent must not disturb the logging.
  }
}

void Logger::plain_warning(std::string_view text) {
  ErrnoGuard keep;
  if (settings.warning_sink) {
    // The sink gets the text unchanged; the line end is added only for standard error.
    settings.warning_sink(text);
    return;
  }
  std::string line(text);
  if (line.empty() || line.back() != '\n') line += '\n';
  // Written directly rather than through logger(), so a warning needs no log file and cannot start
  // another event.
  write_all(2, line);
}

}  // namespace Tavrin
