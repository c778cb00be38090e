#include "Tavrin/SafeRun/Object.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <ostream>
#include <streambuf>

#include "Tavrin/AccessIds/ReducedPrivileges.hpp"
#include "Tavrin/AccessIds/SetUids.hpp"
#include "Tavrin/Autodie.hpp"
#include "Tavrin/Carp.hpp"
#include "Tavrin/Debug.hpp"
#include "Tavrin/Env.hpp"
#include "Tavrin/ErrnoGuard.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/FHUtils/Blocking.hpp"
#include "Tavrin/FHUtils/OS.hpp"
#include "Tavrin/ForkAsync.hpp"
#include "Tavrin/Kill/Single.hpp"
#include "Tavrin/ProcessState.hpp"
#include "Tavrin/ProgramPath.hpp"
#include "Tavrin/ReadMultipleFH.hpp"
#include "Tavrin/SafeRun/Detail.hpp"
#include "Tavrin/SafeRun/Spawn.hpp"
#include "Tavrin/Seams.hpp"
#include "Tavrin/StringFunc.hpp"
#include "Tavrin/Sys/Setsid/Fast.hpp"

namespace Tavrin::SafeRun {

Object::Settings Object::settings;

namespace {

using detail::SignalDisposition;
namespace RP = AccessIds::ReducedPrivileges;

constexpr const char* kNullDevice = "/dev/null";
constexpr const char* kTmpSuffix = "/tmp";

// The allowed environment names, in the order of the safe list; split once per process.
struct AllowedNames {
  std::vector<std::string> names;
  bool filled = false;
  void clear() {
    names.clear();
    filled = false;
  }
  const std::vector<std::string>& get() {
    if (!filled) {
      for (std::string_view n : StringFunc::split(Env::get_safe_env_vars(), ' ', {.drop_empty = true}))
        names.emplace_back(n);
      filled = true;
    }
    return names;
  }
};
AllowedNames allowed_names;
ProcessStateRegistrar allowed_names_reg("Tavrin::SafeRun::Object allowed environment names",
                                        [] { allowed_names.clear(); });

// The characters that show a whole command line passed as one text.
bool has_blank(std::string_view s) {
  return s.find_first_of(" \t\n") != std::string_view::npos;
}

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

std::string exec_failure_text(const std::string& program) {
  return "exec(" + program + ") failed:";
}

[[noreturn]] void raise_raw(std::string text) {
  throw_raw<Exceptions::InvalidParameter>(std::move(text));
}

struct UserHome {
  std::string user, home;
};

UserHome resolve_user_home(const Options& o) {
  UserHome uh{o.user.value_or(""), o.homedir.value_or("")};
  if (!o.user || !o.homedir) {
    uid_t euid = seams.geteuid();
    if (auto pw = detail::getpwuid_noshadow(euid)) {
      if (!o.user) uh.user = pw->name;
      if (!o.homedir) uh.home = pw->home;
    } else {
      throw_raw<Exceptions::UserNotFound>("Unknown uid: " + std::to_string(euid),
                                          {{"uid", static_cast<long long>(euid)}});
    }
  }
  return uh;
}

void dup_onto(int from, int to) {
  if (from < 0) return;
  if (from == to) {
    int flags = ::fcntl(to, F_GETFD);
    if (flags < 0 || ::fcntl(to, F_SETFD, flags & ~FD_CLOEXEC) < 0) {
      throw_exception<Exceptions::IO::FcntlError>({{"error", errno}, {"fd", to}});
    }
    return;
  }
  if (::dup2(from, to) < 0) throw_exception<Exceptions::IO::FcntlError>({{"error", errno}, {"fd", to}});
}

// A captured output with a bound: the reader forwards to it as to a stream, and it keeps the
// first bytes and counts the rest.
class BoundedCapture : public std::streambuf {
 public:
  explicit BoundedCapture(std::size_t limit) : limit_(limit) {}
  // The kept text, with a closing line when anything was dropped.
  std::string take() {
    if (dropped_ > 0) text_ += "\n[" + std::to_string(dropped_) + " more bytes of output were dropped]";
    return std::move(text_);
  }

 protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    const auto len = static_cast<std::size_t>(n);
    const std::size_t keep = std::min(len, limit_ - std::min(limit_, text_.size()));
    text_.append(s, keep);
    dropped_ += len - keep;
    return n;
  }
  int_type overflow(int_type c) override {
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      const char ch = traits_type::to_char_type(c);
      xsputn(&ch, 1);
    }
    return traits_type::not_eof(c);
  }

 private:
  std::size_t limit_;
  std::size_t dropped_ = 0;
  std::string text_;
};

struct BoundedStream {
  explicit BoundedStream(std::size_t limit) : buf(limit) {}
  BoundedCapture buf;
  std::ostream os{&buf};
};

}  // namespace

// One run: the descriptors and state that live while the constructor works.
struct Object::Run {
  Object& self;
  Options& o;
  double timeout = 0, read_timeout = 0;
  bool merge = false;

  // What the child gets as 0, 1 and 2 (borrowed or owned), and the parent's ends.
  int child_in = -1, child_out = -1, child_err = -1;
  Handle owned_in, owned_out, owned_err;
  Handle parent_in_w, parent_out_r, parent_err_r;
  bool have_child = false;
  int spawn_exec_error = 0;
  bool fast = false;
  bool input_closed = false;
  std::optional<int> status;
  // The sinks of captured outputs when they are bounded.
  std::unique_ptr<BoundedStream> out_cap, err_cap;

  Run(Object& s, Options& opts) : self(s), o(opts) {}

  void check_options() {
    if (o.program.empty()) raise_raw("The program name is empty.");
    timeout = o.timeout.value_or(DEFAULT_TIMEOUT);
    read_timeout = o.read_timeout.value_or(DEFAULT_READ_TIMEOUT);
    if (has_blank(o.program) && !exists(o.program)) {
      create_exception<Exceptions::IO::FileNotFound>(
          "The program “[_1]” does not exist. [_2] [_3]",
          {o.program, "Its name contains white space.",
           "Pass the program and its arguments separately, not as one command line."},
          {{"path", o.program}, {"error", ENOENT}})
          ->raise();
    }
    bool bad = o.program.find('\0') != std::string::npos;
    for (const auto& a : o.args) bad = bad || a.find('\0') != std::string::npos;
    if (bad) {
      std::string joined;
      for (const auto& a : o.args) joined += (joined.empty() ? "" : " ") + a;
      raise_raw("An argument contains a zero byte: " + joined);
    }
  }

  // One output stream: the child's descriptor, and the parent's read end when it reads.
  void plan_output(const Output& opt, const char* name, int& child_fd, Handle& owned, Handle& parent_r,
                   bool share) {
    auto not_a_handle = [&](const std::string& what) {
      raise_raw(std::string("The ") + name + " option must be a handle or left undefined, not " + what);
    };
    int direct = -1;
    if (const int* fd = std::get_if<int>(&opt)) {
      if (*fd < 0) not_a_handle(std::to_string(*fd));
      direct = *fd;
    } else if (Handle* const* h = std::get_if<Handle*>(&opt)) {
      if (!*h || !(*h)->is_open()) not_a_handle("a closed handle");
      if (FHUtils::OS::is_os_filehandle(**h)) direct = (*h)->fd();
    } else if (std::ostream* const* os = std::get_if<std::ostream*>(&opt); os && !*os) {
      not_a_handle("a null stream");
    }
    if (direct >= 0) {
      // The child's 0 to 2 are filled in order, so a descriptor there could be overwritten.
      if (direct <= 2) {
        int dup = ::fcntl(direct, F_DUPFD_CLOEXEC, 3);
        if (dup < 0)
          throw_exception<Exceptions::IO::FcntlError>({{"error", errno}, {"fd", direct}, {"stream", name}});
        owned = Handle(dup, "fd");
        child_fd = dup;
      } else {
        child_fd = direct;
      }
      return;
    }
    if (share) {
      child_fd = child_out;
      return;
    }
    auto p = detail::make_pipe(self.command_line());
    parent_r = std::move(p.r);
    owned = std::move(p.w);
    child_fd = owned.fd();
  }

  // Whether an output is served by the parent through a pipe to a stream or an in-memory handle.
  static bool is_forwarded(const Output& opt) {
    if (std::holds_alternative<std::ostream*>(opt)) return true;
    const Handle* const* h = std::get_if<Handle*>(&opt);
    return h && *h && !FHUtils::OS::is_os_filehandle(**h);
  }

