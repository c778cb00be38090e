#include "Tavrin/Encoding.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "Tavrin/Local.hpp"
#include "Tavrin/Paths.hpp"
#include "Tavrin/ProcessState.hpp"
#include "Tavrin/SafeDir/Home.hpp"
#include "tests/support/Fixture.hpp"

namespace Tavrin {
namespace {

namespace SD = Tavrin::SafeDir;

// A fixture root with the shipped detector installed at its well-known path, and a home folder.
class EncodingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_process_state();
    const std::string detector = root_.path(Encoding::DETECTOR);
    Tavrin::Test::write_file(
        detector, Tavrin::Test::read_file(std::string(TAVRIN_SOURCE_DIR) + "/libexec/charset-guesser"), 0755);
    home_ = root_.path("/home/alice");
    Tavrin::Test::make_dirs(home_);
    home_guard_ = std::make_unique<Local<std::function<SD::Home::Context()>>>(
        SD::Home::settings.provider, SD::Home::fixed({home_, home_, "1000", std::nullopt}));
  }
  void TearDown() override { reset_process_state(); }

  std::string fixture(const std::string& name, const std::string& bytes) {
    const std::string p = home_ + "/" + name;
    Tavrin::Test::write_file(p, bytes);
    return p;
  }

  Tavrin::Test::FixtureRoot root_;
  std::string home_;
  std::unique_ptr<Local<std::function<SD::Home::Context()>>> home_guard_;
};

TEST_F(EncodingTest, GuessesAsciiUtf8AndLatin1) {
  EXPECT_EQ(Encoding::guess_file(fixture("a.txt", "plain text\n")), "us-ascii");
  EXPECT_EQ(Encoding::guess_file(fixture("u.txt", "caf\xC3\xA9 cr\xC3\xA8me\n")), "utf-8");
  EXPECT_EQ(Encoding::guess_file(fixture("l.txt",
                                         "caf\xE9 cr\xE8me br\xFBl\xE9"
                                         "e\n")),
            "iso-8859-1");
}

TEST_F(EncodingTest, OneDetectorRunPerPathAndBaselineOnFailure) {
  const std::string p = fixture("a.txt", "plain text\n");
  EXPECT_EQ(Encoding::guess_file(p), "us-ascii");
  // The file changes but the first answer stays for the process.
  Tavrin::Test::write_file(p, "caf\xC3\xA9\n");
  EXPECT_EQ(Encoding::guess_file(p), "us-ascii");
  Encoding::clear_cache();
  EXPECT_EQ(Encoding::guess_file(p), "utf-8");

  // A missing detector gives the baseline, no error.
  ::unlink(root_.path(Encoding::DETECTOR).c_str());
  EXPECT_EQ(Encoding::guess_file(fixture("b.txt", "caf\xC3\xA9\n")), Encoding::BASELINE_ENCODING);
}

TEST_F(EncodingTest, HostileFileNamesAreOneArgument) {
  // A name that looks like an option or holds blanks and shell characters stays one argument.
  const std::string p = fixture("-x; $(echo) 'q'.txt", "caf\xC3\xA9\n");
  EXPECT_EQ(Encoding::guess_file(p), "utf-8");
}

TEST_F(EncodingTest, Api2Functions) {
  fixture("a.txt", "plain text\n");
  const List one = Encoding::api2_guess_file(Map{{"file", Value(home_ + "//a.txt")}});
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(to_text(*one[0].as_map().find("file")), home_ + "/a.txt");
  EXPECT_EQ(to_text(*one[0].as_map().find("encoding")), "us-ascii");

  auto selected = [](const List& l) {
    std::vector<std::string> out;
    for (const auto& r : l)
      if (to_text(*r.as_map().find("selected")) == "selected")
        out.push_back(to_text(*r.as_map().find("map")));
    return out;
  };
  // An ASCII guess is shown as the default character set.
  const List opts = Encoding::api2_guess_file_opts(Map{{"file", Value(home_ + "/a.txt")}});
  EXPECT_EQ(opts.size(), Encoding::_get_encodings().size());
  EXPECT_EQ(selected(opts), std::vector<std::string>{"utf-8"});
  EXPECT_EQ(selected(Encoding::api2_guess_file_opts(
                Map{{"file", Value(home_ + "/a.txt")}, {"file_charset", Value("ISO-8859-2")}})),
            std::vector<std::string>{"iso-8859-2"});
  EXPECT_EQ(selected(Encoding::api2_guess_file_opts(
                Map{{"file", Value(home_ + "/a.txt")}, {"file_charset", Value("USASCII")}})),
            std::vector<std::string>{"utf-8"});
  EXPECT_EQ(selected(Encoding::api2_get_encodings()), std::vector<std::string>{"utf-8"});

  ASSERT_TRUE(Encoding::api2("guess_file"));
  EXPECT_EQ(to_text(*Encoding::api2("guess_file")->find("allow_demo")), "1");
  EXPECT_FALSE(Encoding::api2("nope"));
}

TEST_F(EncodingTest, SafePath) {
  EXPECT_FALSE(Encoding::safepath(""));
  EXPECT_EQ(*Encoding::safepath(home_), home_);
  EXPECT_EQ(*Encoding::safepath(home_ + "//x.txt"), home_ + "/x.txt");
  // Outside the home, the folder part is re-rooted below it.
  const std::string outside = *Encoding::safepath("/etc/passwd");
  EXPECT_EQ(outside.rfind(home_, 0), 0u) << outside;
  EXPECT_EQ(outside.substr(outside.size() - 7), "/passwd");
}

}  // namespace
}  // namespace Tavrin
