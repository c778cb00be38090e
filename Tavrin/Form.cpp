/*
 * Turns a CGI request into one form. parseform takes the length, type and query string from the
 * environment, reads the body from a given handle or standard input under an alarm, and hands a
 * multipart body to the part reader; any other body is parsed together with the query string. The
 * form is returned and also kept in settings, where get_errors looks when it is given none. The
 * other functions encode forms, work out upload limits and remaining space, and find the user and
 * home folder through chains of fallbacks.
 */
#include "Tavrin/Form.hpp"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "Tavrin/Autodie.hpp"
#include "Tavrin/Debug.hpp"
#include "Tavrin/Encoder/Tiny.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/Form/Account.hpp"
#include "Tavrin/Form/MultiPartReader.hpp"
#include "Tavrin/Form/Parts.hpp"
#include "Tavrin/Form/ReadTimeout.hpp"
#include "Tavrin/HTTP/QueryString/Legacy.hpp"
#include "Tavrin/LoadModule.hpp"
#include "Tavrin/ProcessState.hpp"
#include "Tavrin/Rand/Get.hpp"
#include "Tavrin/SafeDir/Home.hpp"
#include "Tavrin/Seams.hpp"

namespace Tavrin::Form {

Settings settings;

namespace {

LoggerPtr g_logger;

// The callback drops the last parsed form and the cached logger; _logger() then makes a new one on
// its next call.
ProcessStateRegistrar g_state("Tavrin::Form", [] {
  settings.Parsed_Form_hr.reset();
  g_logger.reset();
});

LoadModule::ModuleRegistrar g_module("Tavrin::Form", {.load = [] {},
                                                      .import =
                                                          [](const std::vector<std::string>& args) {
                                                            // ":noquota" is accepted and changes nothing here;
                                                            // any other argument raises InvalidParameter.
                                                            for (const auto& a : args)
                                                              if (a != ":noquota")
                                                                throw_exception<Exceptions::InvalidParameter>(
                                                                    "“[_1]” is not exported by [_2].",
                                                                    {Value(a), Value("Tavrin::Form")});
                                                          },
                                                      .preloaded = true});

// An unset variable and an empty one look the same to the callers.
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// The body length that CONTENT_LENGTH announces (its integer value; 0 when unset).
std::int64_t content_length() {
  double n = to_number(env("CONTENT_LENGTH"));
  // Written as a negation so that NaN, which fails every comparison, also gives 0.
  if (!(n > 0)) return 0;
  // Converting a double beyond the 64-bit range is undefined, so such lengths are clamped before
  // the cast.
  if (n >= 9.2e18) return INT64_MAX;
  return static_cast<std::int64_t>(n);
}

// The handle inside a value, when it holds one.
Handle* handle_of(const Value& v) {
  // The pointer does not own the handle: the value must stay alive while it is used. Null means
  // that the value holds no Handle.
  if (!v.is_object()) return nullptr;
  return dynamic_cast<Handle*>(v.object().get());
}

// Puts the caller's alarm back when reading ends, also when it ends by an exception.
class AlarmScope {
 public:
  explicit AlarmScope(unsigned timeout) : end_time_(ReadTimeout::arm(timeout)) {}
  ~AlarmScope() { ReadTimeout::restore(end_time_); }
  AlarmScope(const AlarmScope&) = delete;
  AlarmScope& operator=(const AlarmScope&) = delete;
  std::optional<std::time_t> end_time() const { return end_time_; }