  // True when the parent writes the child's input through a pipe.
  void plan_input() {
    const Input& in = o.stdin_;
    bool null_device = std::holds_alternative<std::monostate>(in);
    if (const std::string* s = std::get_if<std::string>(&in)) null_device = s->empty();
    if (const std::string* const* s = std::get_if<const std::string*>(&in)) null_device = !*s;
    if (std::istream* const* s = std::get_if<std::istream*>(&in)) null_device = !*s;
    if (const InputFunction* f = std::get_if<InputFunction>(&in)) null_device = !*f;
    if (Handle* const* h = std::get_if<Handle*>(&in)) null_device = !*h;
    if (null_device) {
      int fd = ::open(kNullDevice, O_RDONLY | O_CLOEXEC);
      if (fd < 0)
        throw_exception<Exceptions::IO::FileOpenError>(
            {{"path", kNullDevice}, {"error", errno}, {"mode", "<"}});
      owned_in = Handle(fd, "fd");
      child_in = fd;
      return;
    }
    if (const int* fd = std::get_if<int>(&in)) {
      if (*fd < 0)
        raise_raw("The stdin option must be a handle, a text or a function, not " + std::to_string(*fd));
      child_in = *fd;
      return;
    }
    if (Handle* const* h = std::get_if<Handle*>(&in)) {
      if (!(*h)->is_open())
        raise_raw("The stdin option must be a handle, a text or a function, not a closed handle");
      if (FHUtils::OS::is_os_filehandle(**h)) {
        child_in = (*h)->fd();
        return;
      }
    }
    auto p = detail::make_pipe(self.command_line());
    owned_in = std::move(p.r);
    child_in = owned_in.fd();
    parent_in_w = std::move(p.w);
  }

  std::vector<std::string> argv() const {
    std::vector<std::string> v{o.program};
    v.insert(v.end(), o.args.begin(), o.args.end());
    return v;
  }

  void start() {
    fast = Spawn::settings.available && !o.before_exec && !RP::state.PRIVS_REDUCED;
    if (fast) {
      std::vector<std::string> env;
      if (!o.keep_env) {
        for (const auto& name : allowed_names.get()) {
          // HOME and USER are set for the child below, once.
          if (name == "HOME" || name == "USER") continue;
          if (const char* v = std::getenv(name.c_str())) env.push_back(name + "=" + v);
        }
        UserHome uh = resolve_user_home(o);
        env.push_back("HOME=" + uh.home);
        env.push_back("USER=" + uh.user);
        if (!std::getenv("TMP")) {
          env.push_back("TMP=" + uh.home + kTmpSuffix);
          env.push_back("TEMP=" + uh.home + kTmpSuffix);
        }
      }
      auto r =
          Spawn::spawn_open3({.in = child_in, .out = child_out, .err = child_err, .new_process_group = true},
                             o.program, argv(), o.keep_env ? nullptr : &env);
      if (r.pid > 0) {
        self._child_pid = r.pid;
        have_child = true;
      } else if (r.exec_failed) {
        spawn_exec_error = r.error;
      } else {
        throw_exception<Exceptions::ProcessStartError>({{"program", o.program}, {"error", r.error}});
      }
    } else {
      self._child_pid = ForkAsync::do_in_child([this] { in_child(); });
      have_child = true;
    }
  }

  // The parent's part right after the start.
  void after_start() {
    if (have_child && o.after_fork) o.after_fork(self._child_pid);
    // The child holds its own copies now.
    for (Handle* fd : {&owned_in, &owned_out, &owned_err}) {
      if (fd->is_open() && !fd->close())
        throw_exception<Exceptions::IO::CloseError>({{"path", "pipe"}, {"error", errno}});
    }
  }

