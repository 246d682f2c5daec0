// The file behind velmor.bat: links followed, also to a file that is not there.

#include "services/linux/filebehind.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace velmor::posix {
namespace {

namespace fs = std::filesystem;

class FileBehind : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "velmor-filebehind-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    fs::create_directories(root_ / "etc" / "velmor");
    fs::create_directories(root_ / "lib" / "velmor");
    std::ofstream(root_ / "etc" / "velmor" / "velmor.bat") << "#!/bin/sh\n";
  }
  void TearDown() override { fs::remove_all(root_); }
  std::string at(const char* relative) const { return (root_ / relative).string(); }
  void link(const std::string& target, const char* where) const {
    fs::create_symlink(target, root_ / where);
  }

  fs::path root_;
};

TEST_F(FileBehind, AFileThatIsNoLinkIsItself) {
  for (const char* path : {"etc/velmor/velmor.bat", "lib/velmor/missing.bat"}) {
    const auto behind = fileBehind(at(path));
    EXPECT_EQ(behind.file, at(path));
    EXPECT_EQ(behind.reason, "") << path;
  }
}

TEST_F(FileBehind, FollowsAbsoluteAndRelativeLinksAsFarAsTheyGo) {
  link(at("etc/velmor/velmor.bat"), "lib/velmor/absolute.bat");
  EXPECT_EQ(fileBehind(at("lib/velmor/absolute.bat")).file, at("etc/velmor/velmor.bat"));
  // A relative link leads from the folder that holds the link, hop after hop.
  link("../../etc/velmor/velmor.bat", "lib/velmor/relative.bat");
  link("relative.bat", "lib/velmor/velmor.bat");
  EXPECT_EQ(fileBehind(at("lib/velmor/velmor.bat")).file,
            at("lib/velmor/../../etc/velmor/velmor.bat"));
}

TEST_F(FileBehind, ALinkToAFileNotThereNamesThatFile) {
  link(at("etc/velmor/gone.bat"), "lib/velmor/velmor.bat");
  EXPECT_EQ(fileBehind(at("lib/velmor/velmor.bat")).file, at("etc/velmor/gone.bat"));
}

// A path that cannot be read (through a file, as if it were a folder), given or led to by a link,
// says why, and where it stopped: the start fails with that reason.
TEST_F(FileBehind, APathThatCannotBeReadSaysWhy) {
  link("../../etc/velmor/velmor.bat/velmor.bat", "lib/velmor/velmor.bat");
  for (const char* path : {"etc/velmor/velmor.bat/velmor.bat", "lib/velmor/velmor.bat"}) {
    const auto behind = fileBehind(at(path));
    EXPECT_EQ(behind.reason, "Not a directory") << path;
    EXPECT_TRUE(behind.file.ends_with("etc/velmor/velmor.bat/velmor.bat")) << behind.file;
  }
}

TEST_F(FileBehind, ALoopOfLinksEndsOnOneOfThem) {
  link("b.bat", "lib/velmor/a.bat");
  link("a.bat", "lib/velmor/b.bat");
  const std::string behind = fileBehind(at("lib/velmor/a.bat")).file;
  EXPECT_TRUE(behind == at("lib/velmor/a.bat") || behind == at("lib/velmor/b.bat")) << behind;
}

}  // namespace
}  // namespace velmor::posix