 private:
  // Declared before end_time_, so it exists when arm() runs and is destroyed only after the
  // destructor's restore().
  ReadTimeout::CleanUpOnAlarm clean_up_;
  std::optional<std::time_t> end_time_;
};

// Reads the rest of a plain body into `body` in bounded chunks (the announced length is never
// allocated up front); stops early at the end of input.
void read_rest(Handle& fh, std::string& body, std::int64_t length, std::optional<std::time_t> end_time) {
  while (static_cast<std::int64_t>(body.size()) < length) {
    // At least 1 byte is requested, since a buffer size of 0 would otherwise read nothing and look
    // like the end of input.
    std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(
        length - static_cast<std::int64_t>(body.size()),
        static_cast<std::int64_t>(std::max<std::size_t>(settings.read_buffer_size, 1))));
    ReadTimeout::rearm(settings.read_timeout, end_time);
    // The offset body.size() appends to what is there, including the first chunk that parseform
    // has read.
    if (Autodie::read(fh, body, want, body.size()) == 0) break;
  }
}

// Stores the query string's and a URL-encoded body's parameters (no "file-" names).
void merge_parameters(IxHash& form, std::string_view body) {
  // Query string and body are parsed as one text, the query string first: "a=1" and "b=2" become
  // "a=1&b=2". For a multipart request the body is empty here, and the query string's parameters
  // are stored after the parts have been read.
  std::string text = env("QUERY_STRING");
  if (!body.empty()) {
    if (!text.empty()) text += '&';
    text += body;
  }
  if (text.empty()) return;
  MapPtr parsed = HTTP::QueryString::Legacy::legacy_parse_query_string_sr(text);
  for (auto& [name, value] : *parsed) {
    if (name.starts_with("file-")) continue;
    form.STORE(Value(name), std::move(value));
  }
}

// Looks up the effective user's home folder or name. A failed lookup and a missing entry both give
// nothing.
std::optional<std::string> password_entry_field(bool home) {
  uid_t uid = seams.geteuid ? seams.geteuid() : ::geteuid();
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf may return -1 for no fixed limit; 16384 bytes are used then.
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd pw{};
  passwd* result = nullptr;
  if (::getpwuid_r(uid, &pw, buf.data(), buf.size(), &result) != 0 || !result) return std::nullopt;
  const char* field = home ? pw.pw_dir : pw.pw_name;
  // The field points into buf, so it is copied into a string before the buffer goes away.
  return field ? std::optional<std::string>(field) : std::nullopt;
}

// "-?digits(.digits)?" as a whole.
bool looks_like_decimal(std::string_view s) {
  if (!s.empty() && s[0] == '-') s.remove_prefix(1);
  // Consumes the leading digits of s and tells whether there were any. Thus "-12.5" passes, while
  // "12." and ".5" fail for want of digits on one side.
  auto digits = [&s] {
    std::size_t n = 0;
    while (n < s.size() && s[n] >= '0' && s[n] <= '9') ++n;
    s.remove_prefix(n);
    return n > 0;
  };
  if (!digits()) return false;
  if (s.empty()) return true;
  if (s[0] != '.') return false;
  s.remove_prefix(1);
  return digits() && s.empty();
}

// An unset function and an empty answer both count as no answer, so that the callers move on to
// their next source.
std::optional<std::string> through(const std::function<std::optional<std::string>()>& f) {
  if (!f) return std::nullopt;
  auto v = f();
  if (v && v->empty()) return std::nullopt;
  return v;
}

}  // namespace