  // Runs in the forked child, up to the exec.
  void in_child() {
    parent_in_w.close();
    parent_out_r.close();
    parent_err_r.close();
    const bool reduced = RP::state.PRIVS_REDUCED;
    if (!reduced) ::setpgid(0, 0);
    dup_onto(child_in, 0);
    dup_onto(child_out, 1);
    dup_onto(child_err, 2);
    if (!o.keep_env) Env::clean_env();
    if (reduced) {
      uid_t uid = ::geteuid();
      gid_t gid = ::getegid();
      RP::_restore_privileges(0, 0);
      RP::state.PRIVS_REDUCED = false;
      Sys::Setsid::Fast::fast_setsid();
      AccessIds::SetUids::setuids(uid, gid);
    }
    if (o.before_exec) o.before_exec();
    UserHome uh = resolve_user_home(o);
    ::setenv("HOME", uh.home.c_str(), 0);
    ::setenv("USER", uh.user.c_str(), 0);
    ::setenv("TMP", (uh.home + kTmpSuffix).c_str(), 0);
    ::setenv("TEMP", (uh.home + kTmpSuffix).c_str(), 0);
    ::signal(SIGPIPE, SIG_DFL);
    sigset_t empty;
    sigemptyset(&empty);
    ::sigprocmask(SIG_SETMASK, &empty, nullptr);
    std::vector<std::string> args = argv();
    std::vector<char*> cargv = Spawn::to_c_vector(args);
    const ProgramPath::Found found = ProgramPath::find_program(o.program, std::getenv("PATH"));
    if (!found.path.empty()) ::execv(found.path.c_str(), cargv.data());
    int err = found.path.empty() ? (found.error ? found.error : ENOENT) : errno;
    throw_raw<Exceptions::Generic>(exec_failure_text(o.program) + " " + errno_text(err), {{"error", err}});
  }

  // The forwarding or capture target of a stream the parent reads.
  static ReadMultipleFH::Target target_of(const Output& opt, const std::shared_ptr<std::string>& capture,
                                          const std::unique_ptr<BoundedStream>& bounded) {
    if (std::ostream* const* os = std::get_if<std::ostream*>(&opt)) return *os;
    if (Handle* const* h = std::get_if<Handle*>(&opt)) return *h;
    if (bounded) return &bounded->os;
    return capture.get();
  }

  std::vector<ReadMultipleFH::Entry> reader_entries() const {
    std::vector<ReadMultipleFH::Entry> entries;
    if (parent_out_r.is_open())
      entries.push_back({parent_out_r.fd(), target_of(o.stdout_, self._stdout, out_cap)});
    if (parent_err_r.is_open())
      entries.push_back({parent_err_r.fd(), target_of(o.stderr_, self._stderr, err_cap)});
    if (merge && parent_out_r.is_open())
      entries.push_back({parent_out_r.fd(), target_of(o.stderr_, self._stderr, err_cap)});
    return entries;
  }

