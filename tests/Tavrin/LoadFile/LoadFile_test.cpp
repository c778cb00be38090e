/*
 * Checks the whole-file loaders, the lower-level chunked reads on handles, and a helper that moves
 * bytes between buffers. The tests differ mainly in how failure is reported: load raises typed
 * exceptions, the if_exists forms return an empty result for a missing file, loadfile returns
 * undefined, and load_lines returns nullopt and sets errno. Several tests plant a value in errno
 * first to see whether a call disturbs it.
 */
#include "Tavrin/LoadFile.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "Tavrin/Buffer.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/LoadFile/ReadFast.hpp"
#include "tests/support/DropUid.hpp"
#include "tests/support/Fixture.hpp"

namespace LF = Tavrin::LoadFile;
namespace X = Tavrin::Exceptions;
using std::string;
using Tavrin::Handle;

namespace {

string pattern(std::size_t n) {
  string s(n, '\0');
  // The i / 7 term keeps the bytes from repeating every 256, so a chunk that is lost or put in the
  // wrong place shows up in the comparison. Byte 1 is 131, and byte 7 is 918 & 255, which is 150.
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 7) & 0xff);
  return s;
}

class LoadFileTest : public ::testing::Test {
 protected:
  Tavrin::Test::TempDir dir;
};

TEST_F(LoadFileTest, WholeFilesOfEverySizeAroundTheChunk) {
  for (std::size_t n :
       {std::size_t(0), std::size_t(1), LF::ReadFast::READ_CHUNK - 1, LF::ReadFast::READ_CHUNK,
        LF::ReadFast::READ_CHUNK + 1, std::size_t(1) << 20, (std::size_t(3) << 20) + 17}) {
    string data = pattern(n);
    Tavrin::Test::write_file(dir / "f", data);
    // Compared inside EXPECT_TRUE so that a failure prints the size and not megabytes of binary
    // data.
    EXPECT_TRUE(LF::load(dir / "f") == data) << n;
    EXPECT_TRUE(*LF::load_r(dir / "f") == data) << n;
    EXPECT_TRUE(LF::loadbinfile(dir / "f") == data) << n;
  }
}

TEST_F(LoadFileTest, OffsetAndLength) {
  string data = pattern(100);
  Tavrin::Test::write_file(dir / "f", data);
  EXPECT_EQ(LF::load(dir / "f", 10, 5), data.substr(10, 5));
  EXPECT_EQ(LF::load(dir / "f", 90), data.substr(90));
  // A length past the end is cut to what is there, 5 bytes here. An offset past the end gives an
  // empty string, and a negative offset is a seek error.
  EXPECT_EQ(LF::load(dir / "f", 95, 50), data.substr(95));
  EXPECT_EQ(LF::load(dir / "f", 0, 0), "");
  EXPECT_EQ(LF::load(dir / "f", 200), "");
  auto e = [&] {
    try {
      LF::load(dir / "f", -5);
    } catch (const X::IO::FileSeekError& e) {
      return e.error_number();
    }
    // Reached when nothing was thrown. The 0 then fails the comparison with EINVAL.
    return 0;
  }();
  EXPECT_EQ(e, EINVAL);
}

TEST_F(LoadFileTest, MissingAndUnreadableFiles) {
  // A marker value that none of the calls up to the check below may change, even though they fail
  // inside.
  errno = EDOM;
  EXPECT_EQ(LF::load_if_exists(dir / "missing"), std::nullopt);
  EXPECT_EQ(LF::load_r_if_exists(dir / "missing"), nullptr);
  try {
    LF::load(dir / "missing");
    FAIL();
  } catch (const X::IO::FileNotFound& e) {
    EXPECT_EQ(e.error_number(), ENOENT);
    EXPECT_EQ(Tavrin::to_text(e.get("path")), dir / "missing");
  }
  EXPECT_EQ(errno, EDOM);
  EXPECT_TRUE(LF::loadfile(dir / "missing").is_undef());
  Tavrin::Test::make_dirs(dir / "sub");
  try {
    // A directory can be opened for reading, and the error appears at the first read. This is why
    // a read error is expected and not an open error.
    LF::load(dir / "sub");
    FAIL();
  } catch (const X::IO::FileReadError& e) {
    EXPECT_EQ(e.error_number(), EISDIR);
  }
  EXPECT_TRUE(LF::loadfile(dir / "sub").is_undef()) << "a read failure is undefined, not empty";
  EXPECT_EQ(LF::load_if_exists(dir / "sub/../missing\0x"), std::nullopt);

  if (!Tavrin::Test::can_drop_privileges()) return;
  Tavrin::Test::write_file(dir / "secret", "s", 0600);
  // Lets the other user enter the directory, so the refusal comes from the mode 0600 of the file
  // itself.
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  // The outcome comes back as a number: 0 is the expected EACCES with an undefined loadfile, 1
  // means no exception, 2 a wrong error number or a defined result, and 3 that the file was
  // reported as missing.
  int rc = Tavrin::Test::run_as_user([&] {
    try {
      LF::load_if_exists(dir / "secret");
    } catch (const X::IO::FileOpenError& e) {
      if (e.isa("IO::FileNotFound")) return 3;
      return e.error_number() == EACCES && LF::loadfile(dir / "secret").is_undef() ? 0 : 2;
    }
    return 1;
  });
  EXPECT_EQ(rc, 0);
}

