/*
 * Answers questions about resellers from one text file, through two maps kept for the process.
 * Questions about a single name look in the maps first and read the file only for a name not yet
 * recorded, while getresellersaclhash parses the whole file and then sets a flag that stops
 * further reads. Once the flag is set, a name missing from the maps is taken as no reseller, so
 * the maps and the flag must change together.
 */
#include "Tavrin/Reseller.hpp"

#include "Tavrin/ConfigFiles.hpp"
#include "Tavrin/Debug.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/LoadFile.hpp"
#include "Tavrin/ProcessState.hpp"
#include "Tavrin/StringFunc.hpp"

namespace Tavrin::Reseller {

namespace {

std::map<std::string, Privs> RESELLER_PRIV_CACHE;
std::map<std::string, int> RESELLER_EXISTS_CACHE;  // 1 found, 0 file unreadable
bool reseller_cache_fully_loaded = false;
const std::map<std::string, Privs> kNoResellers;

// The three are reset together, because a set flag beside empty maps would turn every ordinary
// name into a non-reseller.
ProcessStateRegistrar reg("Tavrin::Reseller caches", [] {
  RESELLER_PRIV_CACHE.clear();
  RESELLER_EXISTS_CACHE.clear();
  reseller_cache_fully_loaded = false;
});

// Removes the characters that never belong in a line (white space and line ends).
std::string clean(std::string_view line) {
  std::string out;
  for (char c : line)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\v' && c != '\f') out += c;
  return out;
}

// Splits a cleaned line into name and privileges; nothing for comments and lines without a colon.
std::optional<std::pair<std::string, Privs>> parse_line(std::string_view raw) {
  // “amy: a, b” becomes the name “amy” with the set {a, b}; “amy:” gives an empty set, which still
  // makes amy a reseller.
  std::string line = clean(raw);
  auto colon = line.find(':');
  if (line.empty() || line[0] == '#' || colon == std::string::npos || colon == 0) return std::nullopt;
  Privs privs;
  std::string_view rest = std::string_view(line).substr(colon + 1);
  for (std::string_view priv : StringFunc::split(rest, ',', {.drop_empty = true})) privs.emplace(priv);
  return std::make_pair(line.substr(0, colon), std::move(privs));
}

// The resellers file; nothing (and a warning when asked) when it cannot be read.
std::optional<std::string> read_resellers_file(bool warn) {
  try {
    return LoadFile::load(ConfigFiles::RESELLERS_FILE());
  } catch (const Exception& e) {
    if (warn)
      Debug::log_warn("Could not open the resellers file " + ConfigFiles::RESELLERS_FILE() + ": " +
                      errno_text(e.error_number()));
    return std::nullopt;
  }
}

}  // namespace

// A missing value counts as an administrator too, so code after a false answer may dereference the
// optional, as isreseller does.
bool is_admin_name(const std::optional<std::string>& user) {
  return !user || user->empty() || *user == kRootUser || *user == kSystemUser;
}

bool _load_one_reseller(std::string_view reseller) {
  auto text = read_resellers_file(true);
  if (!text) {
    // Remembering the failure keeps later questions about this name from trying the file and
    // logging again.
    RESELLER_EXISTS_CACHE[std::string(reseller)] = 0;
    return true;
  }
  // The colon in the prefix keeps “amy” from matching a line for “amy2”.
  std::string prefix = std::string(reseller) + ":";
  for (std::string_view line : StringFunc::lines(*text)) {
    if (!line.starts_with(prefix)) continue;
    auto parsed = parse_line(line);
    if (!parsed || parsed->first != reseller) continue;
    RESELLER_PRIV_CACHE[parsed->first] = std::move(parsed->second);
    RESELLER_EXISTS_CACHE[parsed->first] = 1;
    return true;
  }
  // A name without a line is not recorded, so until a full load the next question about it reads
  // the file again.
  return true;
}

bool isreseller(const std::optional<std::string>& user) {
  if (is_admin_name(user)) return true;
  auto it = RESELLER_EXISTS_CACHE.find(*user);
  if (it != RESELLER_EXISTS_CACHE.end()) return it->second == 1;
  if (reseller_cache_fully_loaded) return false;
  _load_one_reseller(*user);
  // Searched again because the load may have added an entry, or none if the file has no such line.
  it = RESELLER_EXISTS_CACHE.find(*user);
  return it != RESELLER_EXISTS_CACHE.end() && it->second == 1;
}

bool hasresellerpriv(std::string_view reseller, std::string_view priv) {
  if (reseller.empty() || priv.empty()) return false;
  if (reseller == kRootUser) return true;
  std::string name(reseller);
  if (!RESELLER_EXISTS_CACHE.count(name) && !reseller_cache_fully_loaded) _load_one_reseller(name);
  auto exists = RESELLER_EXISTS_CACHE.find(name);
  if (exists != RESELLER_EXISTS_CACHE.end() && exists->second == 0) return false;
  auto it = RESELLER_PRIV_CACHE.find(name);
  if (it == RESELLER_PRIV_CACHE.end()) return false;
  return it->second.count(std::string(kAllPriv)) || it->second.count(std::string(priv));
}

Privs get_one_reseller_privs(std::string_view reseller) {
  std::string name(reseller);
  if (!RESELLER_EXISTS_CACHE.count(name) && !reseller_cache_fully_loaded) _load_one_reseller(name);
  auto it = RESELLER_PRIV_CACHE.find(name);
  return it == RESELLER_PRIV_CACHE.end() ? Privs{} : it->second;
}

const std::map<std::string, Privs>& getresellersaclhash() {
  if (reseller_cache_fully_loaded) return RESELLER_PRIV_CACHE;
  auto text = read_resellers_file(false);
  // The flag stays false here, so a later call tries the file again.
  if (!text) return kNoResellers;
  std::map<std::string, Privs> all;
  for (std::string_view line : StringFunc::lines(*text))
    if (auto parsed = parse_line(line)) all[parsed->first] = std::move(parsed->second);
  RESELLER_PRIV_CACHE = std::move(all);
  // Overwrites a 0 left by an earlier failed read for names the file now lists.
  for (const auto& [name, privs] : RESELLER_PRIV_CACHE) RESELLER_EXISTS_CACHE[name] = 1;
  reseller_cache_fully_loaded = true;
  return RESELLER_PRIV_CACHE;
}

std::vector<std::string> getresellerslist() {
  std::vector<std::string> names;
  for (const auto& [name, privs] : getresellersaclhash()) names.push_back(name);
  return names;
}

}  // namespace Tavrin::Reseller
