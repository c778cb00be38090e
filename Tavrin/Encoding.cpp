#include "Tavrin/Encoding.hpp"

#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <unordered_map>

#include "Tavrin/Handle.hpp"
#include "Tavrin/LoadFile/AccountFile.hpp"
#include "Tavrin/Paths.hpp"
#include "Tavrin/ProcessState.hpp"
#include "Tavrin/SafeDir.hpp"
#include "Tavrin/SafeDir/AsAccount.hpp"
#include "Tavrin/SafeDir/Beneath.hpp"
#include "Tavrin/SafeDir/Home.hpp"
#include "Tavrin/SafeRun/Object.hpp"

namespace Tavrin::Encoding {
namespace {

std::unordered_map<std::string, std::string> guessed;
ProcessStateRegistrar registrar("Tavrin::Encoding guessed encodings", [] { guessed.clear(); });

constexpr const char* kMark = "selected";
// Seconds the detector may take; it reads at most the head of one file.
constexpr double kDetectorTimeout = 60;

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Names compared by the default mark: case and the separators "-", "_" and " " do not count.
std::string comparable(std::string_view s) {
  std::string out;
  for (char c : lower(s))
    if (c != '-' && c != '_' && c != ' ') out += c;
  return out;
}

bool is_us_ascii(std::string_view s) {
  const std::string l = lower(s);
  return l == "us-ascii" || l == "usascii";
}

List marked(const std::vector<std::string>& names, const std::function<bool(const std::string&)>& chosen) {
  List out;
  for (const auto& name : names)
    out.push_back(Value(Map{{"map", Value(name)}, {"selected", Value(chosen(name) ? kMark : "")}}));
  return out;
}

std::string text_arg(const Map& args, std::string_view key) {
  const Value* v = args.find(key);
  return v ? to_text(*v) : std::string();
}

// The character sets offered to users, in the order shown; those that iconv cannot convert are
// left out.
std::vector<std::string> charmaps() {
  static const char* const names[] = {
      "utf-8",        "us-ascii",     "iso-8859-1",   "iso-8859-2",   "iso-8859-3",   "iso-8859-4",
      "iso-8859-5",   "iso-8859-6",   "iso-8859-7",   "iso-8859-8",   "iso-8859-9",   "iso-8859-10",
      "iso-8859-13",  "iso-8859-14",  "iso-8859-15",  "iso-8859-16",  "windows-1250", "windows-1251",
      "windows-1252", "windows-1253", "windows-1254", "windows-1255", "windows-1256", "windows-1257",
      "windows-1258", "koi8-r",       "koi8-u",       "big5",         "gb2312",       "gbk",
      "gb18030",      "euc-jp",       "shift_jis",    "iso-2022-jp",  "euc-kr",       "tis-620",
      "utf-16",       "utf-16le",     "utf-16be",     "utf-32"};
  std::vector<std::string> out;
  for (const char* name : names) {
    iconv_t cd = iconv_open("UTF-8", name);
    // NOLINTNEXTLINE(performance-no-int-to-ptr): iconv_open's failure value
    if (cd == reinterpret_cast<iconv_t>(-1)) continue;
    iconv_close(cd);
    out.emplace_back(name);
  }
  return out;
}

}  // namespace

void clear_cache() {
  guessed.clear();
}

namespace {

// The file opened for the detector: without blocking (a FIFO would never answer), beneath the
// home for a file of the account (a link swapped in leads nowhere) with the account's ids; a
// closed handle when it cannot be opened or is no regular file.
Handle open_for_guess(const std::string& path) {
  SafeDir::AsAccount::Guard as_account;
  std::string relative;
  if (SafeDir::Beneath::relative_to_home(path, SafeDir::Home::abshomedir_or_context(""), relative))
    return SafeDir::Beneath::open_regular_no_exceptions(path, O_RDONLY);
  return Handle(LoadFile::AccountFile::open_regular(path, O_RDONLY), path);
}

// The detector's first output line for the open file, which it reads as its standard input.
std::string detect(const Handle& fh) {
  if (!fh.is_open()) return std::string();
  try {
    SafeRun::Object run({.program = Paths::rooted(DETECTOR),
                         .args = {"-"},
                         .timeout = kDetectorTimeout,
                         .read_timeout = 0,
                         .stdin_ = fh.fd()});
    if (run.timed_out() || run.CHILD_ERROR().value_or(-1) != 0) return std::string();
    std::string answer = run.stdout_();
    if (!answer.empty() && answer.back() == '\n') answer.pop_back();
    // Only the first line counts.
    if (auto nl = answer.find('\n'); nl != std::string::npos) answer.erase(nl);
    return answer;
  } catch (const std::exception&) {
    return std::string();
  }
}

}  // namespace

std::string guess_file(std::string_view path) {
  const std::string key(path);
  auto it = guessed.find(key);
  if (it != guessed.end()) return it->second;
  std::string answer = detect(open_for_guess(key));
  if (answer.empty()) answer = BASELINE_ENCODING;
  return guessed.emplace(key, answer).first->second;
}

std::optional<std::string> safepath(std::string_view path) {
  if (path.empty()) return std::nullopt;
  std::string squeezed;
  for (char c : path)
    if (!(c == '/' && !squeezed.empty() && squeezed.back() == '/')) squeezed += c;
  const auto home = SafeDir::Home::current();
  const std::string abshome = home.abshomedir.value_or(home.homedir.value_or(""));
  if ((home.homedir && squeezed == *home.homedir) || (home.abshomedir && squeezed == *home.abshomedir))
    return abshome;
  const auto slash = squeezed.rfind('/');
  const std::string file = slash == std::string::npos ? squeezed : squeezed.substr(slash + 1);
  const std::string dir = slash == std::string::npos ? std::string() : squeezed.substr(0, slash);
  return SafeDir::safedir(dir) + "/" + file;
}

List api2_guess_file(const Map& args) {
  const auto path = safepath(text_arg(args, "file"));
  const std::string file = path.value_or("");
  return List{Value(Map{{"file", Value(file)}, {"encoding", Value(guess_file(file))}})};
}

List api2_guess_file_opts(const Map& args) {
  const auto path = safepath(text_arg(args, "file"));
  const Value* given = args.find("file_charset");
  std::string guess = given && truthy(*given) ? to_text(*given) : guess_file(path.value_or(""));
  if (is_us_ascii(guess)) guess = DEFAULT_ENCODING;
  const std::string want = lower(guess);
  return marked(_get_encodings(), [&](const std::string& name) { return lower(name) == want; });
}

List api2_get_encodings() {
  const std::string want = comparable(DEFAULT_ENCODING);
  return marked(_get_encodings(), [&](const std::string& name) { return comparable(name) == want; });
}

std::optional<Map> api2(std::string_view function) {
  if (function == "guess_file_opts" || function == "get_encodings" || function == "guess_file")
    return Map{{"allow_demo", Value(1)}};
  return std::nullopt;
}

std::vector<std::string> _get_encodings() {
  return charmaps();
}

}  // namespace Tavrin::Encoding