  // Writes data whole while draining the child's output, so that a child that writes before
  // it has read all its input cannot block both sides. False when the deadline passed.
  bool feed(std::string_view data, double deadline) {
    if (input_closed) return true;
    const int wfd = parent_in_w.fd();
    std::vector<ReadMultipleFH::Entry> outs = reader_entries();
    std::size_t off = 0;
    while (off < data.size()) {
      ssize_t n = ::write(wfd, data.data() + off, data.size() - off);
      if (n > 0) {
        off += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EPIPE && o.stdin_may_close) {
        input_closed = true;
        return true;
      }
      if (!(n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)))
        _write_error(data.size() - off, n < 0 ? errno : EIO);
      std::vector<pollfd> fds{{wfd, POLLOUT, 0}};
      for (const auto& e : outs) fds.push_back({e.fh, POLLIN, 0});
      int ms = -1;
      if (timeout > 0) {
        double left = deadline - monotonic_seconds();
        if (left <= 0) return false;
        ms = static_cast<int>(std::ceil(left * 1000));
      }
      int ready = ::poll(fds.data(), fds.size(), ms);
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) throw_exception<Exceptions::IO::SelectError>({{"error", errno}});
      for (std::size_t i = 1; i < fds.size(); ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        const auto& e = outs[i - 1];
        std::string chunk;
        auto got = detail::read_available(e.fh, chunk, ReadMultipleFH::READ_CHUNK);
        if (!got) continue;
        if (*got == 0) {
          // The child closed this output; stop watching it here, the reader sees the end again.
          outs.erase(outs.begin() + static_cast<std::ptrdiff_t>(i - 1));
          break;
        }
        if (std::string* const* s = std::get_if<std::string*>(&e.target)) {
          (*s)->append(chunk);
        } else {
          ReadMultipleFH::_forward(e.target, chunk, read_timeout);
        }
      }
    }
    return true;
  }

  [[noreturn]] void _write_error(std::size_t left, int err) const {
    throw_exception<Exceptions::IO::WriteError>(
        "The system failed to write [_1] bytes of input to “[_2]” because of an error: [_3]",
        {static_cast<long long>(left), self.command_line(), errno_text(err)},
        {{"length", static_cast<long long>(left)}, {"error", err}});
  }

  // Feeds the input; false when the overall time-out passed meanwhile.
  bool feed_input(double deadline) {
    SignalDisposition no_sigpipe(SIGPIPE, SIG_IGN);
    const Input& in = o.stdin_;
    if (const InputFunction* f = std::get_if<InputFunction>(&in)) {
      (*f)(parent_in_w.fd());
      return true;
    }
    for (const Handle* fh : {&parent_in_w, &parent_out_r, &parent_err_r}) {
      if (fh->is_open()) FHUtils::Blocking::set_non_blocking(*fh);
    }
    if (const std::string* s = std::get_if<std::string>(&in)) return feed(*s, deadline);
    if (const std::string* const* s = std::get_if<const std::string*>(&in)) return feed(**s, deadline);
    if (Handle* const* h = std::get_if<Handle*>(&in)) {
      std::string chunk;
      while (Autodie::read(**h, chunk, INPUT_CHUNK) > 0) {
        if (!feed(chunk, deadline)) return false;
      }
      return true;
    }
    std::istream& is = **std::get_if<std::istream*>(&in);
    std::string chunk(INPUT_CHUNK, '\0');
    for (;;) {
      errno = 0;
      is.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
      std::size_t got = static_cast<std::size_t>(is.gcount());
      if (got > 0 && !feed(std::string_view(chunk.data(), got), deadline)) return false;
      if (is.bad() || (is.fail() && !is.eof())) {
        int err = errno ? errno : EIO;
        throw_exception<Exceptions::IO::FileReadError>(
            "The system failed to read [_1] bytes of input for “[_2]” because of an error: [_3]",
            {static_cast<long long>(INPUT_CHUNK), self.command_line(), errno_text(err)},
            {{"path", "stdin"}, {"error", err}});
      }
      if (is.eof() || got == 0) return true;
    }
  }

  void kill_child() {
    if (have_child && !status)
      status = Kill::Single::safekill_single_pid(self._child_pid, settings.SAFEKILL_TIMEOUT);
  }

  void close_parent_ends() {
    parent_in_w.close();
    parent_out_r.close();
    parent_err_r.close();
  }

  void run() {
    check_options();
    merge = is_forwarded(o.stdout_) && o.stdout_ == o.stderr_;
    plan_output(o.stdout_, "stdout", child_out, owned_out, parent_out_r, false);
    plan_output(o.stderr_, "stderr", child_err, owned_err, parent_err_r, merge);
    plan_input();
    self._program = o.program;
    self._args = o.args;
    if (parent_out_r.is_open() && std::holds_alternative<std::monostate>(o.stdout_)) {
      self._stdout = std::make_shared<std::string>();
      if (o.max_captured) out_cap = std::make_unique<BoundedStream>(*o.max_captured);
    }
    if (parent_err_r.is_open() && std::holds_alternative<std::monostate>(o.stderr_)) {
      self._stderr = std::make_shared<std::string>();
      if (o.max_captured) err_cap = std::make_unique<BoundedStream>(*o.max_captured);
    }

    SignalDisposition child_default(SIGCHLD, SIG_DFL);
    start();

    const double started = monotonic_seconds();
    const double deadline = started + timeout;
    bool fed = false;
    try {
      after_start();
      if (parent_in_w.is_open() && have_child) {
        fed = true;
        if (!feed_input(deadline)) self._timed_out_after = timeout;
      }
      if (parent_in_w.is_open() && !parent_in_w.close()) {
        Debug::log_warn("Failed to close the input pipe: " + errno_text(errno));
      }
    } catch (...) {
      close_parent_ends();
      kill_child();
      throw;
    }
    parent_in_w.close();

    auto entries = reader_entries();
    if (!entries.empty() && !self._timed_out_after) {
      double reader_timeout = timeout;
      if (fed && timeout > 0) reader_timeout = std::max(deadline - monotonic_seconds(), 0.001);
      try {
        ReadMultipleFH reader(
            {.filehandles = entries, .timeout = reader_timeout, .read_timeout = read_timeout});
        if (!reader.did_finish()) {
          double t = reader.timed_out();
          self._timed_out_after = (timeout > 0 && t == reader_timeout) ? timeout : t;
        }
      } catch (...) {
        close_parent_ends();
        kill_child();
        throw;
      }
    }
    for (Handle* fd : {&parent_out_r, &parent_err_r}) {
      if (fd->is_open() && !fd->close())
        Debug::log_warn("Failed to close the output pipe: " + errno_text(errno));
    }
    if (out_cap) *self._stdout = out_cap->buf.take();
    if (err_cap) *self._stderr = err_cap->buf.take();
    if (self._timed_out_after) kill_child();
    if (!status && have_child) status = Kill::Single::wait_for(self._child_pid);

    if (!have_child) {
      // The spawner could not execute the program: the same result as a child that failed to.
      status = 512;
      self._exec_failed = true;
      append_exec_failure(spawn_exec_error);
    } else if (fast && status == 32512) {
      status = 512;
      self._exec_failed = true;
      append_exec_failure(ENOENT);
    } else if (!fast && self._stderr && status != 0 && ((*status >> 8) & 0xff) == 2 &&
               !WIFSIGNALED(*status) &&
               self._stderr->find(exec_failure_text(o.program)) != std::string::npos) {
      self._exec_failed = true;
    }
    self._CHILD_ERROR = status;
  }

  void append_exec_failure(int err) {
    if (!self._stderr) self._stderr = std::make_shared<std::string>();
    *self._stderr += exec_failure_text(o.program) + " " + errno_text(err);
  }
};