TEST_F(LoadFileTest, LinesAndSlurp) {
  Tavrin::Test::write_file(dir / "f", "a\nb\r\n\nlast");
  auto lines = LF::loadfileasarrayref(dir / "f");
  ASSERT_TRUE(lines);
  // This form keeps the line ends, so joining the entries gives the file back.
  EXPECT_EQ(*lines, (std::vector<string>{"a\n", "b\r\n", "\n", "last"}));
  EXPECT_EQ(LF::loadfile(dir / "f", {.array_ref = true}).size(), 4u);
  // Without their line feeds (a CR stays); a file that cannot be read gives nothing and errno.
  EXPECT_EQ(LF::load_lines(dir / "f"), (std::vector<string>{"a", "b\r", "", "last"}));
  // Cleared first, so the ENOENT below must come from this call.
  errno = 0;
  EXPECT_EQ(LF::load_lines(dir / "missing"), std::nullopt);
  EXPECT_EQ(errno, ENOENT);
  Tavrin::Test::make_dirs(dir / "sub");
  EXPECT_EQ(LF::load_lines(dir / "sub"), std::nullopt);
  EXPECT_EQ(errno, EISDIR);
  EXPECT_EQ(Tavrin::to_text(LF::loadfile(dir / "f")), "a\nb\r\n\nlast");
  auto out = std::make_shared<string>();
  Handle mem = Handle::memory(out);
  EXPECT_TRUE(LF::slurpfile(mem, dir / "f"));
  EXPECT_FALSE(LF::slurpfile(mem, dir / "missing"));
  // Compared after both calls: the failed slurp must not have written anything to the handle.
  EXPECT_EQ(*out, "a\nb\r\n\nlast");
}

TEST(ReadFast, ReadsAtOffsetsAndToTheEnd) {
  auto data = std::make_shared<string>(pattern(700000));
  Handle fh = Handle::memory(data);
  string buf = "xyz";
  // Reads 2 bytes to offset 5 of a buffer of 3 bytes, so the gap is filled with two NUL bytes.
  EXPECT_EQ(LF::ReadFast::read_fast(fh, buf, 2, 5), 2u);
  EXPECT_EQ(buf, string("xyz\0\0", 5) + data->substr(0, 2));
  // Without an offset the old content is replaced.
  EXPECT_EQ(LF::ReadFast::read_fast(fh, buf, 3), 3u);
  EXPECT_EQ(buf, data->substr(2, 3));
  // Appends to the buffer. 5 bytes were consumed before, so 699995 remain, and the buffer then
  // holds everything from byte 2 on.
  EXPECT_EQ(LF::ReadFast::read_all_fast(fh, buf), data->size() - 5);
  EXPECT_TRUE(buf == data->substr(2)) << buf.size();
  // At the end of the data the result is 0 and the buffer is emptied, not left with old bytes.
  EXPECT_EQ(LF::ReadFast::read_fast(fh, buf, 10), 0u);
  EXPECT_EQ(buf, "");

  // A handle that was never opened fails with EBADF in the exception, while errno itself keeps the
  // marker.
  Handle closed;
  errno = EDOM;
  try {
    LF::ReadFast::read_fast(closed, buf, 1);
    FAIL();
  } catch (const Tavrin::Exception& e) {
    EXPECT_EQ(e.error_number(), EBADF);
  }
  EXPECT_EQ(errno, EDOM);
}

TEST(Buffer, MovesBytesInPlace) {
  struct Case {
    string src, dst;
    // Up to `count` bytes leave the front of src and overwrite dst from `offset`, and the
    // overwritten bytes are returned. dst grows if needed: 3 bytes at offset 8 of 10 replace "89"
    // and leave 11. The replaced range follows `count` and not the bytes available: with count 5
    // and a source of "ab", the whole tail "123" goes and two bytes take its place.
    std::size_t count, offset;
    string src_after, dst_after, replaced;
  };
  const Case cases[] = {
      {"abcdef", "0123456789", 3, 0, "def", "abc3456789", "012"},
      {"abcdef", "0123456789", 3, 8, "def", "01234567abc", "89"},
      {"ab", "0123", 5, 1, "", "0ab", "123"},
      {"abc", "", 2, 0, "c", "ab", ""},
  };
  for (const auto& c : cases) {
    string src = c.src, dst = c.dst;
    EXPECT_EQ(Tavrin::Buffer::move_bytes_from_buffer_ref_to_buffer_ref(src, dst, c.count, c.offset),
              c.replaced);
    EXPECT_EQ(src, c.src_after);
    EXPECT_EQ(dst, c.dst_after);
  }
  string src = "a", dst = "b";
  // Offset 2 lies past the end of the one-byte dst. This raises and does not pad the gap as
  // read_fast does.
  EXPECT_THROW(Tavrin::Buffer::move_bytes_from_buffer_ref_to_buffer_ref(src, dst, 1, 2), Tavrin::Exception);
}

}  // namespace
