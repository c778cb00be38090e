/*
 * Loads an account's file into the editor, saves the edited text back and converts text between
 * character sets. The public calls settle names, folder and character sets, then pass a checked
 * path to the underscore helpers, which read, convert or write and hand failures back as an error
 * text inside Expected. Loading runs from a regular-file open through a bounded read to
 * conversion; saving runs from conversion to a replacement made relative to an open folder. File
 * access is done under the account guard, which each step takes for itself. A save may end in a
 * different character set from the one requested, so the set written travels back with the
 * outcome.
 */
#include "Tavrin/API/Fileman/Editor.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "Tavrin/API/Fileman.hpp"
#include "Tavrin/Args.hpp"
#include "Tavrin/Debug.hpp"
#include "Tavrin/Encoding.hpp"
#include "Tavrin/ErrnoGuard.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/Exception/Localize.hpp"
#include "Tavrin/Ext/Iconv.hpp"
#include "Tavrin/FileUtils/Write.hpp"
#include "Tavrin/Fileman/HtmlDocumentTools.hpp"
#include "Tavrin/Handle.hpp"
#include "Tavrin/LoadModule.hpp"
#include "Tavrin/Locale.hpp"
#include "Tavrin/Quota.hpp"
#include "Tavrin/Result.hpp"
#include "Tavrin/SafeDir.hpp"
#include "Tavrin/SafeDir/AsAccount.hpp"
#include "Tavrin/SafeDir/Beneath.hpp"
#include "Tavrin/SafeFile.hpp"
#include "Tavrin/Shared.hpp"
#include "Tavrin/StringFunc/Case.hpp"

