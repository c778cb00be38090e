// The upload side of Tavrin::Form: temporary files, unique upload names and the accessors of
// the parsed form's uploads.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "Tavrin/Autodie.hpp"
#include "Tavrin/ErrnoGuard.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/Form.hpp"
#include "Tavrin/Local.hpp"
#include "Tavrin/ProcessState.hpp"
#include "Tavrin/Seams.hpp"
#include "Tavrin/StringFunc.hpp"

namespace Tavrin::Form {
namespace {

constexpr int kTempAttempts = 20;
constexpr std::size_t kTempRandomLength = 16;

// Temporary files this process created, identified by path and inode, so that a file that a
// consumer moved away (and anything put at the path later) is left alone.
struct Created {
  std::string path;
  dev_t dev;
  ino_t ino;
  pid_t pid;       // through the process seam
  pid_t real_pid;  // for the alarm handler, which may not call the seam
};
// The alarm handler of the body read walks this list, so it only changes while SIGALRM is
// blocked.
std::vector<Created> g_created;

// Blocks SIGALRM for its scope.
class AlarmBlocked {
 public:
  AlarmBlocked() {
    sigset_t set;
    ::sigemptyset(&set);
    ::sigaddset(&set, SIGALRM);
    ::sigprocmask(SIG_BLOCK, &set, &old_);
  }
  ~AlarmBlocked() { ::sigprocmask(SIG_SETMASK, &old_, nullptr); }
  AlarmBlocked(const AlarmBlocked&) = delete;
  AlarmBlocked& operator=(const AlarmBlocked&) = delete;

 private:
  sigset_t old_;
};

void forget_all() {
  AlarmBlocked blocked;
  g_created.clear();
}

ProcessStateRegistrar g_state("Tavrin::Form uploads", [] { forget_all(); });

// Whether the file at c.path is still the one this process created.
bool still_there(const Created& c) {
  struct stat st {};
  return ::lstat(c.path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == c.dev && st.st_ino == c.ino;
}

const FormPtr& form_or_last(const FormPtr& form) {
  return form ? form : settings.Parsed_Form_hr;
}

}  // namespace

std::pair<std::string, Handle> gettmpfile(std::string_view home) {
  std::string base = home.empty() ? _gethomedir() : std::string(home);
  std::string folder = base + std::string(TEMP_FOLDER);
  {
    ErrnoGuard keep;
    if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST)
      throw_exception<Exceptions::IO::DirectoryCreateError>(
          Map{{"path", Value(folder)}, {"error", Value(errno)}});
  }
  int err = 0;
  std::string path;
  for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
    path = base + std::string(TEMP_PREFIX) + getranddata(Value(static_cast<int>(kTempRandomLength))) +
           std::string(TEMP_SUFFIX);
    ErrnoGuard keep;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      struct stat st {};
      if (::fstat(fd, &st) == 0) {
        Created created{path, st.st_dev, st.st_ino, seams.getpid(), ::getpid()};
        AlarmBlocked blocked;
        g_created.push_back(std::move(created));
      }
      return {path, Handle(fd, path)};
    }
    err = errno;
    if (err != EEXIST) break;
  }
  throw_exception<Exceptions::IO::TempFileCreateError>(Map{{"path", Value(path)}, {"error", Value(err)}});
}

std::size_t remove_unconsumed_uploads() {
  ErrnoGuard keep;
  std::size_t removed = 0;
  pid_t self = seams.getpid();
  for (const auto& c : g_created)
    if (c.pid == self && still_there(c) && ::unlink(c.path.c_str()) == 0) ++removed;
  forget_all();
  return removed;
}

void _remove_unconsumed_uploads_on_signal() noexcept {
  pid_t self = ::getpid();
  for (const auto& c : g_created)
    if (c.real_pid == self && still_there(c)) ::unlink(c.path.c_str());
}

std::string _get_available_name_for_file(std::string_view name, const IxHash& form) {
  const std::vector<std::string_view> pieces = StringFunc::split(name, '.', {.drop_trailing_empty = true});
  std::string base, ext;
  if (pieces.size() > 1) {
    ext = std::string(".").append(pieces.back());
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
      if (i) base += '.';
      base += pieces[i];
    }
  } else {
    base = pieces.size() == 1 ? std::string(pieces[0]) : std::string(name);
  }
  auto taken = [&form](const std::string& candidate) {
    return form.EXISTS(Value("file-" + candidate)) || form.EXISTS(Value("file-" + candidate + "-key"));
  };
  std::string candidate = base + ext;
  for (int n = 2; taken(candidate); ++n) candidate = base + "-" + std::to_string(n) + ext;
  return candidate;
}

std::string _get_available_name_for_value(std::string_view name, const IxHash& form) {
  std::string cut(name.substr(0, name.find('"')));
  std::string candidate = cut;
  for (int n = 0; form.EXISTS(Value(candidate)); ++n) candidate = cut + "-" + std::to_string(n);
  return candidate;
}

std::optional<std::string> _get_file_name(const IxHash& form, std::string_view key) {
  if (key.size() < 9 || !key.starts_with("file-") || !key.ends_with("-key")) return std::nullopt;
  std::string name(key.substr(5, key.size() - 9));
  if (!form.EXISTS(Value("file-" + name))) return std::nullopt;
  return name;
}

int has_uploaded_files(const FormPtr& form) {
  const FormPtr& f = form_or_last(form);
  if (!f) return 0;
  for (const auto& key : f->keys())
    if (_get_file_name(*f, key)) return 1;
  return 0;
}

List get_uploaded_files_ar(const FormPtr& form) {
  List uploads;
  const FormPtr& f = form_or_last(form);
  if (!f) return uploads;
  Local raw(IxHash::settings.Modify, std::string("none"));
  for (const auto& key : f->keys()) {
    auto name = _get_file_name(*f, key);
    if (!name) continue;
    uploads.push_back(Value::map({{std::string(UPLOAD_NAME_KEY), Value(*name)},
                                  {std::string(UPLOAD_FIELD_KEY), f->FETCH(Value(key))},
                                  {std::string(UPLOAD_PATH_KEY), f->FETCH(Value("file-" + *name))}}));
  }
  return uploads;
}

std::optional<std::pair<std::string, std::string>> get_upload_name_and_path(
    std::optional<std::string_view> field, const FormPtr& form) {
  const FormPtr& f = form_or_last(form);
  if (!field || !f) return std::nullopt;
  for (const auto& key : f->keys()) {
    auto name = _get_file_name(*f, key);
    if (!name) continue;
    const Value* carrier = f->raw(key);
    if (carrier && carrier->is_bytes() && carrier->as_bytes() == *field)
      return std::make_pair(*name, to_text(*f->raw("file-" + *name)));
  }
  return std::nullopt;
}

std::optional<std::string> get_uploaded_file_temp_path(std::optional<std::string_view> field,
                                                       const FormPtr& form) {
  auto found = get_upload_name_and_path(field, form);
  if (!found) return std::nullopt;
  return found->second;
}

HandlePtr open_uploaded_file(std::optional<std::string_view> field, const FormPtr& form) {
  auto path = get_uploaded_file_temp_path(field, form);
  if (!path) return nullptr;
  auto fh = std::make_shared<Handle>();
  try {
    Autodie::open(*fh, "<", *path);
  } catch (const std::exception&) {
    return nullptr;
  }
  return fh;
}

}  // namespace Tavrin::Form
