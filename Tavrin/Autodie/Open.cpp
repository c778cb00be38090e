// Tavrin::Autodie::open: files by mode, in-memory strings, commands on pipes and forks.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "Tavrin/Autodie.hpp"
#include "Tavrin/Env.hpp"
#include "Tavrin/ErrnoGuard.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/FileUtils/Attr.hpp"
#include "Tavrin/ProgramPath.hpp"

namespace Tavrin {
namespace Exceptions::IO {
TAVRIN_EXCEPTION_TYPE(ForkError, Base, "IO::ForkError")
}  // namespace Exceptions::IO

namespace {
struct ForkErrorRegistration {
  ForkErrorRegistration() {
    Exception::register_type<Exceptions::IO::ForkError>([](const Exception& e) {
      return std::pair<std::string, List>(
          "The system failed to start a child process because of an error: [_1]",
          {Value(errno_text(e.error_number()))});
    });
  }
};
ForkErrorRegistration fork_error_registration;
}  // namespace

namespace Autodie {
namespace {

enum class Kind { File, PipeFrom, PipeTo, Bad };

struct ParsedMode {
  Kind kind = Kind::Bad;
  int flags = 0;
  bool append = false;
  bool truncate = false;
  std::string text;  // the mode without layers, as reported
};

// "<", ">>:raw", "+<" ... → open flags. Layers are accepted and ignored: handles are bytes.
ParsedMode parse_mode(std::string_view mode) {
  ParsedMode m;
  std::string_view base = mode.substr(0, mode.find(':'));
  while (!base.empty() && (base.back() == ' ' || base.back() == '\t')) base.remove_suffix(1);
  while (!base.empty() && (base.front() == ' ' || base.front() == '\t')) base.remove_prefix(1);
  m.text = std::string(base);
  m.kind = Kind::File;
  if (base == "<") {
    m.flags = O_RDONLY;
  } else if (base == ">") {
    m.flags = O_WRONLY | O_CREAT | O_TRUNC;
    m.truncate = true;
  } else if (base == ">>") {
    m.flags = O_WRONLY | O_CREAT | O_APPEND;
    m.append = true;
  } else if (base == "+<") {
    m.flags = O_RDWR;
  } else if (base == "+>") {
    m.flags = O_RDWR | O_CREAT | O_TRUNC;
    m.truncate = true;
  } else if (base == "+>>") {
    m.flags = O_RDWR | O_CREAT | O_APPEND;
    m.append = true;
  } else if (base == "-|") {
    m.kind = Kind::PipeFrom;
  } else if (base == "|-") {
    m.kind = Kind::PipeTo;
  } else {
    m.kind = Kind::Bad;
  }
  return m;
}

ParsedMode checked_mode(std::string_view mode) {
  if (mode.empty() || mode == "0") throw_raw<Exceptions::Generic>("open() needs a mode.");
  ParsedMode m = parse_mode(mode);
  if (m.kind == Kind::Bad)
    throw_raw<Exceptions::Generic>("open() does not know the mode “" + std::string(mode) + "”.");
  return m;
}

[[noreturn]] void raise_open_error(const ParsedMode& m, std::string_view path, int err) {
  auto attrs = FileUtils::Attr::get_file_or_fh_attributes(path);
  throw_exception<Exceptions::IO::FileOpenError>(Map{{"mode", Value(m.text)},
                                                     {"path", Value(path)},
                                                     {"error", Value(err)},
                                                     {"IMMUTABLE", Value(attrs.IMMUTABLE ? 1 : 0)},
                                                     {"APPEND_ONLY", Value(attrs.APPEND_ONLY ? 1 : 0)}});
}

pid_t open_file(Handle& fh, const ParsedMode& m, std::string_view path) {
  int fd = detail::open_fd(path, m.flags);
  if (fd < 0) raise_open_error(m, path, errno);
  fh = Handle(fd, std::string(path));
  return 1;
}

// The pipe whose one end the parent keeps: for "-|" the parent reads, for "|-" it writes.
struct PipeEnds {
  int parent = -1;
  int child = -1;
  int child_target = -1;  // the child's descriptor the pipe becomes (1 or 0)
};

bool make_pipe(Kind kind, PipeEnds& ends) {
  int p[2];
  if (::pipe2(p, O_CLOEXEC) != 0) return false;
  if (kind == Kind::PipeFrom) {
    ends = {p[0], p[1], 1};
  } else {
    ends = {p[1], p[0], 0};
  }
  return true;
}

// In the child: the pipe end becomes its standard input or output (async-signal-safe only).
void wire_child(const PipeEnds& ends) {
  if (ends.child != ends.child_target) {
    ::dup2(ends.child, ends.child_target);
    ::close(ends.child);
  } else {
    ::fcntl(ends.child, F_SETFD, 0);
  }
  ::close(ends.parent);
}

pid_t spawn_command(Handle& fh, const ParsedMode& m, std::string_view command,
                    std::vector<std::string> argv) {
  std::string report(command);
  for (const auto& a : argv)
    if (detail::has_nul(a))
      throw_exception<Exceptions::IO::PipeOpenError>(
          Map{{"command", Value(report)}, {"error", Value(ENOENT)}});
  if (argv.empty() || argv[0].empty())
    throw_exception<Exceptions::IO::PipeOpenError>(Map{{"command", Value(report)}, {"error", Value(ENOENT)}});
  // Looked up here, not by the C library in the child: its search takes an empty or relative
  // PATH entry for the working folder, where an account can plant a program.
  const ProgramPath::Found found = ProgramPath::find_program(argv[0], std::getenv("PATH"));
  if (found.path.empty())
    throw_exception<Exceptions::IO::PipeOpenError>(
        Map{{"command", Value(report)}, {"error", Value(found.error ? found.error : ENOENT)}});
  std::vector<char*> cargv;
  cargv.reserve(argv.size() + 1);
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  std::vector<std::string> env = Env::safe_environment();
  std::vector<char*> cenv;
  cenv.reserve(env.size() + 1);
  for (auto& e : env) cenv.push_back(e.data());
  cenv.push_back(nullptr);

  PipeEnds ends;
  if (!make_pipe(m.kind, ends))
    throw_exception<Exceptions::IO::PipeOpenError>(Map{{"command", Value(report)}, {"error", Value(errno)}});
  // The child reports a failed exec through this close-on-exec pipe; success closes it empty.
  int status_pipe[2];
  if (::pipe2(status_pipe, O_CLOEXEC) != 0) {
    int err = errno;
    ::close(ends.parent);
    ::close(ends.child);
    throw_exception<Exceptions::IO::PipeOpenError>(Map{{"command", Value(report)}, {"error", Value(err)}});
  }
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(status_pipe[0]);
    wire_child(ends);
    ::execve(found.path.c_str(), cargv.data(), cenv.data());
    int err = errno;
    [[maybe_unused]] ssize_t w = ::write(status_pipe[1], &err, sizeof err);
    ::_exit(127);
  }
  int fork_err = errno;
  ::close(status_pipe[1]);
  ::close(ends.child);
  if (pid < 0) {
    ::close(status_pipe[0]);
    ::close(ends.parent);
    throw_exception<Exceptions::IO::PipeOpenError>(
        Map{{"command", Value(report)}, {"error", Value(fork_err)}});
  }
  int exec_err = 0;
  ssize_t got;
  do {
    got = ::read(status_pipe[0], &exec_err, sizeof exec_err);
  } while (got < 0 && errno == EINTR);
  ::close(status_pipe[0]);
  if (got == static_cast<ssize_t>(sizeof exec_err)) {
    ::close(ends.parent);
    int st;
    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    throw_exception<Exceptions::IO::PipeOpenError>(
        Map{{"command", Value(report)}, {"error", Value(exec_err)}});
  }
  fh = Handle(ends.parent, report);
  fh.set_pid(pid);
  return pid;
}

// The first word of a command line (how a failed command is named).
std::string first_word(std::string_view command) {
  std::size_t start = command.find_first_not_of(" \t\n\r\f\v");
  if (start == std::string_view::npos) return {};
  std::size_t end = command.find_first_of(" \t\n\r\f\v", start);
  return std::string(command.substr(start, end == std::string_view::npos ? end : end - start));
}

std::vector<std::string> split_words(std::string_view command) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (true) {
    std::size_t start = command.find_first_not_of(" \t\n\r\f\v", i);
    if (start == std::string_view::npos) break;
    std::size_t end = command.find_first_of(" \t\n\r\f\v", start);
    words.emplace_back(command.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    i = end;
  }
  return words;
}

}  // namespace

pid_t open(Handle& fh, std::string_view mode, std::string_view path) {
  detail::use("Tavrin::Autodie::CORE::open");
  ErrnoGuard keep;
  ParsedMode m = checked_mode(mode);
  if (m.kind == Kind::File) return open_file(fh, m, path);
  // A command line without arguments runs without a shell: its words are the argument vector.
  return spawn_command(fh, m, first_word(path), split_words(path));
}

pid_t open(Handle& fh, std::string_view mode, std::string_view command,
           const std::vector<std::string>& args) {
  detail::use("Tavrin::Autodie::CORE::open");
  ErrnoGuard keep;
  ParsedMode m = checked_mode(mode);
  if (m.kind == Kind::File) {
    if (!args.empty()) throw_raw<Exceptions::Generic>("open() of a file takes no further arguments.");
    return open_file(fh, m, command);
  }
  std::vector<std::string> argv{std::string(command)};
  argv.insert(argv.end(), args.begin(), args.end());
  return spawn_command(fh, m, command, std::move(argv));
}

pid_t open(Handle& fh, std::string_view mode) {
  detail::use("Tavrin::Autodie::CORE::open");
  ErrnoGuard keep;
  ParsedMode m = checked_mode(mode);
  if (m.kind == Kind::File)
    throw_raw<Exceptions::Generic>(
        "open() needs a file name or a command after the mode, except for the fork modes “-|” and “|-”.");
  PipeEnds ends;
  if (!make_pipe(m.kind, ends)) throw_exception<Exceptions::IO::ForkError>(Map{{"error", Value(errno)}});
  pid_t pid = ::fork();
  if (pid < 0) {
    int err = errno;
    ::close(ends.parent);
    ::close(ends.child);
    throw_exception<Exceptions::IO::ForkError>(Map{{"error", Value(err)}});
  }
  if (pid == 0) {
    wire_child(ends);
    fh = Handle();
    return 0;
  }
  ::close(ends.child);
  fh = Handle(ends.parent, m.text);
  fh.set_pid(pid);
  return pid;
}

pid_t open(Handle& fh, std::string_view mode, std::shared_ptr<std::string> data) {
  detail::use("Tavrin::Autodie::CORE::open");
  ErrnoGuard keep;
  ParsedMode m = checked_mode(mode);
  if (m.kind != Kind::File)
    throw_raw<Exceptions::Generic>("An in-memory file cannot be opened with the mode “" + std::string(mode) +
                                   "”.");
  if (!data) data = std::make_shared<std::string>();
  if (m.truncate) data->clear();
  fh = Handle::memory(std::move(data), "(in-memory)", m.append, (m.flags & O_ACCMODE) != O_RDONLY);
  return 1;
}

}  // namespace Autodie
}  // namespace Tavrin
