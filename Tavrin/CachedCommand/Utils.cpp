#include "Tavrin/CachedCommand/Utils.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>

#include "Tavrin/Config/Username.hpp"
#include "Tavrin/Debug.hpp"
#include "Tavrin/ErrnoGuard.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/Hex.hpp"
#include "Tavrin/ProcessState.hpp"
#include "Tavrin/PwCache.hpp"
#include "Tavrin/SafeDir/MK.hpp"
#include "Tavrin/Seams.hpp"

namespace Tavrin::CachedCommand::Utils {

namespace {

// Data-store folders by effective uid and team member ("" for the account itself).
std::map<std::pair<uid_t, std::string>, std::string> folders;
ProcessStateRegistrar registrar("Tavrin::CachedCommand::Utils", [] { clearcache(); });

constexpr char REPLACEMENT = '%';

char translate(char c) {
  switch (c) {
    case '/':
    case '\0':
    case '\n':
    case '\r':
      return REPLACEMENT;
    default:
      return c;
  }
}

// Inside an argument the separator, the replacement and what it replaces are written as the
// replacement and two hex digits, so that no two argument lists give one name; any other
// character stands as it is, and with it the names of earlier versions.
void append_argument(std::string& name, std::string_view arg) {
  for (char c : arg) {
    if (c == NAME_SEPARATOR || c == REPLACEMENT || translate(c) != c) {
      const auto byte = static_cast<unsigned char>(c);
      name.push_back(REPLACEMENT);
      name.push_back(Hex::upper[byte >> 4]);
      name.push_back(Hex::upper[byte & 15]);
    } else {
      name.push_back(c);
    }
  }
}

std::optional<std::string> folder_for(const std::string& team) {
  const uid_t euid = seams.geteuid();
  const auto key = std::make_pair(euid, team);
  if (auto it = folders.find(key); it != folders.end()) return it->second;
  auto home = PwCache::gethomedir(std::to_string(euid));
  if (!home || home->empty()) return std::nullopt;
  std::string base = *home;
  if (!team.empty()) base += "/" + team;
  const std::string dir = base + DATASTORE_SUBDIR;
  struct stat st;
  if (base != "/" && ::stat(dir.c_str(), &st) != 0) {
    if (!SafeDir::MK::safemkdir(dir, Value(0700)))
      Debug::log_warn("The system failed to create the folder “" + dir + "”: " + errno_text(errno));
  }
  folders[key] = dir;
  return dir;
}

}  // namespace

std::string _datastore_name(std::string_view program, const std::vector<std::string>& args) {
  // The program is translated only, so that its part of the name (the team-file prefix
  // among others) stays what it always was.
  std::string name(program);
  for (char& c : name) c = translate(c);
  for (const auto& a : args) {
    name.push_back(NAME_SEPARATOR);
    append_argument(name, a);
  }
  // Only "." and ".." could still name something other than a file in the folder.
  if (name == "." || name == "..") name.assign(name.size(), REPLACEMENT);
  return name;
}

std::optional<std::string> get_datastore_filename(std::string_view program,
                                                  const std::vector<std::string>& args) {
  ErrnoGuard keep_errno;
  const std::string name = _datastore_name(program, args);
  std::string team;
  if (name.starts_with(TEAM_FILE_PREFIX)) {
    const char* env = std::getenv("TEAM_USER");
    if (env && *env) {
      if (!Config::Username::is_valid(env)) {
        Debug::log_warn("The team user name in the environment is not a valid account name.");
        return std::nullopt;
      }
      team = env;
    }
  }
  auto dir = folder_for(team);
  if (!dir) return std::nullopt;
  return *dir + "/" + name;
}

std::optional<std::string> _get_datastore_filename(std::string_view program,
                                                   const std::vector<std::string>& args) {
  return get_datastore_filename(program, args);
}

std::optional<std::string> invalidate_cache(std::string_view program, const std::vector<std::string>& args) {
  ErrnoGuard keep_errno;
  auto file = get_datastore_filename(program, args);
  if (file) ::unlink(file->c_str());
  return file;
}

int destroy(std::string_view name, const std::vector<std::string>& args) {
  ErrnoGuard keep_errno;
  auto file = get_datastore_filename(name, args);
  struct stat st;
  if (!file || ::lstat(file->c_str(), &st) != 0) return 1;
  return ::unlink(file->c_str()) == 0 ? 1 : 0;
}

void clearcache() {
  folders.clear();
}

}  // namespace Tavrin::CachedCommand::Utils
