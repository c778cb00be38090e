/*
 * Checks how multipart bodies become form fields and temporary upload files, and when an upload is
 * refused or its file removed. Most cases build a body with multipart(), hand it to the fixture's
 * parse() and compare shape(), file() and temp_files() with the expected state. The fixture
 * installs default settings for the log, account and form; those defaults refuse uploads, so a
 * case that wants files calls allow_uploads() first. Finished uploads stay in the account's tmp
 * folder until they are moved away or remove_unconsumed_uploads() runs, which TearDown() does
 * after each case. The remaining cases call the name, header, progress and reader functions
 * directly.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "Tavrin/Autodie.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/Form.hpp"
#include "Tavrin/Form/Account.hpp"
#include "Tavrin/Form/MultiPartReader.hpp"
#include "Tavrin/Form/Parts.hpp"
#include "Tavrin/Form/Progress.hpp"
#include "Tavrin/Local.hpp"
#include "Tavrin/Logger.hpp"
#include "Tavrin/SafeDir/Home.hpp"
#include "Tavrin/Seams.hpp"
#include "tests/Tavrin/Form/FormSupport.hpp"
#include "tests/support/Fixture.hpp"

namespace Tavrin {
namespace {

namespace fs = std::filesystem;
using Form::FormPtr;
using Test::body_handle;
using Test::CgiEnv;
using Test::dump;

// The value as it stands in the Content-Type header. In the body each delimiter line puts two more
// dashes in front of it.
constexpr const char* kBound = "----tavrinB0undary";

// One part of a body. Setting filename, not its content, is what makes the part an upload; unset,
// it is a plain field.
struct Part {
  std::string name;
  std::optional<std::string> filename;
  std::string data;
};

// A multipart body of the parts; `final` false leaves out the closing boundary.
std::string multipart(const std::vector<Part>& parts, bool final = true) {
  std::string b = std::string("--") + kBound;
  std::string body;
  for (const auto& p : parts) {
    body += b + "\r\nContent-Disposition: form-data; name=\"" + p.name + "\"";
    if (p.filename) body += "; filename=\"" + *p.filename + "\"\r\nContent-Type: application/octet-stream";
    // The line end after the data belongs to the next delimiter and not to the data. A value of
    // "2\r\n" is therefore followed by two line ends in the body.
    body += "\r\n\r\n" + p.data + "\r\n";
  }
  // The two dashes after the boundary mark the end of the body; without them a reader cannot know
  // that the last part is whole.
  if (final) body += b + "--\r\n";
  return body;
}

// An account home with uploads allowed and no quota, the log below a fixture root.
class MultipartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_process_state();
    // The log folder is made below the fixture root, so that messages about refused uploads can be
    // written and read back.
    Tavrin::Test::make_dirs(root.path("/usr/local/tavrin/logs"));
    home = root.root() + "/home/acct";
    Tavrin::Test::make_dirs(home);
  }
  void TearDown() override {
    // This runs before the fixture's members are destroyed, so the removal still works with the
    // settings and folders of this case.
    Form::remove_unconsumed_uploads();
    reset_process_state();
  }

  // Parses the body as the request's standard input would deliver it.
  FormPtr parse(const std::string& body, std::optional<std::string> length = std::nullopt,
                std::optional<std::string> type = std::string("multipart/form-data; boundary=") + kBound,
                std::optional<std::string> query = std::nullopt) {
    // The announced length is the real size unless a case passes another one, as a client that
    // disconnects would. The environment is put back on return, while the form lives on.
    CgiEnv env(query, length ? *length : std::to_string(body.size()), type);
    return Form::parseform({.fh = body_handle(body)});
  }

  // The contents of the temporary file of upload N (or "<none>").
  std::string file(const FormPtr& form, const std::string& n) {
    // The form stores the temporary path under "file-" plus the final name, so after a clash the
    // name to ask for is the numbered one, such as "a-2.txt".
    const Value* path = form->raw("file-" + n);
    if (!path) return "<none>";
    return Tavrin::Test::read_file(to_text(*path));
  }

  std::size_t temp_files() {
    std::size_t n = 0;
    // The folder is created by the first upload, so a missing one counts as zero files.
    if (fs::exists(home + "/tmp"))
      for ([[maybe_unused]] const auto& e : fs::directory_iterator(home + "/tmp")) ++n;
    return n;
  }

  // dump() with every temporary path replaced by <tmp>.
  std::string shape(const FormPtr& form) {
    std::string out;
    for (const auto& key : form->keys()) {
      const Value& v = *form->raw(key);
      // "file-a.txt" holds a path that differs from run to run and is masked, while
      // "file-a.txt-key" holds the field name and is shown. Lists are reduced to their length,
      // since the wording of errors is checked separately.
      bool upload_path = key.starts_with("file-") && !key.ends_with("-key");
      out += key + "=" +
             (upload_path   ? std::string("<tmp>")
              : v.is_list() ? "[" + std::to_string(v.size()) + " errors]"
                            : to_text(v)) +
             "\n";
    }
    return out;
  }

  Tavrin::Test::FixtureRoot root;
  std::string home;
  // The four Local members start each case from default settings, so that a limit or hook set by
  // one case does not decide the result of another.
  Local<Logger::Settings> log_settings{Logger::settings, Logger::Settings{}};
  // A placeholder until allow_uploads() or the case itself supplies the real home: SetUp() fills
  // in home only after the members are built.
  Local<std::function<SafeDir::Home::Context()>> home_guard{SafeDir::Home::settings.provider,
                                                            SafeDir::Home::fixed({.homedir = "unset"})};
  Local<Form::Account::Settings> account{Form::Account::settings, Form::Account::Settings{}};
  Local<Form::Settings> form_settings{Form::settings, Form::Settings{}};

  // Makes every check in front of an upload pass, unless a quota or configuration says otherwise.
  // A case may call it again to change the limits midway. The lambdas hold copies of quota and
  // conf, because the arguments are gone by the time the parser calls them.
  void allow_uploads(List quota = {Value("n/a")}, Map conf = {}) {
    SafeDir::Home::settings.provider = SafeDir::Home::fixed({.homedir = home});
    Form::Account::settings.demo = [] { return std::string(); };
    Form::Account::settings.displayquota = [quota] { return quota; };
    Form::Account::settings.server_config = [conf] { return conf; };
  }
};

TEST_F(MultipartTest, FieldsAndFiles) {
  allow_uploads();
  // Repeated field names, repeated file names, an empty file and names that start with "file-" are
  // mixed here to show that numbering and filtering work together.
  std::string body = multipart({{"x", std::nullopt, "1"},
                                {"up", "a.txt", "first\r\nfile"},
                                {"x", std::nullopt, "2\r\n"},
                                {"up2", "a.txt", "second"},
                                {"x", std::nullopt, ""},
                                {"empty", "e.bin", ""},
                                {"file-z", std::nullopt, "dropped"},
                                {"file-y", "file-x", "kept"}});
  FormPtr form =
      parse(body, std::nullopt, std::string("multipart/form-data; boundary=") + kBound, "q=1&x=query");
  // Here the body is stored before the query, the reverse of URL-encoded requests: the body's
  // first x takes the first place, the query then overwrites its value with "query", and q comes
  // last. The later x fields become x-0 and x-1, and the line end closing the value "2\r\n" is
  // dropped. The plain field file-z is left out because such keys are reserved for uploads, but an
  // upload may come from a field called file-y, since that name is only stored as a value.
  EXPECT_EQ(shape(form),
            "x=query\n"
            "file-a.txt-key=up\nfile-a.txt=<tmp>\n"
            "x-0=2\n"
            "file-a-2.txt-key=up2\nfile-a-2.txt=<tmp>\n"
            "x-1=\n"
            "file-e.bin-key=empty\nfile-e.bin=<tmp>\n"
            "file-file-x-key=file-y\nfile-file-x=<tmp>\n"
            "q=1\n");
  // File data is kept byte for byte, line ends included.
  EXPECT_EQ(file(form, "a.txt"), "first\r\nfile");
  EXPECT_EQ(file(form, "a-2.txt"), "second");
  EXPECT_EQ(file(form, "e.bin"), "");
  EXPECT_EQ(file(form, "file-x"), "kept");
  EXPECT_TRUE(Form::get_errors(form).empty());

  // The folder of in-flight uploads is the account's alone, whatever the umask.
  struct stat st {};
  ASSERT_EQ(::stat((home + "/tmp").c_str(), &st), 0);
  // The mask 07777 also covers the set-id and sticky bits, so an unexpected special bit fails the
  // check too.
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  ASSERT_EQ(::stat(to_text(*form->raw("file-a.txt")).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_TRUE(to_text(*form->raw("file-a.txt")).starts_with(home + std::string(Form::TEMP_PREFIX)));
  EXPECT_TRUE(to_text(*form->raw("file-a.txt")).ends_with(Form::TEMP_SUFFIX));
}

TEST_F(MultipartTest, BodiesThatAreNotMultipart) {
  allow_uploads();
  // A URL-encoded body is never multipart, even when a line of it ends with CR LF.
  FormPtr form = parse("a=1\r\n&b=2", std::nullopt, "Application/X-WWW-Form-Urlencoded; charset=UTF-8");
  // The type is matched without regard to case or parameters, and the CR LF stays part of the
  // value of a.
  EXPECT_EQ(dump(*form), "a=1\r\n\nb=2\n");
  // Any other type is recognised by content: the same body is taken for multipart.
  form = parse("a=1\r\n&b=2", std::nullopt, std::nullopt);
  // The first line, "a=1", ends with CR LF and is therefore taken for the boundary. No part
  // follows it, so the form is empty.
  EXPECT_EQ(dump(*form), "");
  // Line feeds alone do not make a multipart body: it is read as URL-encoded text.
  std::string lf = multipart({{"up", "a.txt", "data"}});
  // Each round removes one CR LF, so the loop ends when none is left.
  for (std::size_t at; (at = lf.find("\r\n")) != std::string::npos;) lf.replace(at, 2, "\n");
  form = parse(lf);
  // No upload may be recorded, although the text still looks like a file part.
  EXPECT_EQ(Form::has_uploaded_files(form), 0);
  EXPECT_EQ(temp_files(), 0u);
}

TEST_F(MultipartTest, UploadsRefusedForDemoAccountsAndWhenSwitchedOff) {
  std::string body = multipart({{"x", std::nullopt, "1"}, {"up", "a.txt", "data"}, {"y", std::nullopt, "2"}});
  // The defaults fail closed: without an account context the account counts as a demo.
  SafeDir::Home::settings.provider = SafeDir::Home::fixed({.homedir = home});
  // The upload is passed over without an error entry, and the fields on both sides of it are still
  // read.
  EXPECT_EQ(dump(*parse(body)), "x=1\ny=2\n");
  allow_uploads();
  // The account now permits uploads, so this switch alone is responsible for the refusal.
  Form::settings.file_uploads_allowed = false;
  EXPECT_EQ(dump(*parse(body)), "x=1\ny=2\n");
  EXPECT_EQ(temp_files(), 0u);
}

TEST_F(MultipartTest, TruncatedBodiesLeaveNoFile) {
  allow_uploads();
  // The file is much longer than the 2000 bytes cut off below, so that cut falls inside its data
  // and not in the closing boundary.
  std::string full = multipart({{"x", std::nullopt, "1"}, {"up", "a.txt", std::string(5000, 'z')}});
  struct Case {
    const char* name;
    std::string body;
    std::string length;
  };
  // The first case announces more than it sends. The other two announce exactly what they send, so
  // a missing delimiter is the only sign that the upload is incomplete.
  const std::vector<Case> cases = {
      // The client disconnects in the middle of the file.
      {"early end", full.substr(0, full.size() - 2000), std::to_string(full.size())},
      // The body is all there but the final boundary never comes.
      {"no final boundary", full.substr(0, full.find(std::string("--") + kBound + "--")),
       std::to_string(full.find(std::string("--") + kBound + "--"))},
      // The body ends inside the upload's header block.
      {"end in headers", full.substr(0, full.find("application/octet-stream")),
       std::to_string(full.find("application/octet-stream"))},
  };
  for (const auto& c : cases) {
    FormPtr form = parse(c.body, c.length);
    // The field before the upload survives, while the upload leaves one error entry and neither of
    // its two file keys.
    EXPECT_EQ(shape(form), "x=1\n_ERRORS_=[1 errors]\n") << c.name;
    List errors = Form::get_errors(form);
    ASSERT_EQ(errors.size(), 1u) << c.name;
    // The error names the file as the client called it, even when the body stopped inside the
    // part's headers.
    EXPECT_NE(to_text(errors[0]).find("“a.txt”"), std::string::npos) << c.name;
    EXPECT_EQ(temp_files(), 0u) << c.name;
  }
  // A plain field keeps what arrived.
  std::string plain = multipart({{"x", std::nullopt, "complete"}, {"y", std::nullopt, "partial value"}});
  FormPtr form = parse(plain.substr(0, plain.find("value")), std::to_string(plain.size()));
  // The text up to the cut is kept, including the blank before the missing word, and no error is
  // added: the strictness applies to files.
  EXPECT_EQ(dump(*form), "x=complete\ny=partial \n");
  // The body is all there but the final boundary is missing: the line end a boundary would
  // follow is not part of the value.
  std::size_t end = plain.find(std::string("--") + kBound + "--");
  form = parse(plain.substr(0, end), std::to_string(end));
  EXPECT_EQ(dump(*form), "x=complete\ny=partial value\n");
}

TEST_F(MultipartTest, SizeAndQuotaStops) {
  // Largest upload 1 MiB: exactly 1 MiB passes, one byte more is refused; later parts go on.
  allow_uploads({Value("n/a")}, {{"file_upload_max_bytes", Value("1")}});
  // The name is needed for the log line checked below.
  Form::Account::settings.user = [] { return std::optional<std::string>("acct"); };
  std::string mib(1048576, 'm');
  FormPtr form = parse(
      multipart({{"big", "big.bin", mib + "x"}, {"ok", "ok.bin", mib}, {"after", std::nullopt, "yes"}}));
  // The error list stands first because the refused file comes first in the body. The rest of that
  // file must be read past, or ok.bin and after would not be found.
  EXPECT_EQ(shape(form), "_ERRORS_=[1 errors]\nfile-ok.bin-key=ok\nfile-ok.bin=<tmp>\nafter=yes\n");
  EXPECT_EQ(file(form, "ok.bin").size(), mib.size());
  EXPECT_NE(to_text(Form::get_errors(form)[0]).find("big.bin"), std::string::npos);
  // The one file left is ok.bin; what had been written of big.bin is gone.
  EXPECT_EQ(temp_files(), 1u);
  // The stop is logged with the user and the upload.
  std::string log = Tavrin::Test::read_file(Logger::std_log_file());
  EXPECT_NE(log.find("User acct: The upload “big.bin”"), std::string::npos) << log;
  // The files of this parse are removed so that the next count covers the next parse only.
  Form::remove_unconsumed_uploads();

  // Quota: 6 MiB left, 5 MiB must stay free. The first upload of 1.5 MiB is refused; each is
  // checked on its own, and only completed uploads use up the space.
  allow_uploads({Value("2.00"), Value("8.00"), Value("6.00")}, {});
  // The allowance is 6 - 5 = 1 MiB. one.bin with 1.5 MiB exceeds it and costs nothing; two.bin
  // with exactly 1 MiB fits and brings the space down to 5 MiB; three.bin would leave only 4 MiB
  // and is refused.
  std::string one(1048576, 'a'), half(524288, 'b');
  form = parse(multipart({{"u1", "one.bin", one + half}, {"u2", "two.bin", one}, {"u3", "three.bin", one}}));
  EXPECT_EQ(shape(form), "_ERRORS_=[2 errors]\nfile-two.bin-key=u2\nfile-two.bin=<tmp>\n");
  List errors = Form::get_errors(form);
  EXPECT_NE(to_text(errors[0]).find("one.bin"), std::string::npos);
  // The message states the space left, 6291456 bytes, and the reserve of 5242880, so the user can
  // see why the file did not fit.
  EXPECT_NE(to_text(errors[0]).find(std::to_string(6 * 1048576)), std::string::npos);
  EXPECT_NE(to_text(errors[0]).find("5242880"), std::string::npos);
  EXPECT_NE(to_text(errors[1]).find("three.bin"), std::string::npos);
  EXPECT_EQ(temp_files(), 1u);

  // No quota reader installed: nothing can be stored.
  allow_uploads();
  // A missing hook means no space at all, not an unlimited account, so even four bytes are
  // refused.
  Form::Account::settings.displayquota = nullptr;
  form = parse(multipart({{"u", "a.txt", "tiny"}}));
  EXPECT_EQ(Form::has_uploaded_files(form), 0);
  EXPECT_EQ(Form::get_errors(form).size(), 1u);
}

TEST_F(MultipartTest, BoundarySplitAtEveryOffset) {
  allow_uploads();
  // The values contain beginnings of a delimiter that then break off. The reader has to hold such
  // bytes back until it can decide, and then hand them out as data.
  std::string body = multipart({{"f", std::nullopt, "v--" + std::string(kBound).substr(0, 9)},
                                {"up", "a.txt", "\r\n--" + std::string(kBound).substr(0, 12) + "\r\r\n"},
                                {"g", std::nullopt, "\r\n"}});
  FormPtr expected = parse(body);
  const std::string upload = "\r\n--" + std::string(kBound).substr(0, 12) + "\r\r\n";
  // The result of one parse with the default read size is the reference for all the sizes below.
  std::string want = shape(expected) + "|" + file(expected, "a.txt");
  ASSERT_EQ(file(expected, "a.txt"), upload);
  Form::remove_unconsumed_uploads();
  // The first read must hold the boundary line; from there every offset is a read edge once.
  for (std::size_t size = std::string(kBound).size() + 4; size <= body.size(); ++size) {
    Form::settings.read_buffer_size = size;
    FormPtr form = parse(body);
    EXPECT_EQ(shape(form) + "|" + file(form, "a.txt"), want) << "read size " << size;
    Form::remove_unconsumed_uploads();
  }
  // Reads smaller than the boundary itself, straight through the reader.
  for (std::size_t size = 1; size <= 4; ++size) {
    // parseform() is bypassed here. The first line is passed as data already read and the handle
    // holds what follows it, while content_length counts both.
    std::string first_line = std::string("--") + kBound + "\r\n";
    Handle rest = Handle::memory(std::make_shared<std::string>(body.substr(first_line.size())));
    Form::MultiPartReader reader({.formdata = first_line,
                                  .fh = &rest,
                                  .bound = std::string("--") + kBound,
                                  .content_length = static_cast<std::int64_t>(body.size()),
                                  .read_buffer_size = size});
    auto form = std::make_shared<IxHash>();
    // Permission has to be given by hand, because the account checks in front of the reader are
    // bypassed too.
    Form::Parts::Request request{.form = form, .uploads_allowed = true};
    Form::Parts::read_all(reader, request);
    std::string got = to_text(*form->raw("file-a.txt"));
    // With such reads the delimiter is spread over many pieces, so matching cannot depend on
    // finding it in one buffer.
    EXPECT_EQ(Tavrin::Test::read_file(got), upload) << "read size " << size;
    EXPECT_EQ(to_text(*form->raw("f")), "v--" + std::string(kBound).substr(0, 9));
  }
  // A client that puts something other than CR LF before a boundary: those two bytes are
  // dropped whatever the read size.
  std::string odd = std::string("--") + kBound +
                    "\r\nContent-Disposition: form-data; name=\"f\"\r\n\r\nvalue\xff\n--" + kBound + "--\r\n";
  // The small sizes separate the two bytes before the boundary from each other or from the
  // boundary itself; the last size has everything in one buffer.
  for (std::size_t size : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, odd.size()}) {
    std::string first_line = std::string("--") + kBound + "\r\n";
    Handle rest = Handle::memory(std::make_shared<std::string>(odd.substr(first_line.size())));
    Form::MultiPartReader reader({.formdata = first_line,
                                  .fh = &rest,
                                  .bound = std::string("--") + kBound,
                                  .content_length = static_cast<std::int64_t>(odd.size()),
                                  .read_buffer_size = size});
    auto form = std::make_shared<IxHash>();
    // The body has no file part, so uploads_allowed can keep its default.
    Form::Parts::Request request{.form = form};
    Form::Parts::read_all(reader, request);
    EXPECT_EQ(dump(*form), "f=value\n") << "read size " << size;
  }
}

TEST_F(MultipartTest, CopiesOfTheRawBody) {
  allow_uploads();
  std::string body = multipart({{"x", std::nullopt, "1"}, {"up", "a.txt", "data"}});
  auto copy_data = std::make_shared<std::string>();
  Value copy(ObjectPtr(std::make_shared<Handle>(Handle::memory(copy_data))));
  std::string saved;
  // Forty bytes force several reads, so the copies have to collect every piece and not just the
  // first.
  Form::settings.read_buffer_size = 40;
  // The type names no boundary on purpose: the parser has to take it from the first line of the
  // body.
  CgiEnv env(std::nullopt, std::to_string(body.size()), "multipart/form-data");
  FormPtr form = Form::parseform({.fh = body_handle(body), .formdatafh = copy, .saveformdata = &saved});
  EXPECT_EQ(*copy_data, body);
  EXPECT_EQ(saved, body);
  EXPECT_EQ(file(form, "a.txt"), "data");
}

TEST_F(MultipartTest, UploadAccessorsAndCleanUp) {
  allow_uploads();
  // Two files share the field docs, which separates functions that return every upload from those
  // that return the first of a field.
  FormPtr form = parse(multipart({{"docs", "a.txt", "A"}, {"docs", "b.txt", "B"}, {"pic", "c.png", "C"}}));
  EXPECT_EQ(Form::has_uploaded_files(), 1);
  // The uploads come in body order, so index 1 is b.txt.
  List all = Form::get_uploaded_files_ar();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(to_text(*all[1].find(Form::UPLOAD_NAME_KEY)), "b.txt");
  EXPECT_EQ(to_text(*all[1].find(Form::UPLOAD_FIELD_KEY)), "docs");
  EXPECT_EQ(to_text(*all[1].find(Form::UPLOAD_PATH_KEY)), to_text(*form->raw("file-b.txt")));

  auto first = Form::get_upload_name_and_path("docs");
  ASSERT_TRUE(first);
  // For a field with several files the first one is the answer; a caller that needs the others has
  // to use the list.
  EXPECT_EQ(first->first, "a.txt");
  EXPECT_EQ(Form::get_uploaded_file_temp_path("pic", form), to_text(*form->raw("file-c.png")));
  EXPECT_FALSE(Form::get_upload_name_and_path("nothing"));
  EXPECT_FALSE(Form::get_upload_name_and_path(std::nullopt));
  HandlePtr fh = Form::open_uploaded_file("pic");
  ASSERT_TRUE(fh);
  std::string content;
  // Ten bytes are requested and one exists; the short read at the end of the file is not an error.
  Autodie::read(*fh, content, 10);
  EXPECT_EQ(content, "C");
  EXPECT_FALSE(Form::open_uploaded_file(std::nullopt));
  // The name is what remains of the key without "file-" and "-key". A key that is not in the form
  // gives nothing, and neither does the key of the path entry.
  EXPECT_EQ(Form::_get_file_name(*form, "file-a.txt-key"), "a.txt");
  EXPECT_FALSE(Form::_get_file_name(*form, "file-zz.txt-key"));
  EXPECT_FALSE(Form::_get_file_name(*form, "file-a.txt"));

  // One upload was consumed (moved into place): the clean-up removes only the other two.
  std::string kept = home + "/placed.txt";
  // Moving the file away is all that marks an upload as consumed: the form still lists its old
  // path, where nothing is left to remove.
  ASSERT_EQ(::rename(to_text(*form->raw("file-a.txt")).c_str(), kept.c_str()), 0);
  EXPECT_EQ(Form::remove_unconsumed_uploads(), 2u);
  EXPECT_EQ(temp_files(), 0u);
  EXPECT_EQ(Tavrin::Test::read_file(kept), "A");
  // A second call must do no harm: the moved file stays where it was put.
  Form::remove_unconsumed_uploads();
  EXPECT_TRUE(fs::exists(kept));
  // The form still has the entry, but the file behind it is gone, and this gives an empty handle
  // and not an exception.
  EXPECT_FALSE(Form::open_uploaded_file("pic"));
  auto empty = std::make_shared<IxHash>();
  EXPECT_EQ(Form::has_uploaded_files(empty), 0);
}

TEST_F(MultipartTest, ProgressTracker) {
  allow_uploads();
  // An ordinary user id is set because tracking is off for the superuser, and the tests may run as
  // root.
  Local uid(seams.geteuid, std::function<uid_t()>([] { return uid_t{1000}; }));
  std::string big(300000, 'p');
  // The tracker field comes before the files, so that its id is known when the first upload
  // starts.
  std::string body = multipart({{std::string(Form::Progress::TRACKER_FIELD), std::nullopt, "id/../42"},
                                {"up", "a<b>.txt", big},
                                {"up", "second.txt", big}});
  Form::settings.read_buffer_size = 65536;
  FormPtr form = parse(body);
  // The form keeps the id as sent; only the file name is altered. Dropping the slashes turns
  // "id/../42" into "id..42", which cannot lead out of the .uploads folder.
  EXPECT_EQ(to_text(*form->raw(Form::Progress::TRACKER_FIELD)), "id/../42");
  std::string path = Form::Progress::tracker_path(home, "id/../42");
  EXPECT_EQ(path, home + "/.uploads/upload-id-id..42.log");
  std::string text = Tavrin::Test::read_file(path);
  // The log starts with the announced length, then the file name with its HTML characters escaped,
  // then the temporary path.
  EXPECT_TRUE(text.starts_with("length " + std::to_string(body.size()) + "\nstart a&lt;b&gt;.txt " +
                               to_text(*form->raw("file-a<b>.txt")) + "\nreceived "))
      << text;
  EXPECT_TRUE(text.ends_with("\nend 300000\ndone\n")) << text;
  // Only the first upload is followed, which is why the log ends with one "end 300000" although
  // two files of that size were sent.
  EXPECT_EQ(text.find("second.txt"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat((home + "/.uploads").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // The superuser is not tracked.
  Local root_uid(seams.geteuid, std::function<uid_t()>([] { return uid_t{0}; }));
  ::unlink(path.c_str());
  // The old log was deleted first, so a file found afterwards could only come from this parse.
  parse(body);
  EXPECT_FALSE(fs::exists(path));
}

TEST(FormProgress, ReadSettingsFollowTheSpeed) {
  using P = std::pair<std::size_t, unsigned>;
  // The pairs sit on both sides of each step. The two highest steps need a speed above the bound:
  // 2097121 selects 2097120, but 2097120 itself selects 1048560. From 524280 down, reaching the
  // bound is enough. The second number falls from 720 to 360 at 131070, one step before the read
  // size does.
  const std::vector<std::pair<double, P>> cases = {
      {3e6, {2097120, 720}},     {2097121, {2097120, 720}}, {2097120, {1048560, 720}},
      {1048561, {1048560, 720}}, {1048560, {524280, 720}},  {524280, {524280, 720}},
      {524279, {262140, 720}},   {262140, {262140, 720}},   {262139, {131070, 720}},
      {131071, {131070, 720}},   {131070, {131070, 360}},   {131069, {65535, 360}},
      {0, {65535, 360}},
  };
  for (const auto& [speed, want] : cases)
    EXPECT_EQ(Form::Progress::read_settings_for_speed(speed), want) << speed;
}

TEST(FormNames, AvailableNames) {
  IxHash form;
  // "file-b-key" stands without a "file-b" to show that either of the two keys makes a name
  // unavailable.
  for (const char* k :
       {"file-a.txt", "file-a.txt-key", "file-b-key", "file-a-2.txt", "x", "x-0", "file-.bashrc"})
    form.STORE(Value(k), Value("1"));
  // The number goes in front of the extension and counts up from 2: a.txt and a-2.txt are taken,
  // which gives a-3.txt. For .bashrc the whole name counts as the extension, hence "-2.bashrc".
  // One trailing dot is dropped from "d.", while "..." stays as it is.
  const std::vector<std::pair<std::string, std::string>> files = {
      {"a.txt", "a-3.txt"},     {"b", "b-2"},   {"c.tar.gz", "c.tar.gz"}, {"d.", "d"}, {"e..f", "e..f"},
      {".bashrc", "-2.bashrc"}, {"...", "..."}, {"new.txt", "new.txt"},
  };
  for (const auto& [name, want] : files)
    EXPECT_EQ(Form::_get_available_name_for_file(name, form), want) << name;
  // Fields are numbered from 0, unlike files: x and x-0 are taken, so x-1 is next.
  EXPECT_EQ(Form::_get_available_name_for_value("x", form), "x-1");
  // The name ends at the first double quote, which drops the rest of a header line caught along
  // with it.
  EXPECT_EQ(Form::_get_available_name_for_value("y\"; junk", form), "y");
}

TEST(FormHeaders, BoundariesAndAttributes) {
  using Form::Parts::find_boundary;
  // The boundary is the text directly before the first CR LF, back to the previous line feed, so
  // "first\nsecond\r\n" gives "second". An empty text, a lone LF or a lone CR gives none.
  EXPECT_EQ(find_boundary("--abc\r\nrest"), "--abc");
  EXPECT_EQ(find_boundary("x\r\n"), "x");
  EXPECT_FALSE(find_boundary("\r\nonly"));
  EXPECT_FALSE(find_boundary("--abc\nno cr"));
  EXPECT_EQ(find_boundary("first\nsecond\r\n"), "second");
  EXPECT_FALSE(find_boundary("--abc\r"));

  using Form::Parts::quoted_attribute;
  std::string_view block = "Content-Disposition: form-data; name=\"f\"; filename=\"a b.txt\"\r\n\r\n";
  // The value may contain blanks, since it reaches to the closing quote.
  EXPECT_EQ(quoted_attribute(block, "filename"), "a b.txt");
  EXPECT_EQ(quoted_attribute(block, "name"), "f");
  // A client that writes the file name first: the field name is the file name.
  EXPECT_EQ(quoted_attribute("form-data; filename=\"up.txt\"; name=\"f\"", "name"), "up.txt");
  // An empty file name counts as absent. Browsers send one when no file was chosen.
  EXPECT_FALSE(quoted_attribute("form-data; name=\"f\"; filename=\"\"", "filename"));

  // Blanks around the type and any parameters after it do not matter, and an empty type is not
  // URL-encoded.
  EXPECT_TRUE(Form::Parts::is_urlencoded(" application/x-www-form-urlencoded ;charset=x"));
  EXPECT_FALSE(Form::Parts::is_urlencoded("multipart/form-data; boundary=x"));
  EXPECT_FALSE(Form::Parts::is_urlencoded(""));
}

TEST_F(MultipartTest, ReaderNeedsItsOptions) {
  Handle h = Handle::memory(std::make_shared<std::string>(""));
  // The missing options do not fail alike: without a read size the constructor throws
  // MissingParameter, without a boundary or a handle DieError.
  EXPECT_THROW(Form::MultiPartReader({.fh = &h, .bound = "--b"}), Exceptions::MissingParameter);
  EXPECT_THROW(Form::MultiPartReader({.fh = &h, .read_buffer_size = 10}), Logger::DieError);
  EXPECT_THROW(Form::MultiPartReader({.bound = "--b", .read_buffer_size = 10}), Logger::DieError);
  // The five bytes of formdata already make up content_length, so the lines come from that buffer
  // and the empty handle does not count as an early end.
  Form::MultiPartReader reader(
      {.formdata = "ab\ncd", .fh = &h, .bound = "--b", .content_length = 5, .read_buffer_size = 4});
  // The time-out may be left out and is then taken from the form settings.
  EXPECT_EQ(reader.read_timeout, Form::settings.read_timeout);
  EXPECT_EQ(reader.has_bytes_left(), 1);
  EXPECT_EQ(reader.readline(), "ab\n");
  // The last line has no line feed and is returned as it is, not held back.
  EXPECT_EQ(reader.readline(), "cd");
  EXPECT_EQ(reader.has_bytes_left(), 0);
  EXPECT_FALSE(reader.early_eof());
}

// A write that fails in the middle of an upload (the file-size limit stands in for a full disk)
// ends the call with an error and leaves no temporary file behind.
TEST_F(MultipartTest, FailedWriteLeavesNothing) {
  allow_uploads();
  std::string body = multipart({{"a", "small.txt", "ok"}, {"b", "big.bin", std::string(200000, 'w')}});
  // The file-size limit applies to a whole process, so it is set in a child and the tests that
  // follow can still write large files.
  pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // small.txt fits below 100000 bytes and big.bin does not. With SIGXFSZ ignored, the write over
    // the limit fails with an error instead of killing the process.
    rlimit lim{100000, 100000};
    ::setrlimit(RLIMIT_FSIZE, &lim);
    // The exit code carries the result to the parent: 0 for the expected error with no files left,
    // 1 if the parse returned, 2 if files remained, 3 for another exception.
    int code = 0;
    try {
      parse(body);
      code = 1;
    } catch (const Exceptions::IO::WriteError&) {
      // The count includes small.txt, which was complete before the failure: it has to go too,
      // because the caller gets no form that lists it.
      code = temp_files() == 0 ? 0 : 2;
    } catch (...) {
      code = 3;
    }
    ::_exit(code);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child killed by a signal has no exit code, so this has to hold before the status is
  // compared.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace Tavrin