Object::Object(Options options) {
  Run run(*this, options);
  run.run();
}

Object Object::new_or_die(Options options) {
  Object o(std::move(options));
  o.die_if_error();
  return o;
}

namespace {
[[noreturn]] void not_captured() {
  throw_raw<Exceptions::Generic>(Carp::safe_longmess("This output stream was not captured."));
}
}  // namespace

const std::shared_ptr<std::string>& Object::stdout_r() const {
  if (!_stdout) not_captured();
  return _stdout;
}

const std::shared_ptr<std::string>& Object::stderr_r() const {
  if (!_stderr) not_captured();
  return _stderr;
}

std::optional<std::string> Object::program() const {
  if (_program.empty()) return std::nullopt;
  return _program;
}

std::string Object::command_line() const {
  std::string line = _program;
  for (const auto& arg : _args) line += " " + arg;
  return line;
}

ExceptionPtr Object::to_exception() const {
  if (!_timed_out_after) return _status_exception();
  Map fields{{"program", _program}};
  if (_child_pid > 0) fields.set("pid", static_cast<long long>(_child_pid));
  fields.set("timeout", *_timed_out_after);
  for (auto& [k, v] : _extra_error_args_for_die_if_error()) fields.set(k, v);
  return create_exception<Exceptions::ProcessFailed::Timeout>(std::move(fields));
}

Map Object::_extra_error_args_for_die_if_error() const {
  return {{"stdout", _stdout ? *_stdout : std::string()}, {"stderr", _stderr ? *_stderr : std::string()}};
}

std::vector<Phrase> Object::_additional_phrases_for_autopsy() const {
  if (!_timed_out_after) return {};
  return {{"The subprocess reached the time-out of [_1] seconds and was ended before it finished.",
           {*_timed_out_after}}};
}

Phrase Object::_ERROR_PHRASE() const {
  return {"The subprocess “[_1]” (process ID [_2]) reported error number [_3] when it ended.",
          {command_line(), static_cast<long long>(_child_pid), error_code().value_or(0)}};
}

Phrase Object::_SIGNAL_PHRASE() const {
  return {
      "The subprocess “[_1]” (process ID [_2]) ended prematurely because it received the “[_3]” ([_4]) "
      "signal.",
      {command_line(), static_cast<long long>(_child_pid), signal_name(), signal_code().value_or(0)}};
}

}  // namespace Tavrin::SafeRun