// The order of steps matters: the first chunk decides between multipart and plain, the raw copy is
// taken before parsing, and HTML encoding comes last so that it covers the query string's values
// too.
FormPtr parseform(const ParseArgs& args) {
  auto form = std::make_shared<IxHash>();
  std::string body;  // a body that is not multipart
  std::string raw;   // the whole body as read
  std::int64_t length = content_length();
  if (length > 1) {
    AlarmScope alarm(settings.read_timeout);
    Handle stdin_handle = Handle::borrow(0, "STDIN");
    Handle* fh = handle_of(args.fh);
    if (!fh) fh = &stdin_handle;
    Handle* copy = handle_of(args.formdatafh);
    std::size_t first = static_cast<std::size_t>(
        std::min<std::int64_t>(length, static_cast<std::int64_t>(settings.read_buffer_size)));
    ReadTimeout::rearm(settings.read_timeout, alarm.end_time());
    Autodie::read(*fh, body, first);
    bool uploads_allowed = Account::demo() != "1" && settings.file_uploads_allowed;
    std::optional<std::string> bound;
    // A URL-encoded body is not searched for a boundary, so text in it that resembles one stays
    // plain data.
    if (!Parts::is_urlencoded(env("CONTENT_TYPE"))) bound = Parts::find_boundary(body);
    if (bound) {
      MultiPartReader reader({.formdata = std::move(body),
                              .fh = fh,
                              .bound = std::move(bound),
                              .content_length = length,
                              .read_buffer_size = settings.read_buffer_size,
                              .read_timeout = settings.read_timeout,
                              .end_time = alarm.end_time()});
      // A moved-from string has unspecified contents; clearing it keeps merge_parameters from
      // parsing leftovers as parameters.
      body.clear();
      Parts::Request request{.form = form,
                             .uploads_allowed = uploads_allowed,
                             .copy = copy,
                             .raw = args.saveformdata ? &raw : nullptr};
      Parts::read_all(reader, request);
    } else {
      read_rest(*fh, body, length, alarm.end_time());
      if (copy) Autodie::print(*copy, body);
      if (args.saveformdata) raw = body;
    }
  }
  // Overwritten even when no body was read, then with an empty string.
  if (args.saveformdata) *args.saveformdata = std::move(raw);
  merge_parameters(*form, body);
  if (args.cleanhtml) {
    // The encoded pairs are a separate list, so the form can be cleared and refilled from it.
    List pairs = html_encode_form(*form);
    form->CLEAR();
    form->Push(pairs);
  }
  // Shares the returned object, so an error added to that form later is found by get_errors
  // without a form.
  settings.Parsed_Form_hr = form;
  return form;
}

// Flattens the form to name, value, name, value in the order of its keys, hence room for twice its
// size. The call also replaces the form kept in settings, as parseform does.
List parseform_pairs(const ParseArgs& args) {
  FormPtr form = parseform(args);
  List pairs;
  pairs.reserve(form->size() * 2);
  for (const auto& key : form->keys()) {
    pairs.emplace_back(key);
    pairs.push_back(*form->raw(key));
  }
  return pairs;
}

List get_errors(const FormPtr& form) {
  // A null form means the last parsed one; with neither, or without a list under ERRORS_KEY, the
  // result is empty.
  const FormPtr& f = form ? form : settings.Parsed_Form_hr;
  if (!f) return {};
  const Value* errors = f->raw(ERRORS_KEY);
  if (!errors || !errors->is_list()) return {};
  return errors->as_list();
}

List html_encode_form(const IxHash& form) {
  auto encode = [](const Value& v) -> Value {
    // A list stays a list, with its items encoded one by one.
    if (v.is_list()) {
      List out;
      for (const auto& item : v.as_list()) out.push_back(Encoder::Tiny::safe_html_encode_str(List{item}));
      return Value(std::move(out));
    }
    return Encoder::Tiny::safe_html_encode_str(List{v});
  };
  List pairs;
  pairs.reserve(form.size() * 2);
  for (const auto& key : form.keys()) {
    pairs.emplace_back(Encoder::Tiny::safe_html_encode_str(key));
    pairs.push_back(encode(*form.raw(key)));
  }
  return pairs;
}

std::string _add_form_error(const FormPtr& form, std::string text) {
  if (!form) throw_raw<Exceptions::InvalidParameter>("The form errors can only be added to a form.");
  const Value* existing = form->raw(ERRORS_KEY);
  // A value under ERRORS_KEY that is not a list is replaced by a new list holding just this error.
  Value errors = existing && existing->is_list() ? *existing : Value(List{});
  errors.push(Value(text));
  form->STORE(Value(ERRORS_KEY), errors);
  return text;
}

