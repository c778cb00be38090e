#include "Tavrin/SafeDir/Fixup.hpp"

#include <vector>

#include "Tavrin/App.hpp"
#include "Tavrin/SafeDir/Detail.hpp"
#include "Tavrin/SafeDir/Home.hpp"

namespace Tavrin::SafeDir::Fixup {

namespace {

constexpr std::string_view kPublicFolder = "public_html";
constexpr std::string_view kMailFolder = "mail";
constexpr std::string_view kMailAddressPrefix = "mail/";
constexpr std::string_view kWebmailApp = "webmail";

// An absolute home that is empty or only separators gives no boundary to force below.
bool usable_home(std::string_view abshome) {
  return abshome.find_first_not_of('/') != std::string_view::npos;
}

void erase_all(std::string& s, std::string_view what) {
  for (std::size_t at; (at = s.find(what)) != std::string::npos;) s.erase(at, what.size());
}

bool strip_prefix(std::string& s, std::string_view prefix) {
  if (s.compare(0, prefix.size(), prefix) != 0) return false;
  s.erase(0, prefix.size());
  return true;
}

// Takes off `prefix`, an optional separator, `folder` and an optional separator, all or nothing.
bool strip_prefix_and_folder(std::string& s, std::string_view prefix, std::string_view folder) {
  std::string_view rest(s);
  if (rest.substr(0, prefix.size()) != prefix) return false;
  rest.remove_prefix(prefix.size());
  if (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  if (rest.substr(0, folder.size()) != folder) return false;
  rest.remove_prefix(folder.size());
  if (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  s = std::string(rest);
  return true;
}

// Runs of separators become one and a trailing separator goes.
std::string squeeze_and_trim(std::string_view s) {
  std::string out = detail::squeeze_separators(s);
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

// Canonical form with parent-directory components dropped.
std::string canonical_without_parents(std::string_view s) {
  std::vector<std::string> kept;
  for (auto& c : detail::components(s))
    if (c != "." && c != "..") kept.push_back(std::move(c));
  bool absolute = !s.empty() && s.front() == '/';
  std::string out(absolute ? "/" : "");
  out += detail::join(kept, "/");
  return out;
}

// The forcing shared by the mail and web variants: the folder piece is taken off the front
// (alone, or after the absolute home or else the home), "..", then the path is put below it.
std::optional<std::string> force_below_folder(std::string dir, std::string_view homedir,
                                              std::string_view abshomedir, std::string_view folder) {
  std::string home = Home::homedir_or_context(homedir);
  std::string abshome = Home::abshomedir_or_context(abshomedir);
  if (!usable_home(abshome)) return std::nullopt;
  strip_prefix(dir, folder);
  if (!strip_prefix_and_folder(dir, abshome, folder)) strip_prefix_and_folder(dir, home, folder);
  erase_all(dir, "..");
  return squeeze_and_trim(abshome + "/" + std::string(folder) + "/" + dir);
}

}  // namespace

std::optional<std::string> homedirfixup(std::string_view dir_in, std::string_view homedir,
                                        std::string_view abshomedir) {
  std::string home = Home::homedir_or_context(homedir);
  std::string abshome = Home::abshomedir_or_context(abshomedir);
  if (!usable_home(abshome)) return std::nullopt;
  std::string dir(dir_in);
  erase_all(dir, "\n");
  if (!dir.empty() && dir.back() == '/') dir.pop_back();
  if (abshome.back() == '/') abshome.pop_back();
  if (!strip_prefix(dir, abshome)) strip_prefix(dir, home);
  return canonical_without_parents(abshome + "/" + dir);
}

std::optional<std::string> publichtmldirfixup(std::string_view dir, std::string_view homedir,
                                              std::string_view abshomedir) {
  std::string d(dir);
  erase_all(d, "\n");
  return force_below_folder(std::move(d), homedir, abshomedir, kPublicFolder);
}

std::optional<std::string> maildirfixup(std::string_view dir, std::string_view homedir,
                                        std::string_view abshomedir, std::string_view account_in) {
  std::string account(account_in);
  auto authuser = Home::current().authuser;
  if (App::settings.appname == kWebmailApp && authuser && authuser->find('@') != std::string::npos)
    account = *authuser;
  std::string folder(kMailFolder);
  if (account.find('@') != std::string::npos) {
    std::size_t at = account.find('@');
    std::string user = account.substr(0, at);
    std::string domain = account.substr(at + 1);
    domain = domain.substr(0, domain.find('@'));  // a third field is ignored
    erase_all(user, "/");
    erase_all(domain, "/");
    for (char& c : domain)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    folder = std::string(kMailAddressPrefix) + domain + "/" + user;
  }
  return force_below_folder(std::string(dir), homedir, abshomedir, folder);
}

}  // namespace Tavrin::SafeDir::Fixup
