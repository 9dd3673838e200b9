#include "platform/platform.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace desk::platform {
namespace {

namespace fs = std::filesystem;

class TempFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/desk-files-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
    previousMask = umask(022);
  }
  void TearDown() override {
    umask(previousMask);
    fs::permissions(root, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(root);
  }
  static std::string contentOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  static unsigned modeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
  }
  std::string root;
  mode_t previousMask = 0;
};

TEST_F(TempFolder, MakeDirectoriesCreatesMissingParentsPrivately) {
  const std::string deep = root + "/a/b/c";
  EXPECT_TRUE(makeDirectories(deep, 0700));
  EXPECT_EQ(modeOf(root + "/a"), 0700u);
  EXPECT_EQ(modeOf(deep), 0700u);
  // Existing folders are accepted and keep their bits.
  fs::create_directory(root + "/open");
  fs::permissions(root + "/open", fs::perms(0755));
  EXPECT_TRUE(makeDirectories(root + "/open/x", 0700));
  EXPECT_EQ(modeOf(root + "/open"), 0755u);
  // A file in the way is a failure.
  std::ofstream(root + "/file") << "x";
  EXPECT_FALSE(makeDirectories(root + "/file", 0700));
  EXPECT_FALSE(makeDirectories(root + "/file/sub", 0700));
}

TEST_F(TempFolder, AtomicWriteReplacesTheWholeFileAndLeavesNothingElse) {
  const std::string target = root + "/list.json";
  ASSERT_TRUE(writeFileAtomically(target, "[1,2,3,4,5,6,7,8,9]", 0600));
  EXPECT_EQ(contentOf(target), "[1,2,3,4,5,6,7,8,9]");
  EXPECT_EQ(modeOf(target), 0600u);
  ASSERT_TRUE(writeFileAtomically(target, "[]", 0600));
  EXPECT_EQ(contentOf(target), "[]");
  ASSERT_TRUE(writeFileAtomically(root + "/entry.desktop", "x", 0644));
  EXPECT_EQ(modeOf(root + "/entry.desktop"), 0644u);

  std::vector<std::string> names;
  for (const auto& item : fs::directory_iterator(root)) names.push_back(item.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"entry.desktop", "list.json"}));
}

TEST_F(TempFolder, AtomicWriteReplacesALinkNotItsTarget) {
  const std::string outside = root + "/outside";
  std::ofstream(outside) << "keep";
  fs::create_symlink(outside, root + "/list.json");
  ASSERT_TRUE(writeFileAtomically(root + "/list.json", "[]", 0600));
  EXPECT_EQ(contentOf(outside), "keep");
  EXPECT_FALSE(fs::is_symlink(root + "/list.json"));
  EXPECT_EQ(contentOf(root + "/list.json"), "[]");
}

TEST_F(TempFolder, AtomicWriteFailsCleanlyWhereItCannotWrite) {
  EXPECT_FALSE(writeFileAtomically(root + "/missing/list.json", "[]", 0600));
  // The target is a folder: the rename fails and the temporary file goes.
  fs::create_directory(root + "/taken");
  EXPECT_FALSE(writeFileAtomically(root + "/taken", "[]", 0600));
  EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace desk::platform
