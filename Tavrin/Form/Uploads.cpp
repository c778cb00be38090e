// The upload side of Tavrin::Form: temporary files, unique upload names and the accessors of
// the parsed form's uploads.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "Tavrin/ErrnoGuard.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/Form.hpp"
#include "Tavrin/Local.hpp"
#include "Tavrin/ProcessState.hpp"
#include "Tavrin/SafeDir/AsAccount.hpp"
#include "Tavrin/SafeDir/Beneath.hpp"
#include "Tavrin/SafeDir/Home.hpp"
#include "Tavrin/Seams.hpp"
#include "Tavrin/StringFunc.hpp"

namespace Tavrin::Form {
namespace {

constexpr int kTempAttempts = 20;
constexpr std::size_t kTempRandomLength = 16;

// Temporary files this process created: the folder they were made in, held open, and each
// file's name there and identity, so that a file that a consumer moved away (and anything put
// at the name later, or a link put in the folder's place) is left alone.
struct Created {
  std::string path;
  std::shared_ptr<Handle> folder;
  std::string leaf;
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

// Removes the name `leaf` of `folder` when it is still the file dev/ino (async-signal-safe).
bool remove_if_same(int folder, const char* leaf, dev_t dev, ino_t ino) noexcept {
  struct stat st {};
  return ::fstatat(folder, leaf, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) && st.st_dev == dev &&
         st.st_ino == ino && ::unlinkat(folder, leaf, 0) == 0;
}

bool remove_created(const Created& c) noexcept {
  return c.folder && remove_if_same(c.folder->fd(), c.leaf.c_str(), c.dev, c.ino);
}

const FormPtr& form_or_last(const FormPtr& form) {
  return form ? form : settings.Parsed_Form_hr;
}

// The name of a temporary file in the temporary folder begins so.
constexpr std::string_view kLeafPrefix = TEMP_PREFIX.substr(TEMP_FOLDER.size() + 1);

// Whether `leaf` names a temporary file of the folder: no slash, and no NUL byte, which would
// cut the name the kernel sees.
bool is_temp_leaf(std::string_view leaf) {
  return leaf.size() > kLeafPrefix.size() + TEMP_SUFFIX.size() && leaf.starts_with(kLeafPrefix) &&
         leaf.ends_with(TEMP_SUFFIX) &&
         leaf.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

[[noreturn]] void raise_folder_error(const std::string& folder, int err) {
  throw_exception<Exceptions::IO::DirectoryCreateError>(Map{{"path", Value(folder)}, {"error", Value(err)}});
}

}  // namespace

Handle open_temp_folder(std::string_view home) {
  std::string base = home.empty() ? _gethomedir() : std::string(home);
  const std::string folder = base + std::string(TEMP_FOLDER);
  ErrnoGuard keep;
  Handle home_fd(::open(base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC), base);
  if (!home_fd.is_open()) raise_folder_error(folder, errno);
  Handle fh = SafeDir::Beneath::own_folder_no_exceptions(home_fd.fd(), TEMP_FOLDER.substr(1), 0700);
  if (!fh.is_open()) raise_folder_error(folder, errno);
  fh.set_path(folder);
  return fh;
}

std::pair<std::string, Handle> gettmpfile(std::string_view home) {
  std::string base = home.empty() ? _gethomedir() : std::string(home);
  SafeDir::AsAccount::Guard as_account;
  auto folder = std::make_shared<Handle>(open_temp_folder(base));
  int err = 0;
  std::string path;
  for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
    std::string leaf = std::string(kLeafPrefix) + getranddata(Value(static_cast<int>(kTempRandomLength))) +
                       std::string(TEMP_SUFFIX);
    path = base + std::string(TEMP_FOLDER) + "/" + leaf;
    ErrnoGuard keep;
    int fd = ::openat(folder->fd(), leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      struct stat st {};
      if (::fstat(fd, &st) == 0) {
        Created created{path, folder, leaf, st.st_dev, st.st_ino, seams.getpid(), ::getpid()};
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

std::optional<UploadTemp> open_upload_temp(std::string_view path) {
  ErrnoGuard keep;
  std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string leaf(path.substr(slash + 1));
  std::string_view folder = path.substr(0, slash);
  if (!is_temp_leaf(leaf) || !folder.ends_with(TEMP_FOLDER)) return std::nullopt;
  std::string_view home = folder.substr(0, folder.size() - TEMP_FOLDER.size());
  // The path names the temporary folder of the account's home (in either form of it); the
  // folder itself is then opened from the real home, so that a link in its place leads nowhere.
  std::string abshome = SafeDir::Home::abshomedir_or_context("");
  if (home.empty() || (home != _gethomedir() && home != abshome)) return std::nullopt;
  UploadTemp temp;
  try {
    temp.folder = open_temp_folder(abshome.empty() ? std::string(home) : abshome);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  temp.leaf = leaf;
  temp.file = Handle(
      ::openat(temp.folder.fd(), leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC),
      std::string(path));
  if (!temp.file.is_open()) return std::nullopt;
  if (::fstat(temp.file.fd(), &temp.st) != 0 || !S_ISREG(temp.st.st_mode) || temp.st.st_uid != ::geteuid())
    return std::nullopt;
  return temp;
}

bool UploadTemp::still_named() const {
  struct stat now {};
  return ::fstatat(folder.fd(), leaf.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == st.st_dev &&
         now.st_ino == st.st_ino;
}

bool UploadTemp::remove() const {
  return remove_if_same(folder.fd(), leaf.c_str(), st.st_dev, st.st_ino);
}

bool remove_upload_temp(std::string_view path) {
  ErrnoGuard keep;
  for (const auto& c : g_created)
    if (c.path == path) return remove_created(c);
  return false;
}

std::size_t remove_unconsumed_uploads() {
  ErrnoGuard keep;
  std::size_t removed = 0;
  pid_t self = seams.getpid();
  for (const auto& c : g_created)
    if (c.pid == self && remove_created(c)) ++removed;
  forget_all();
  return removed;
}

void _remove_unconsumed_uploads_on_signal() noexcept {
  pid_t self = ::getpid();
  for (const auto& c : g_created)
    if (c.real_pid == self) remove_created(c);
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
  ErrnoGuard keep;
  // Only the home's own temporary file, known by its descriptor: the account may have put a
  // FIFO, a device or a link at the name, or a link in place of the folder.
  SafeDir::AsAccount::Guard as_account;
  std::optional<UploadTemp> temp = open_upload_temp(*path);
  if (!temp) return nullptr;
  return std::make_shared<Handle>(std::move(temp->file));
}

}  // namespace Tavrin::Form
