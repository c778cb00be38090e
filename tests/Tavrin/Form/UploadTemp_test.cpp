// The temporary files of uploads in a home whose names the account controls: they are known by
// descriptor, readers never wait on a FIFO, and clean-up removes only the files this process
// made.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Tavrin/Form.hpp"
#include "Tavrin/Local.hpp"
#include "Tavrin/ProcessState.hpp"
#include "Tavrin/SafeDir/Home.hpp"
#include "tests/support/Fixture.hpp"

namespace Tavrin {
namespace {

class UploadTemp : public ::testing::Test {
 protected:
  UploadTemp() { reset_process_state(); }
  ~UploadTemp() override { reset_process_state(); }

  Tavrin::Test::FixtureRoot root;
  std::string home = root.path("/home/u");
  std::string outside = root.path("/outside");
  Local<std::function<SafeDir::Home::Context()>> home_guard{
      SafeDir::Home::settings.provider, SafeDir::Home::fixed({.homedir = home, .abshomedir = home})};
  std::shared_ptr<IxHash> form = std::make_shared<IxHash>();

  void SetUp() override {
    Tavrin::Test::make_dirs(home);
    Tavrin::Test::make_dirs(outside);
  }
  // A form that carries the temporary file at path for the field "f".
  std::shared_ptr<IxHash> form_with(const std::string& path) {
    form->STORE(Value("file-a.txt"), Value(path));
    form->STORE(Value("file-a.txt-key"), Value("f"));
    return form;
  }
};

TEST_F(UploadTemp, RecognisedOnlyInTheHomesOwnFolder) {
  auto [path, fh] = Form::gettmpfile(home);
  auto temp = Form::open_upload_temp(path);
  ASSERT_TRUE(temp);
  EXPECT_TRUE(temp->still_named());

  const std::string leaf = path.substr(path.rfind('/') + 1);
  Tavrin::Test::write_file(outside + "/" + leaf, "theirs", 0600);
  Tavrin::Test::write_file(home + "/tmp/Tavrin.uploaded.x", "no suffix", 0600);
  ::symlink((outside + "/" + leaf).c_str(), (home + "/tmp/Tavrin.uploaded.LINKLINKLINKLINK.upload").c_str());
  for (const std::string& other : {outside + "/" + leaf, home + "/tmp/Tavrin.uploaded.x",
                                   home + "/tmp/Tavrin.uploaded.LINKLINKLINKLINK.upload",
                                   home + "/tmp/../tmp/" + leaf, home + "/docs/" + leaf,
                                   // The kernel would see the name without a suffix.
                                   home + "/tmp/Tavrin.uploaded.x" + std::string(1, '\0') + ".upload"})
    EXPECT_FALSE(Form::open_upload_temp(other)) << other;

  // The folder swapped for a link: the file is not found through it, and the clean-up removes
  // this process's file where it is and nothing of the same name elsewhere.
  ASSERT_EQ(::rename((home + "/tmp").c_str(), (home + "/tmp.moved").c_str()), 0);
  ASSERT_EQ(::symlink(outside.c_str(), (home + "/tmp").c_str()), 0);
  EXPECT_FALSE(Form::open_upload_temp(path));
  EXPECT_FALSE(Form::open_uploaded_file("f", form_with(path))) << "read through the link";
  EXPECT_EQ(Form::remove_unconsumed_uploads(), 1u);
  EXPECT_EQ(Tavrin::Test::read_file(outside + "/" + leaf), "theirs");
  EXPECT_NE(::access((home + "/tmp.moved/" + leaf).c_str(), F_OK), 0);
}

TEST_F(UploadTemp, ReadersRefuseWhatIsNoRegularFile) {
  auto [path, fh] = Form::gettmpfile(home);
  Tavrin::Test::write_file(path, "content", 0600);
  ASSERT_TRUE(Form::open_uploaded_file("f", form_with(path)));
  ::unlink(path.c_str());
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  // A reader that waited for a writer of the FIFO would never return.
  EXPECT_FALSE(Form::open_uploaded_file("f", form_with(path)));
  EXPECT_FALSE(Form::open_upload_temp(path));
  ::unlink(path.c_str());
  ::symlink((outside + "/x").c_str(), path.c_str());
  Tavrin::Test::write_file(outside + "/x", "outside", 0600);
  EXPECT_FALSE(Form::open_uploaded_file("f", form_with(path)));
}

}  // namespace
}  // namespace Tavrin