namespace Tavrin::API::Fileman {

namespace {

std::string lower(std::string_view s) {
  return StringFunc::Case::ToLower(s);
}

// An undefined argument and an empty one look the same to callers; get_file_content and
// save_file_content tell neither apart for the file name or the character sets.
std::string text_arg(const Args& args, const char* name) {
  Value v = args.get(name);
  return v.is_undef() ? std::string() : to_text(v);
}

// Only an empty name is replaced: "" gives "utf-8", while "iso-8859-1" comes back unchanged.
std::string or_default(std::string set) {
  return set.empty() ? std::string(DEFAULT_CHARSET) : std::move(set);
}

// Only the first argument is lower-cased, so the keyword passed in must already be lower case, as
// DETECT_CHARSET and LOCALE_CHARSET are.
bool is_keyword(std::string_view set, std::string_view keyword) {
  return lower(set) == keyword;
}

// Without a locale handle the set is DEFAULT_CHARSET.
std::string locale_charset() {
  auto lh = Locale::lh();
  return lh ? lh->encoding() : std::string(DEFAULT_CHARSET);
}

// The name is used only in messages here. The installed hook wins, then the USER variable, and ""
// stands in when neither is there.
std::string account_user() {
  if (Account::checks.user) return Account::checks.user();
  const char* u = std::getenv("USER");
  return u ? u : "";
}

std::string no_path_message() {
  return localize("No file path was given.");
}

// Uses lstat, so a dangling link counts as existing; the later open decides whether its content
// can be read.
bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// Uses stat, so unlike exists() a link to a folder counts as a folder and a dangling link does
// not.
bool is_folder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// realpath fails for a file that is not there yet, which is normal when saving a new one, so the
// given path then serves unchanged.
std::string real_or_given(const std::string& path) {
  char buf[PATH_MAX];
  return ::realpath(path.c_str(), buf) ? std::string(buf) : path;
}

bool ends_with(std::string_view s, std::string_view end) {
  return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

// A flag that must be a boolean: undefined takes the default; anything but 0 or 1 is refused.
bool boolean_arg(const Args& args, const char* name, bool fallback) {
  // An empty string is false, not the default: only an undefined argument takes the fallback. A
  // text such as "yes" raises InvalidParameter, which leaves the calling API function as an
  // exception and not as an error on the result.
  Value v = args.get(name);
  if (v.is_undef()) return fallback;
  if (v.is_bool()) return v.as_bool();
  std::string t = to_text(v);
  if (t == "1") return true;
  if (t == "0" || t.empty()) return false;
  throw_exception<Exceptions::InvalidParameter>(
      "The parameter “[_1]” must be a boolean value (0 or 1), not “[_2]”.", {Value(name), Value(t)});
}

// The two file-name checks shared by load and save; false with an error on the result.
bool check_file_name(const std::string& file, bool given, Result& result) {
  if (!given) {
    result.error("You must specify a file.");
    return false;
  }
  // Called without allow_slash, so a name such as "a/b" is refused and the folder can only come
  // from the dir argument.
  if (!_is_safe_file_name(file)) {
    result.error("The file name “[_1]” is not valid.", {Value(file)});
    return false;
  }
  return true;
}

// The file, link-free once made safe, opened beneath the home without blocking (a FIFO would
// never answer) with the account's ids; a closed handle and errno otherwise, and not_regular
// set for what is there but is no regular file (a FIFO, a device, a folder).
Handle open_regular(const std::string& path, bool& not_regular) {
  // The account's ids are needed only for the open; the guard ends on return, and later reads go
  // through the descriptor, whose access was settled when it was opened.
  SafeDir::AsAccount::Guard as_account;
  return SafeDir::Beneath::open_regular_no_exceptions(path, O_RDONLY, &not_regular);
}

// The folder part and the leaf of a path.
std::pair<std::string, std::string> split_leaf(const std::string& path) {
  // "/a/b" gives "/a" and "b", "/a" gives "/" and "a", and a bare "a" gives "." and "a". The root
  // case is separate because cutting at position 0 would leave an empty folder name.
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

std::string write_error(const std::string& path, int err, const std::string& why) {
  // An err of 0 means that no system error number is known, and the exception's own text is shown
  // instead.
  return err == EBADF
             ? localize("The system could not write “[_1]” because the file handle is not valid: [_2]",
                        {Value(path), Value(errno_text(err))})
             : localize("The system could not write “[_1]”: [_2]",
                        {Value(path), Value(err ? errno_text(err) : why)});
}

// Replaces the entry `leaf` of the open folder under the lock of `path` (the same file): the
// new file is made in that folder and renamed over the name relative to it, so that a link
// swapped in anywhere on the path is neither followed nor written through. The lock file is
// made in the open folder too, named through the process's own descriptor of it: a folder
// swapped for a link after the open never receives it.
Expected<void> save_at(int folder, const std::string& leaf, const std::string& path, mode_t perms,
                       std::string_view content) {
  ErrnoGuard keep;
  std::string error;
  SafeFileLockPtr lock;
  try {
    lock = SafeFile::safelock("/proc/self/fd/" + std::to_string(folder) + "/" + leaf);
  } catch (const std::exception& e) {
    error = localize("The system could not lock “[_1]”: [_2]", {Value(path), Value(get_string(e))});
  }
  if (!lock && error.empty())
    error = localize("The system could not lock “[_1]”: [_2]", {Value(path), Value(errno_text(errno))});
  try {
    FileUtils::Write::overwrite_at(folder, leaf, content, perms);
  } catch (const Exception& e) {
    // Only the library's own Exception carries an error number; the catch below it passes 0 so
    // that the message falls back to the exception's text.
    error = write_error(path, e.error_number(), get_string(e));
  } catch (const std::exception& e) {
    error = write_error(path, 0, get_string(e));
  }
  // Write failures were caught above, so the lock is released after a failed write as well as
  // after a good one.
  if (lock) SafeFile::safeunlock(lock);
  if (!error.empty()) return Unexpected(error);
  return {};
}

// The folder of `path` opened beneath the home; a closed handle with the error text otherwise.
Handle open_folder_of(const std::string& path, std::string& error) {
  // Only the folder part is opened. The leaf stays a name, which save_at uses relative to this
  // descriptor.
  Handle folder =
      SafeDir::Beneath::open_beneath_no_exceptions(split_leaf(path).first, O_RDONLY | O_DIRECTORY);
  if (!folder.is_open())
    error = localize("The system could not write “[_1]”: [_2]", {Value(path), Value(errno_text(errno))});
  return folder;
}

// The converted text, and whether it was converted: input the converter calls illegal comes
// back unconverted.
struct Transcoded {
  std::string text;
  // False means that text is still in the source set, so a caller that writes it must report that
  // set and not the target.
  bool converted = true;
};
Expected<Transcoded> transcode_detail(std::optional<std::string> content, std::string from_charset,
                                      std::string to_charset, bool transliterate, bool discard_illegal) {
  // Defaults are filled in before the comparison below, so "" and "utf-8" count as the same set
  // and the text returns without the converter module being loaded.
  from_charset = or_default(std::move(from_charset));
  to_charset = or_default(std::move(to_charset));
  std::string text = std::move(content).value_or("");
  if (from_charset == to_charset) return Transcoded{std::move(text), true};
  LoadModule::load_named_module(Ext::Iconv::MODULE);
  // The suffixes are iconv's options on the target set, added in this order: "iso-8859-1" with
  // both flags becomes "iso-8859-1//IGNORE//TRANSLIT". A suffix the caller already supplied is not
  // added twice.
  if (discard_illegal && to_charset.find("//IGNORE") == std::string::npos) to_charset += "//IGNORE";
  if (transliterate && to_charset.find("//TRANSLIT") == std::string::npos) to_charset += "//TRANSLIT";
  // Created outside the try block, so an exception for an unknown set goes up through all callers
  // instead of becoming an error text; the fallback of a save does not catch it either.
  Ext::Iconv::Converter converter(from_charset, to_charset);
  try {
    return Transcoded{converter.convert(text), true};
  } catch (const std::exception& e) {
    std::string why = get_string_no_id(e);
    // The converter's message is told apart by how it starts: illegal input is a success with the
    // original text, while every other conversion failure is logged and returned as an error.
    if (why.rfind(Ext::Iconv::ILLEGAL_CHARACTER, 0) == 0) return Transcoded{std::move(text), false};
    Debug::log_warn(why);
    return Unexpected(why);
  }
}

}  // namespace

Expected<std::string> _load_content(std::optional<std::string> path) {
  if (!path || path->empty()) return Unexpected(no_path_message());
  ErrnoGuard keep;
  bool not_regular = false;
  Handle handle = open_regular(*path, not_regular);
  int fd = handle.fd();
  if (!handle.is_open() || fd < 0) {
    // errno is copied before localize and account_user run, since either could change it before
    // the message is built.
    int err = errno;
    std::string msg =
        not_regular
            ? localize(
                  "The system could not open “[_1]” as the user “[_2]” because it is not a regular file.",
                  {Value(*path), Value(account_user())})
            : localize("The system could not open “[_1]” as the user “[_2]”: [_3]",
                       {Value(*path), Value(account_user()), Value(errno_text(err))});
    Debug::log_warn(msg);
    return Unexpected(msg);
  }
  struct stat st;
  // An empty file is answered here, before the full-size buffer is allocated.
  if (::fstat(fd, &st) == 0 && st.st_size == 0) return std::string();

  // The buffer has exactly the size of the limit. read may return fewer bytes than asked, so the
  // loop goes on until the buffer is full or the file ends, and a read interrupted by a signal is
  // repeated.
  std::string text(MAX_SAFE_BUFFER_SIZE, '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      std::string msg = localize("The system could not read “[_1]” as the user “[_2]”: [_3]",
                                 {Value(*path), Value(account_user()), Value(errno_text(err))});
      Debug::log_info(msg);
      return Unexpected(msg);
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  text.resize(got);
  // A full buffer does not say whether the file ends there, so one more byte is tried. A file of
  // 1048576 bytes gives 0 and is accepted; one of 1048577 bytes gives 1 and is refused rather than
  // cut short, since saving a shortened text would lose the rest.
  if (got == MAX_SAFE_BUFFER_SIZE) {
    char one;
    ssize_t n;
    do n = ::read(fd, &one, 1);
    while (n < 0 && errno == EINTR);
    if (n > 0) {
      std::string msg = localize(
          "The file “[_1]” that the user “[_2]” asked to edit is larger than the editor’s limit of [_3] "
          "bytes.",
          {Value(*path), Value(account_user()), Value(static_cast<std::int64_t>(MAX_SAFE_BUFFER_SIZE))});
      Debug::log_info(msg);
      return Unexpected(msg);
    }
  }
  return text;
}

Expected<std::optional<std::string>> _load_content_with_encoding(std::optional<std::string> path,
                                                                 std::string from_charset,
                                                                 std::string to_charset) {
  if (!path || path->empty()) return Unexpected(no_path_message());
  // DETECT_CHARSET has no meaning for a target, so it is cleared and the locale's set takes its
  // place two lines on.
  if (is_keyword(to_charset, DETECT_CHARSET)) to_charset.clear();
  // Unlike get_file_content, where a missing source set becomes utf-8, an empty one here is
  // guessed from the file.
  if (from_charset.empty()) from_charset = Encoding::guess_file(*path);
  if (to_charset.empty()) to_charset = locale_charset();
  // Both names are lower-cased before they are compared, so "UTF-8" and "utf-8" skip the
  // conversion.
  from_charset = lower(from_charset);
  to_charset = lower(to_charset);
  Expected<std::string> loaded = _load_content(path);
  if (!loaded) return Unexpected(loaded.error());
  if (from_charset != to_charset) {
    loaded = _transcode(std::move(loaded).value(), from_charset, to_charset);
    if (!loaded) return Unexpected(loaded.error());
  }
  // An empty text is returned as a success without a value, so callers must supply the ""
  // themselves, as get_file_content does with value_or.
  if (loaded.value().empty()) return std::optional<std::string>();
  return std::optional<std::string>(std::move(loaded).value());
}

Expected<void> _save_content(std::optional<std::string> path, mode_t perms, std::string_view content) {
  if (!path || path->empty()) return Unexpected(no_path_message());
  // The guard covers both the opening of the folder and the replacement in it, so lock file and
  // new file are made with the account's ids.
  SafeDir::AsAccount::Guard as_account;
  std::string error;
  Handle folder = open_folder_of(*path, error);
  if (!folder.is_open()) return Unexpected(error);
  return save_at(folder.fd(), split_leaf(*path).second, *path, perms, content);
}

namespace {
// The save's outcome with the character set it wrote.
Expected<std::string> saved_as(const Expected<void>& saved, std::string charset) {
  if (!saved) return Unexpected(saved.error());
  return charset;
}
}  // namespace

Expected<std::string> _save_content_with_encoding(std::optional<std::string> path, mode_t perms,
                                                  std::string_view content, const std::string& from_charset,
                                                  const std::string& to_charset, bool fallback) {
  if (!path || path->empty()) return Unexpected(no_path_message());
  // The names are compared as given, without lower-casing; save_file_content lower-cases them
  // first.
  if (from_charset == to_charset) return saved_as(_save_content(path, perms, content), to_charset);
  // Neither transliteration nor discarding is asked for, so a save does not quietly alter or drop
  // characters: text that does not fit shows up as a failure or as unconverted.
  Expected<Transcoded> converted =
      transcode_detail(std::string(content), from_charset, to_charset, false, false);
  if (!converted) {
    // With fallback, a failed conversion still stores the edit: the text is written as sent and
    // the source set is reported as the one written.
    if (fallback) return saved_as(_save_content(path, perms, content), or_default(from_charset));
    Debug::log_info("_save_content_with_encoding: conversion from “" + from_charset + "” to “" + to_charset +
                    "” failed: " + converted.error() + "; content: " + std::string(content));
    return Unexpected(localize("The system could not convert the content from “[_1]” to “[_2]”: [_3]",
                               {Value(from_charset), Value(to_charset), Value(converted.error())}));
  }
  // Text the converter could not convert is written as it was sent.
  return saved_as(_save_content(path, perms, converted.value().text),
                  converted.value().converted ? to_charset : or_default(from_charset));
}

Expected<std::string> _transcode(std::optional<std::string> content, std::string from_charset,
                                 std::string to_charset, bool transliterate, bool discard_illegal) {
  Expected<Transcoded> out = transcode_detail(std::move(content), std::move(from_charset),
                                              std::move(to_charset), transliterate, discard_illegal);
  // The converted flag is dropped here, so callers of this form cannot tell unconverted text from
  // converted text; the save uses transcode_detail directly for that reason.
  if (!out) return Unexpected(out.error());
  return std::move(out).value().text;
}

Value get_file_content(Args& args, Result& result) {
  _initialize();
  Value file_arg = args.get("file");
  std::string file = file_arg.is_undef() ? "" : to_text(file_arg);
  if (!check_file_name(file, !file.empty(), result)) return Value(0);
  // Read before any path work, so a bad flag raises before the file is touched.
  bool update_html = boolean_arg(args, "update_html_document_encoding", true);

  std::string dir = SafeDir::safedir(std::string_view(text_arg(args, "dir")));
  std::optional<std::string> path = SafeDir::get_safe_leaf_path(dir, std::string_view(file));
  if (!path) {
    result.error("The system could not find a safe path for the file “[_1]”.", {Value(file)});
    return Value(0);
  }
  // A missing from_charset is utf-8 here; only the explicit DETECT_CHARSET leads to a guess, which
  // needs the safe path found above.
  std::string from = or_default(text_arg(args, "from_charset"));
  std::string to = or_default(text_arg(args, "to_charset"));
  if (is_keyword(from, DETECT_CHARSET)) from = Encoding::guess_file(*path);
  if (to.empty() || is_keyword(to, LOCALE_CHARSET)) to = locale_charset();
  from = lower(from);
  to = lower(to);

  // Checked before loading so that a missing file gets its own message instead of the general one
  // for a failed open.
  if (path->empty() || !exists(*path)) {
    Debug::log_info("get_file_content: the file “" + *path + "” does not exist.");
    result.error("The file “[_1]” does not exist.", {Value(*path)});
    return Value(0);
  }
  auto loaded = _load_content_with_encoding(path, from, to);
  if (!loaded) {
    // The error text is already localized with its values filled in, so it is passed on raw and
    // not as a message template.
    result.raw_error(Value(loaded.error()));
    return Value(0);
  }
  std::string content = loaded.value().value_or("");
  // Runs on the converted text and with the target set. Only the returned content changes; the
  // file on disk stays as it is.
  if (update_html) content = Tavrin::Fileman::HtmlDocumentTools::update_html_document_encoding(content, to);

  Map data;
  data.set("from_charset", Value(from));
  data.set("to_charset", Value(to));
  data.set("dir", Value(dir));
  data.set("filename", Value(file));
  data.set("path", Value(*path));
  data.set("content", Value(content));
  result.data(Value(std::move(data)));
  return Value(1);
}

Value save_file_content(Args& args, Result& result) {
  _initialize();
  Value file_arg = args.get("file");
  std::string file = file_arg.is_undef() ? "" : to_text(file_arg);
  if (!check_file_name(file, !file.empty(), result)) return Value(0);
  // The locale and detection keywords are not interpreted when saving; a caller passes the set
  // names that loading returned.
  std::string to = lower(or_default(text_arg(args, "to_charset")));
  std::string from = lower(or_default(text_arg(args, "from_charset")));
  std::string content = text_arg(args, "content");

  std::string dir = SafeDir::safedir(std::string_view(text_arg(args, "dir")));
  // Resolved so that the template test below sees what the name leads to. If "index.html" already
  // links to "index.html.tmpl", the real path no longer ends in ".html", and the name is not
  // rewritten a second time.
  std::string full = real_or_given(dir + "/" + file);
  std::optional<std::string> template_link;
  if (text_arg(args, "filetype") == TEMPLATE_FILETYPE && ends_with(full, ".html") &&
      ends_with(file, ".html")) {
    template_link = file;
    // Five is the length of ".html": "index.html" becomes "index" and then "index.html.tmpl",
    // while template_link keeps "index.html" as the name of the link.
    file = file.substr(0, file.size() - 5) + std::string(TEMPLATE_ENDING);
    full = full.substr(0, full.size() - 5) + std::string(TEMPLATE_ENDING);
  }
  // The mode for a new file; it is replaced below only when a regular file already stands at the
  // target.
  mode_t perms = 0644;
  std::optional<std::string> path;
  {
    // This guard ends with the block, before the content is written; _save_content takes its own.
    SafeDir::AsAccount::Guard as_account;
    // The folder is opened once; the link of a template and the old file's mode are read
    // relative to it, and nothing a name leads to is followed.
    Handle folder = SafeDir::Beneath::open_beneath_no_exceptions(dir, O_RDONLY | O_DIRECTORY);
    struct stat st {};
    // The link is made only when nothing has that name, so an existing "index.html" is left alone.
    // Its target is the bare file name, which keeps it relative to the folder it stands in.
    if (folder.is_open() && template_link &&
        ::fstatat(folder.fd(), template_link->c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT)
      ::symlinkat(file.c_str(), folder.fd(), template_link->c_str());
    path = SafeDir::get_safe_leaf_path(dir, std::string_view(file));
    if (!path) {
      result.error("The system could not find a safe path for the file “[_1]”.", {Value(file)});
      return Value(0);
    }
    if (!folder.is_open() || !is_folder(dir)) {
      // The caller gets the same message as for an unsafe path; only the log says that the folder
      // was the cause.
      Debug::log_info("save_file_content: “" + dir + "” is not a folder.");
      result.error("The system could not find a safe path for the file “[_1]”.", {Value(file)});
      return Value(0);
    }
    // A dangling link in the home is followed to where its target would be, as the checked
    // result says; the save then writes there and the link stays.
    if (*path == dir + "/" + file && ::fstatat(folder.fd(), file.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(st.st_mode))
      if (auto lexical = SafeDir::_lexical_realpath(*path)) path = *lexical;
    // After a link was resolved the path may lie in another folder, so folder and leaf are taken
    // from the final path and not from dir and file.
    auto [target_dir, leaf] = split_leaf(*path);
    // A second descriptor is opened only when the target lies elsewhere. O_PATH is enough, since
    // it serves only as the base of the status lookup and nothing is read from the folder.
    Handle target = target_dir == dir
                        ? Handle()
                        : SafeDir::Beneath::open_beneath_no_exceptions(target_dir, O_PATH | O_DIRECTORY);
    int at = target.is_open() ? target.fd() : folder.fd();
    // Replacing a file creates a new one, so the old permission bits must be carried over: a
    // st_mode of 0100600 masked with 07777 leaves 0600. A link or anything else not regular keeps
    // the default.
    if (::fstatat(at, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
      perms = st.st_mode & 07777;
  }

  // Done before the conversion, while the text is still in the source set, and skipped when both
  // sets are equal.
  if (from != to && truthy(args.get("html")))
    content = Tavrin::Fileman::HtmlDocumentTools::update_html_document_encoding(content, to);
  Expected<std::string> saved =
      from != to ? _save_content_with_encoding(path, perms, content, from, to, truthy(args.get("fallback")))
                 : saved_as(_save_content(path, perms, content), to);
  if (!saved) {
    result.raw_error(Value(saved.error()));
    return Value(0);
  }
  // Reached only after a successful write, which may have changed the space in use, so cached
  // quota figures are dropped.
  Quota::reset_cache();
  Map data;
  data.set("path", Value(*path));
  data.set("from_charset", Value(from));
  // The set actually written, which is from when the text was stored unconverted; a client should
  // use this value and not the one it asked for.
  data.set("to_charset", Value(saved.value()));
  result.data(Value(std::move(data)));
  return Value(1);
}

Value transcode(Args& args, Result& result) {
  _initialize();
  Value content = args.get("content");
  // Undefined content is passed on as no value and is converted as an empty text, not refused.
  // Empty set names are passed as they are, since transcode_detail fills in the default.
  Expected<std::string> out =
      _transcode(content.is_undef() ? std::nullopt : std::optional<std::string>(to_text(content)),
                 lower(text_arg(args, "from_charset")), lower(text_arg(args, "to_charset")),
                 truthy(args.get("transliterate")), truthy(args.get("discard_illegal")));
  if (!out) {
    result.raw_error(Value(out.error()));
    return Value(0);
  }
  std::string set = lower(or_default(text_arg(args, "to_charset")));
  Map data;
  data.set("charset", Value(set));
  data.set("content", Value(out.value()));
  result.data(Value(std::move(data)));
  return Value(1);
}

}  // namespace Tavrin::API::Fileman
