/*
 * Checks a directory reader against real temporary directories: which entries it yields, which
 * errno a refused open leaves, and when its descriptor is closed. A shared helper drains a reader
 * into a sorted list, so that listings from separate readers, or from one reader after a rewind,
 * can be compared whole. Descriptor leaks are found by counting the process's open descriptors
 * before and after a scope ends.
 */
#include "Tavrin/DirReader.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/Fixture.hpp"

using std::string;
using Tavrin::DirReader;

namespace {

// The iterator holds a descriptor of its own while it walks the folder, and that one is counted
// too. It adds the same amount to each call, so compare two results and don't rely on a single
// one.
std::size_t open_fds() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// Reads up to the end and sorts, since a directory gives its entries in no fixed order. Each name
// is copied into a string that outlives the entry.
std::vector<std::pair<string, unsigned char>> read_all(DirReader& r) {
  std::vector<std::pair<string, unsigned char>> out;
  DirReader::Entry e{};
  while (r.next(e)) out.emplace_back(string(e.name), e.type);
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

TEST(DirReader, NamesTypesAndTheSkip) {
  Tavrin::Test::TempDir td;
  Tavrin::Test::write_file(td / "d/a.txt", "");
  Tavrin::Test::write_file(td / "d/...", "");
  Tavrin::Test::write_file(td / "d/.h", "");
  Tavrin::Test::make_dirs(td / "d/sub");
  Tavrin::Test::make_dirs(td / "empty");

  auto r = DirReader::open(td / "d");
  ASSERT_TRUE(r);
  errno = 1234;
  auto got = read_all(r);
  EXPECT_EQ(errno, 1234);  // the end of the directory leaves errno alone
  EXPECT_EQ(r.error(), 0);
  // The entries "." and ".." are skipped by their exact names: "..." and ".h" also begin with a
  // dot and must stay, which makes four with "a.txt" and "sub".
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].first, "...");
  EXPECT_EQ(got[1].first, ".h");
  EXPECT_EQ(got[2].first, "a.txt");
  EXPECT_EQ(got[3].first, "sub");
  for (const auto& [name, type] : got) {
    // A file system may leave the type unknown, so it is checked only where one was given.
    if (type != DT_UNKNOWN) {
      EXPECT_EQ(type, name == "sub" ? DT_DIR : DT_REG) << name;
    }
  }

  r.rewind();
  EXPECT_EQ(read_all(r), got);

  auto empty = DirReader::open(td / "empty");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(read_all(empty).empty());

  // On a descriptor it is given.
  DirReader byfd(::open((td / "d").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(byfd);
  EXPECT_EQ(read_all(byfd), got);
}

TEST(DirReader, RefusesWithErrno) {
  Tavrin::Test::TempDir td;
  Tavrin::Test::write_file(td / "f", "");
  Tavrin::Test::make_dirs(td / "d");
  ASSERT_EQ(::symlink((td / "d").c_str(), (td / "link").c_str()), 0);
  struct Case {
    string path;
    int flags;
    int err;
  };
  // With O_NOFOLLOW the link itself is refused, and the expected error is ENOTDIR, as for a plain
  // file, not ELOOP.
  for (const Case& c : {Case{td / "missing", 0, ENOENT}, Case{td / "f", 0, ENOTDIR},
                        Case{td / "link", O_NOFOLLOW, ENOTDIR}}) {
    errno = 0;
    auto r = DirReader::open(c.path, c.flags);
    EXPECT_FALSE(r) << c.path;
    EXPECT_EQ(errno, c.err) << c.path;
    DirReader::Entry e{};
    EXPECT_FALSE(r.next(e));
  }
  EXPECT_TRUE(DirReader::open(td / "link"));  // followed without O_NOFOLLOW
  EXPECT_FALSE(DirReader(-1));
}

TEST(DirReader, ClosesOnEveryPath) {
  Tavrin::Test::TempDir td;
  Tavrin::Test::write_file(td / "d/a", "");
  Tavrin::Test::write_file(td / "f", "");
  const std::size_t before = open_fds();

  // The throw leaves the loop while the reader is still open, so only its destructor, run during
  // unwinding, can bring the count back.
  EXPECT_THROW(
      {
        auto r = DirReader::open(td / "d");
        EXPECT_TRUE(r);
        EXPECT_EQ(open_fds(), before + 1);
        DirReader::Entry e{};
        while (r.next(e)) throw std::runtime_error("inside the loop");
      },
      std::runtime_error);
  EXPECT_EQ(open_fds(), before);

  {
    // A descriptor that is not a directory is closed too.
    DirReader r(::open((td / "f").c_str(), O_RDONLY | O_CLOEXEC));
    EXPECT_FALSE(r);
  }
  EXPECT_EQ(open_fds(), before);

  {
    auto a = DirReader::open(td / "d");
    auto b = std::move(a);
    EXPECT_FALSE(a);
    EXPECT_TRUE(b);
    // The assignment replaces an open reader. The count of one more than before shows that the old
    // descriptor was closed and only the new one is held.
    b = DirReader::open(td / "d");
    EXPECT_EQ(open_fds(), before + 1);
    // A close that succeeds must not disturb an errno the caller has yet to read.
    errno = 77;
    b.close();
    EXPECT_EQ(errno, 77);
  }
  EXPECT_EQ(open_fds(), before);
}
