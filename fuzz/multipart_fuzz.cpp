// The multipart body reader and its part loop: plain fields, uploads into temporary files, and
// boundaries at every read edge. Each input is read twice, once in tiny reads and once in one
// large read; both must give the same form and the same upload contents, every upload in the
// form must be a file in the upload folder, and nothing else may be left there.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>

#include "Tavrin/Form.hpp"
#include "Tavrin/Form/Account.hpp"
#include "Tavrin/Form/MultiPartReader.hpp"
#include "Tavrin/Form/Parts.hpp"
#include "Tavrin/Handle.hpp"
#include "Tavrin/Logger.hpp"
#include "Tavrin/SafeDir/Home.hpp"

namespace {

namespace fs = std::filesystem;
using namespace Tavrin;

std::string g_home;

void set_up() {
  char dir[] = "/tmp/multipart-fuzz-XXXXXX";
  if (!::mkdtemp(dir)) std::abort();
  g_home = dir;
  Logger::settings.DISABLE_OUTPUT = true;
  Logger::settings.STD_LOG_FILE = g_home + "/log";
  Logger::settings.PANIC_LOG_FILE = g_home + "/panic";
  SafeDir::Home::settings.provider = SafeDir::Home::fixed({.homedir = g_home});
  Form::Account::settings.demo = [] { return std::string(); };
  Form::Account::settings.displayquota = [] { return List{Value("n/a")}; };
  Form::Account::settings.server_config = [] { return Map{}; };
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The form as text with every temporary path replaced by the upload's contents, and the check
// that the upload folder holds exactly the form's uploads.
std::string parse(const std::string& first_line, std::string_view rest, std::size_t read_size) {
  Handle fh = Handle::memory(std::make_shared<std::string>(rest));
  Form::MultiPartReader reader({.formdata = first_line,
                                .fh = &fh,
                                .bound = Form::Parts::find_boundary(first_line),
                                .content_length = static_cast<std::int64_t>(first_line.size() + rest.size()),
                                .read_buffer_size = read_size});
  auto form = std::make_shared<IxHash>();
  Form::Parts::Request request{.form = form, .uploads_allowed = true};
  Form::Parts::read_all(reader, request);

  // The uploads first: a key can be both an upload's path and look like another's field key.
  std::set<std::string> uploads, path_keys;
  for (const auto& key : form->keys())
    if (auto name = Form::_get_file_name(*form, key)) {
      if (!uploads.insert(to_text(*form->raw("file-" + *name))).second) std::abort();
      path_keys.insert("file-" + *name);
    }
  std::string out;
  for (const auto& key : form->keys()) {
    const Value& v = *form->raw(key);
    out += key;
    out += '=';
    if (path_keys.count(key))
      out += read_file(to_text(v));
    else if (v.is_list())
      out += std::to_string(v.size()) + " errors";
    else
      out += to_text(v);
    out += '\n';
  }
  std::set<std::string> on_disk;
  if (fs::exists(g_home + "/tmp"))
    for (const auto& e : fs::directory_iterator(g_home + "/tmp")) on_disk.insert(e.path().string());
  if (on_disk != uploads) std::abort();
  Form::remove_unconsumed_uploads();
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (g_home.empty()) set_up();
  if (size < 1) return 0;
  // The first byte picks the small read size, the rest is the body.
  std::size_t small = 1 + data[0] % 16;
  std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::size_t nl = body.find('\n');
  if (nl == std::string_view::npos) return 0;
  std::string first_line(body.substr(0, nl + 1));
  if (!Form::Parts::find_boundary(first_line)) return 0;
  std::string_view rest = body.substr(nl + 1);
  std::string tiny_reads = parse(first_line, rest, small);
  std::string one_read = parse(first_line, rest, 1 << 16);
  if (tiny_reads != one_read) {
    std::fprintf(stderr, "reads of %zu bytes:\n%s\none read:\n%s\n", small, tiny_reads.c_str(),
                 one_read.c_str());
    std::abort();
  }
  return 0;
}