UploadLimits _get_max_upload() {
  Map conf = Account::server_config();
  UploadLimits limits;
  const Value* leave = conf.find("file_upload_must_leave_bytes");
  if (leave && !to_text(*leave).empty()) {
    std::string text = to_text(*leave);
    // Despite the key's name the number counts MiB, with any fraction dropped: "20" gives 20971520
    // bytes. "unlimited" means that nothing has to stay free.
    double mib = text == "unlimited" ? 0 : static_cast<double>(static_cast<std::int64_t>(to_number(text)));
    double bytes = mib * 1048576;
    // Above 10 GiB the 5 MiB default applies instead of a cap: 10240 is kept, 10241 gives 5242880.
    limits.must_leave_bytes = bytes > 10737418240.0 ? 5242880 : static_cast<std::int64_t>(bytes);
  } else {
    limits.must_leave_bytes = 5242880;
  }
  const Value* max = conf.find("file_upload_max_bytes");
  if (max && !to_text(*max).empty()) {
    std::string text = to_text(*max);
    // Also in MiB. The figure for "unlimited" exceeds the 64-bit range once multiplied, so it ends
    // as INT64_MAX below; an unset or empty value gives 99999999999999.
    double mib = text == "unlimited" ? 999999999999999.0
                                     : static_cast<double>(static_cast<std::int64_t>(to_number(text)));
    double bytes = mib * 1048576;
    limits.max_upload_bytes = bytes >= 9.2e18 ? INT64_MAX : static_cast<std::int64_t>(bytes);
  } else {
    limits.max_upload_bytes = 99999999999999;
  }
  return limits;
}

std::int64_t _calc_space_left() {
  // Without a quota reader no space can be vouched for.
  if (!Account::settings.displayquota) return 0;
  // quota[2] is taken as the MiB left: "12.5" gives 13107200 bytes. A disabled quota, a short
  // list, text that is no decimal number or a quota[1] of 0 gives MAX_FILE_SIZE, which also caps
  // the result.
  List quota = Account::settings.displayquota();
  if (quota.empty() || to_text(quota[0]) == Account::settings.QUOTA_NOT_ENABLED_STRING)
    return settings.MAX_FILE_SIZE;
  if (quota.size() < 3) return settings.MAX_FILE_SIZE;
  std::string left = to_text(quota[2]);
  if (!looks_like_decimal(left)) return settings.MAX_FILE_SIZE;
  double bytes = to_number(left) * 1048576;
  if (bytes > static_cast<double>(settings.MAX_FILE_SIZE) || to_number(quota[1]) == 0)
    return settings.MAX_FILE_SIZE;
  return static_cast<std::int64_t>(bytes);
}

// The first non-empty source wins. The caller's fallback comes before both password lookups, and
// an empty string means that no source had an answer.
std::string _gethomedir(std::string_view fallback) {
  auto home = SafeDir::Home::current().homedir;
  if (home && !home->empty()) return *home;
  if (!fallback.empty()) return std::string(fallback);
  if (auto h = through(Account::settings.pwcache_home)) return *h;
  if (auto h = password_entry_field(true)) return *h;
  return {};
}

std::string _get_username() {
  // The configured sources come first; the password entry of the effective user is the last resort
  // before an empty name.
  if (auto u = through(Account::settings.user)) return *u;
  if (auto u = through(Account::settings.pwcache_user)) return *u;
  if (auto u = password_entry_field(false)) return *u;
  return {};
}

LoggerPtr _logger() {
  if (!g_logger) g_logger = Logger::create();
  return g_logger;
}

void _log_info_with_user(std::string_view text) {
  std::string line = "User " + _get_username() + ": ";
  line += text;
  _logger()->info(line);
}

void _load_module_light(std::string_view name) {
  try {
    LoadModule::load_named_module(name);
  } catch (const std::exception& e) {
    // Callers see one error type whatever the loader raised from std::exception; the original text
    // is kept in the message.
    throw_exception<Exceptions::ModuleLoadError>("The system could not load the module “[_1]”: [_2]",
                                                 {Value(name), Value(get_string_no_id(e))});
  }
}

std::string getranddata(const Value& length, const Value& alphabet) {
  return Rand::Get::getranddata(length, alphabet);
}

}  // namespace Tavrin::Form
