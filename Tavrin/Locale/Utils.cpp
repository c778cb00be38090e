#include "Tavrin/Locale/Utils.hpp"

#include <cdb.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <set>

#include "Tavrin/Carp.hpp"
#include "Tavrin/ErrnoGuard.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/Locale/AccountContext.hpp"
#include "Tavrin/Locale/Log.hpp"
#include "Tavrin/Locale/Utils/Paths.hpp"
#include "Tavrin/Seams.hpp"

namespace Tavrin::Locale::Utils {

Settings settings;

namespace {

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

[[noreturn]] void refuse_change(const std::string& path) {
  throw_raw<Exceptions::LocaleError>("The lexicon file “" + path + "” is read-only.");
}

}  // namespace

// --- the cdb view ----------------------------------------------------------------------------

struct CdbView::State {
  int fd = -1;
  mutable struct cdb db {};
  bool ready = false;
  bool warned = false;  // about an entry that cannot be read
  ~State() {
    if (ready) cdb_free(&db);
    if (fd >= 0) ::close(fd);
  }
};

CdbView::CdbView() = default;
CdbView::~CdbView() = default;

bool CdbView::open(const std::string& path) {
  path_ = path;
  state_ = std::make_unique<State>();
  if (path.find('\0') != std::string::npos) {
    errno = EINVAL;
    return false;
  }
  state_->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (state_->fd < 0) return false;
  if (cdb_init(&state_->db, state_->fd) != 0) {
    int err = errno ? errno : EPROTO;
    state_.reset();
    errno = err;
    return false;
  }
  state_->ready = true;
  return true;
}

std::optional<std::string> CdbView::read(std::string_view key, int& error) const {
  error = 0;
  if (!state_ || !state_->ready) return std::nullopt;
  errno = 0;
  int rc = cdb_find(&state_->db, key.data(), static_cast<unsigned>(key.size()));
  if (rc < 0) {
    error = errno ? errno : EPROTO;
    return std::nullopt;
  }
  if (rc == 0) return std::nullopt;
  unsigned len = cdb_datalen(&state_->db);
  const void* data = cdb_get(&state_->db, len, cdb_datapos(&state_->db));
  if (!data) {
    error = EPROTO;
    return std::nullopt;
  }
  return std::string(static_cast<const char*>(data), len);
}

std::optional<std::string> CdbView::fetch(std::string_view key) const {
  ErrnoGuard keep;
  int error = 0;
  auto value = read(key, error);
  // A damaged entry hides only itself: the phrase is looked up further along as if it were
  // missing. One line per file is enough to point at it; every lookup would repeat it.
  if (error && !state_->warned) {
    state_->warned = true;
    Log::warn("The lexicon file “" + path_ + "” has entries that cannot be read: " + errno_text(error));
  }
  return value;
}

std::vector<std::string> CdbView::keys() const {
  std::vector<std::string> out;
  if (!state_ || !state_->ready) return out;
  std::set<std::string> seen;
  unsigned pos;
  cdb_seqinit(&pos, &state_->db);
  for (unsigned at = pos; cdb_seqnext(&pos, &state_->db) > 0; at = pos) {
    // A record's lengths must carry the walk forward to its end: in a corrupt file they can wrap
    // the 32-bit offset back to an earlier record, and the walk would never reach the end.
    const std::uint64_t end = std::uint64_t{at} + 8 + cdb_keylen(&state_->db) + cdb_datalen(&state_->db);
    if (end != pos) break;
    unsigned len = cdb_keylen(&state_->db);
    const void* k = cdb_get(&state_->db, len, cdb_keypos(&state_->db));
    if (!k) break;
    std::string key(static_cast<const char*>(k), len);
    if (seen.insert(key).second) out.push_back(std::move(key));
  }
  return out;
}

void CdbView::store(std::string_view, std::string) {
  refuse_change(path_);
}
void CdbView::erase(std::string_view) {
  refuse_change(path_);
}
void CdbView::clear() {
  refuse_change(path_);
}

// --- module functions ------------------------------------------------------------------------

bool is_safe_name(std::string_view name) {
  if (name.empty() || name.size() > 255) return false;
  for (char c : name) {
    bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::shared_ptr<CdbView> get_readonly_tie(const std::string& path, Ext::Locale::Lexicon& table) {
  ErrnoGuard keep;
  if (path.empty()) {
    Log::warn("get_readonly_tie was called without a path.");
    return nullptr;
  }
  // The cdb reader is linked into every program, so it is always available here.
  auto view = std::make_shared<CdbView>();
  bool ok = view->open(path);
  int err = errno;
  if (!ok && !exists(path)) {
    Log::warn("The lexicon file “" + path + "” does not exist.");
    return nullptr;
  }
  if (ok) {
    table.attach(view);
    view->read("__VERSION", err);
    if (err) {
      table.detach();
      ok = false;
    }
  }
  if (!ok) {
    Log::warn("The system failed to open the lexicon file “" + path + "”: " + errno_text(err));
    return nullptr;
  }
  return view;
}

bool create_cdb(const std::string& path, const Map& entries) {
  ErrnoGuard keep;
  if (path.empty()) {
    Log::warn("create_cdb was called without a path.");
    return false;
  }
  if (path.find('\0') != std::string::npos) return false;
  std::string tmp = path + "." + std::to_string(seams.getpid());
  // O_NOFOLLOW: a link planted under the temporary name is not written through.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  struct cdb_make mk {};
  bool ok = cdb_make_start(&mk, fd) == 0;
  for (const auto& [key, value] : entries) {
    if (!ok) break;
    std::string text = to_text(value);
    ok = cdb_make_add(&mk, key.data(), static_cast<unsigned>(key.size()), text.data(),
                      static_cast<unsigned>(text.size())) == 0;
  }
  if (ok) ok = cdb_make_finish(&mk) == 0;
  if (ok) ok = ::fsync(fd) == 0;
  if (::close(fd) != 0) ok = false;
  if (ok) ok = ::rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(tmp.c_str());
  return ok;
}

void get_writable_tie() {
  throw_raw<Exceptions::LocaleError>(Carp::safe_longmess("Lexicon files cannot be opened for writing."));
}

std::optional<std::string> init_lexicon(const std::string& tag, Ext::Locale::Lexicon& table,
                                        std::optional<std::string>* version,
                                        std::optional<std::string>* encoding) {
  // Names from the account or a request become part of a path only when they are plain names.
  if (!is_safe_name(tag)) return std::nullopt;
  std::vector<std::string> candidates;
  if (const Value* rs = account_context().record().find("RS"); rs && truthy(*rs)) {
    std::string theme = to_text(*rs);
    if (is_safe_name(theme)) candidates.push_back("themes/" + theme + "/" + tag + ".cdb");
  }
  candidates.push_back(tag + ".cdb");
  std::string root = Paths::get_locale_database_root();
  std::optional<std::string> file;
  for (const auto& name : candidates) {
    std::string path = root + "/" + name;
    if (exists(path)) {
      file = path;
      break;
    }
  }
  if (!file) {
    if (!settings.i_am_the_compiler && exists(Paths::get_locale_yaml_root() + "/" + tag + ".yaml")) {
      Log::info("The locale “" + tag + "” has a source lexicon, but its database file has not been built.");
    }
    return std::nullopt;
  }
  get_readonly_tie(*file, table);
  if (version)
    if (auto v = table.fetch("__VERSION")) *version = *v;
  if (encoding && !(*encoding && truthy(Value(**encoding)))) *encoding = DEFAULT_ENCODING;
  return file;
}

void init_package(const std::string& class_name) {
  auto c = Ext::Locale::Maketext::language_class(class_name, true);
  if (c->cdb_file_path && truthy(Value(*c->cdb_file_path))) return;
  std::size_t at = class_name.rfind("::");
  std::string tag = at == std::string::npos ? class_name : class_name.substr(at + 2);
  if (!c->lexicon) c->lexicon = std::make_shared<Ext::Locale::Lexicon>();
  c->cdb_file_path = init_lexicon(tag, *c->lexicon, &c->version, c->encoding.get());
}

}  // namespace Tavrin::Locale::Utils
