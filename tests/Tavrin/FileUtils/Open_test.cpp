/*
 * Checks an open call that gives a new file exactly the permissions asked for, whatever the umask,
 * and leaves the umask as it was. Flags may be a number, a number as text or names joined by bars;
 * failures return -1 with errno set.
 */
#include "Tavrin/FileUtils/Open.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "Tavrin/Exception.hpp"
#include "tests/support/Fixture.hpp"

namespace Open = Tavrin::FileUtils::Open;

namespace {

mode_t mode_of(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(SysopenWithRealPerms, ExactPermissionsWhateverTheUmaskWhichIsRestored) {
  Tavrin::Test::TempDir dir;
  int n = 0;
  for (mode_t mask : {mode_t(0), mode_t(077), mode_t(0277)}) {
    // A mask of 0277 would take the owner's write bit from 0640. The set-user-ID bit of 04755 is
    // dropped, which leaves 0755.
    for (mode_t perms : {mode_t(0640), mode_t(0600), mode_t(0777), mode_t(04755)}) {
      const std::string path = dir / ("f" + std::to_string(n++));
      mode_t old = ::umask(mask);
      int fd = Open::sysopen_with_real_perms(path, O_WRONLY | O_CREAT | O_EXCL, perms);
      // umask can be read only by setting it: this restores the old mask and returns the one the
      // call left behind.
      mode_t after = ::umask(old);
      ASSERT_GE(fd, 0) << path;
      EXPECT_EQ(mode_of(path), perms & 0777) << "umask " << mask << " perms " << perms;
      EXPECT_EQ(after, mask);
      // Close-on-exec is set although the flags did not ask for it.
      EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC);
      ::close(fd);
    }
  }
}

TEST(SysopenWithRealPerms, WithoutPermissionsTheUmaskApplies) {
  Tavrin::Test::TempDir dir;
  mode_t old = ::umask(027);
  int fd = Open::sysopen_with_real_perms(dir / "a", O_WRONLY | O_CREAT);
  ::umask(old);
  ASSERT_GE(fd, 0);
  ::close(fd);
  // 0666 without the bits of 027 is 0640.
  EXPECT_EQ(mode_of(dir / "a"), 0640u);
}

TEST(SysopenWithRealPerms, FlagNamesNumbersAndFailures) {
  Tavrin::Test::TempDir dir;
  const std::string path = dir / "log";
  int fd = Open::sysopen_with_real_perms(path, "O_WRONLY|O_APPEND|O_CREAT", 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "a", 1), 1);
  ::close(fd);
  // No O_CREAT and no permissions: the existing file is opened and "b" lands after "a".
  fd = Open::sysopen_with_real_perms(path, "O_WRONLY | O_APPEND");
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "b", 1), 1);
  ::close(fd);
  EXPECT_EQ(Tavrin::Test::read_file(path), "ab");
  EXPECT_EQ(Open::detail::or_flags("O_RDWR|O_CREAT|O_EXCL"), O_RDWR | O_CREAT | O_EXCL);
  EXPECT_THROW(Open::detail::or_flags("O_WRONLY|O_BOGUS"), Tavrin::Exceptions::InvalidParameter);

  // A number as text; an existing file with O_EXCL fails and errno tells why.
  const std::string excl = std::to_string(O_WRONLY | O_CREAT | O_EXCL);
  errno = 0;
  EXPECT_EQ(Open::sysopen_with_real_perms(path, excl, 0600), -1);
  EXPECT_EQ(errno, EEXIST);
  // The length of 8 keeps the NUL inside the string; as a C string the name would end at "bad".
  EXPECT_EQ(Open::sysopen_with_real_perms(std::string("bad\0name", 8), O_RDONLY), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(Open::sysopen_with_real_perms(dir / "missing/x", O_WRONLY | O_CREAT, 0600), -1);
  EXPECT_EQ(errno, ENOENT);
}

}  // namespace
