/*
 * Checks a scoped change of the working directory: the object enters a directory when it is made
 * and returns to the former one when it goes, so nested objects must end in reverse order. The
 * working directory belongs to the whole process, which is why TearDown goes back to the start.
 */
#include "Tavrin/Chdir.hpp"

#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>

#include "Tavrin/Exception.hpp"
#include "tests/support/Fixture.hpp"

namespace {

std::string cwd() {
  char buf[PATH_MAX];
  return getcwd(buf, sizeof buf) ? buf : "";
}

class ChdirTest : public ::testing::Test {
 protected:
  Tavrin::Test::TempDir dir;
  std::string start = cwd();
  std::string real;
  void SetUp() override {
    Tavrin::Test::make_dirs(dir / "a/b");
    // getcwd reports a path without links, and the temporary folder's own path may contain some,
    // so expectations are built on the resolved form.
    char* r = realpath(dir.path().c_str(), nullptr);
    real = r;
    free(r);
    ASSERT_EQ(symlink("a", (dir / "link").c_str()), 0);
  }
  void TearDown() override { ASSERT_EQ(chdir(start.c_str()), 0); }
};

TEST_F(ChdirTest, ChangesToTheCanonicalPathAndBack) {
  {
    Tavrin::Chdir outer(dir / "link");
    EXPECT_EQ(cwd(), real + "/a");
    EXPECT_EQ(outer.previous(), start);
    {
      // A relative path counts from the directory the outer object entered.
      Tavrin::Chdir inner(std::string_view("b"));
      EXPECT_EQ(cwd(), real + "/a/b");
    }
    EXPECT_EQ(cwd(), real + "/a");
  }
  EXPECT_EQ(cwd(), start);
}

TEST_F(ChdirTest, ReleaseInCreationOrderIsReportedAndLeavesTheDirectory) {
  auto outer = std::make_unique<Tavrin::Chdir>(dir / "a");
  auto inner = std::make_unique<Tavrin::Chdir>(dir / "a/b");
  testing::internal::CaptureStderr();
  outer.reset();
  std::string warned = testing::internal::GetCapturedStderr();
  EXPECT_NE(warned.find("reverse order"), std::string::npos) << warned;
  EXPECT_EQ(cwd(), real + "/a/b");
  // inner returns to its own former directory, a, and not to the start, which only outer knew.
  inner.reset();
  EXPECT_EQ(cwd(), real + "/a");
}

TEST_F(ChdirTest, FailuresRaise) {
  EXPECT_THROW(Tavrin::Chdir(std::nullopt), Tavrin::Exceptions::IO::ChdirError);
  EXPECT_THROW(Tavrin::Chdir(dir / "missing"), Tavrin::Exceptions::IO::ChdirError);
  Tavrin::Test::write_file(dir / "file", "x");
  try {
    Tavrin::Chdir c(dir / "file");
    FAIL();
  } catch (const Tavrin::Exceptions::IO::ChdirError& e) {
    EXPECT_EQ(e.error_number(), ENOTDIR);
  }
  EXPECT_EQ(cwd(), start);
  testing::internal::CaptureStderr();
  {
    Tavrin::Chdir quiet(dir / "file", {.quiet = true});
    EXPECT_EQ(cwd(), start);
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "a quiet failed change has nothing to undo";
}

}  // namespace
