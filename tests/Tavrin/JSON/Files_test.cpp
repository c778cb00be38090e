/*
 * Checks the file-based ways of loading and dumping JSON, and the Serializer functions beside
 * them, against real files in a temporary directory. Most tests write a file, load it by path or
 * through an open handle, and compare the value, the exception or the file offset left behind.
 * Handles carry a read position, so the order of calls on one handle matters. The plain loaders
 * raise on failure, while the FailOK variants and DumpFile report it in their result.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "Tavrin/AdminBin/Serializer.hpp"
#include "Tavrin/AdminBin/Serializer/FailOK.hpp"
#include "Tavrin/Autodie.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/JSON.hpp"
#include "Tavrin/JSON/FailOK.hpp"
#include "Tavrin/Local.hpp"
#include "tests/support/Fixture.hpp"

namespace Tavrin {
namespace {

using Test::TempDir;
using Test::write_file;

Handle open_read(const std::string& path) {
  Handle fh;
  Autodie::open(fh, "<", path);
  return fh;
}

// A JSON list of about `bytes` bytes.
std::string big_json(std::size_t bytes) {
  // Needs `bytes` above 1. Otherwise the loop adds nothing and the last step turns the opening
  // bracket itself into "]".
  std::string s = "[";
  while (s.size() < bytes) s += "\"" + std::string(98, 'x') + "\",";
  // Overwrites the trailing comma, so the text is strict JSON. For 70000 the loop stops after 694
  // strings of 101 bytes each, at 70095 bytes in total.
  s.back() = ']';
  return s;
}

TEST(JSONFiles, LoadByPathAndHandle) {
  TempDir dir;
  write_file(dir / "a.json", R"({"k":[1,"\u00e9"],})");
  // The comma before the closing brace is refused by the strict loader and accepted by the relaxed
  // one below.
  EXPECT_THROW(JSON::LoadFile(dir / "a.json"), Exceptions::JSONParseError);
  EXPECT_EQ(JSON::Dump(JSON::LoadFileRelaxed(dir / "a.json")), "{\"k\":[1,\"\xC3\xA9\"]}");
  Handle fh = open_read(dir / "a.json");
  EXPECT_EQ(JSON::LoadFileRelaxed(fh).size(), 1u);

  write_file(dir / "empty.json", "");
  // An empty file is an error, not an undefined value.
  EXPECT_THROW(JSON::LoadFile(dir / "empty.json"), Exceptions::Generic);
  EXPECT_THROW(JSON::LoadFile(dir / "missing.json"), Exceptions::IO::FileOpenError);

  // The label of errors: the path argument, else the file.
  write_file(dir / "bad.json", "[1,");
  for (auto [label, want] :
       {std::pair<std::string, std::string>{"", dir / "bad.json"}, {"the cache", "the cache"}}) {
    try {
      JSON::LoadFile(dir / "bad.json", label);
      // FAIL returns from the test, so a load that wrongly succeeds cannot slip past the catch
      // block.
      FAIL();
    } catch (const Exceptions::JSONParseError& e) {
      EXPECT_EQ(e.get("path"), Value(want));
    }
  }
}

TEST(JSONFiles, LimitAppliesToHandlesOnly) {
  TempDir dir;
  write_file(dir / "big.json", big_json(70000));
  Handle fh = open_read(dir / "big.json");
  // The handle load stops at MAX_LOAD_LENGTH, which cuts the list in the middle and makes it a
  // parse error. The same file loads in full by path.
  EXPECT_THROW(JSON::SafeLoadFile(fh), Exceptions::JSONParseError);
  EXPECT_EQ(lseek(fh.fd(), 0, SEEK_CUR), static_cast<off_t>(JSON::MAX_LOAD_LENGTH));  // read no further
  EXPECT_GT(JSON::SafeLoadFile(dir / "big.json").size(), 600u);
  Handle again = open_read(dir / "big.json");
  // A limit of 0 means no limit.
  EXPECT_GT(JSON::LoadFileNoSetUTF8(again, 0).size(), 600u);
  Handle cut = open_read(dir / "big.json");
  // The first 100 bytes are the bracket, a quote and 98 x's, so the text ends inside an unclosed
  // string.
  EXPECT_THROW(JSON::LoadFileNoSetUTF8(cut, 100), Exceptions::JSONParseError);
}

TEST(JSONFiles, DecodeFlagChecksUTF8) {
  TempDir dir;
  // A lone E9 byte before a quote is Latin-1 and not valid UTF-8, which is what separates the
  // loaders that check the encoding from those that do not.
  write_file(dir / "latin1.json", "[\"caf\xE9\"]");
  EXPECT_EQ(JSON::LoadFile(dir / "latin1.json").at(0), Value("caf\xE9"));  // bytes pass through
  EXPECT_THROW(JSON::LoadFile(dir / "latin1.json", "", JSON::DECODE_UTF8), Exception);
  EXPECT_THROW(JSON::LoadFileNoSetUTF8(dir / "latin1.json"), Exception);
  EXPECT_THROW(AdminBin::Serializer::SafeLoadFile(dir / "latin1.json"), Exception);
  EXPECT_THROW(AdminBin::Serializer::LoadFile(dir / "latin1.json"), Exception);
  // The Serializer form checks UTF-8 and turns the failure into undefined. The JSON form on the
  // next line does not check, so it returns the bytes.
  EXPECT_TRUE(AdminBin::Serializer::FailOK::LoadFile(dir / "latin1.json").is_undef());
  EXPECT_EQ(JSON::FailOK::LoadFile(dir / "latin1.json").at(0), Value("caf\xE9"));
  EXPECT_TRUE(JSON::FailOK::LoadFile(dir / "missing").is_undef());
  EXPECT_TRUE(JSON::FailOK::LoadJSONModule());
  EXPECT_TRUE(AdminBin::Serializer::FailOK::LoadModule());
}

TEST(JSONFiles, DumpFileReportsFailures) {
  TempDir dir;
  Value v = Value::map({{"a", Value::list({1, 2})}});
  ASSERT_TRUE(JSON::DumpFile(dir / "out.json", v));
  EXPECT_EQ(Tavrin::Test::read_file(dir / "out.json"), R"({"a":[1,2]})");
  ASSERT_TRUE(JSON::DumpFile(dir / "out.json", Value(1)));  // truncated first
  EXPECT_EQ(Tavrin::Test::read_file(dir / "out.json"), "1");
  EXPECT_FALSE(JSON::DumpFile(dir / "no/such/dir/out.json", v));
  // A write that fails (a full device) is a failure, by path and by handle.
  EXPECT_FALSE(JSON::DumpFile("/dev/full", v));
  Handle full;
  // Opening the full device succeeds and the failure comes with the write, so DumpFile has to
  // notice it itself.
  Autodie::open(full, ">", "/dev/full");
  EXPECT_FALSE(JSON::DumpFile(full, v));
  Handle out;
  Autodie::open(out, ">", dir / "h.json");
  EXPECT_TRUE(JSON::DumpFile(out, v));
  out.close();
  EXPECT_EQ(JSON::LoadFile(dir / "h.json"), v);
}

TEST(JSONFiles, LooksLikeJSONOnAHandleKeepsItsPosition) {
  TempDir dir;
  write_file(dir / "f", "xx \n\t {\"a\":1}");
  write_file(dir / "g", "  plain");
  Handle fh = open_read(dir / "f");
  // Starts after "xx", which is not JSON. The load further down works only because the peek put
  // the handle back at offset 2 and not at 0.
  ASSERT_EQ(lseek(fh.fd(), 2, SEEK_SET), 2);
  EXPECT_TRUE(JSON::looks_like_json(fh));
  EXPECT_EQ(lseek(fh.fd(), 0, SEEK_CUR), 2);
  EXPECT_EQ(JSON::LoadFile(fh), Value::map({{"a", 1}}));
  Handle gh = open_read(dir / "g");
  EXPECT_FALSE(AdminBin::Serializer::looks_like_serialized_data(gh));
  EXPECT_EQ(lseek(gh.fd(), 0, SEEK_CUR), 0);
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  // Puts data in the pipe first, since a read from an empty pipe with its write end open would
  // block the test.
  ASSERT_EQ(write(p[1], " [", 2), 2);
  Handle pipe_in(p[0], "pipe");
  EXPECT_THROW(JSON::looks_like_json(pipe_in), Exceptions::Generic);  // cannot move back
  close(p[1]);
}

TEST(Serializer, CloneAndSafeLoad) {
  Value v = Value::map({{"l", Value::list({1, "x"})}});
  Value c = AdminBin::Serializer::clone(v);
  EXPECT_EQ(c, v);
  // The clone must be deep: if the inner list were shared, this push would make the original list
  // three long.
  c["l"].push(3);
  EXPECT_EQ(v.find("l")->size(), 2u);
  // SafeLoad on a string passes the lone E9 byte through, unlike the Serializer file loaders.
  EXPECT_EQ(AdminBin::Serializer::SafeLoad("[\"caf\xE9\"]").at(0), Value("caf\xE9"));
  EXPECT_EQ(AdminBin::Serializer::Dump(v), JSON::Dump(v));
}

}  // namespace
}  // namespace Tavrin
