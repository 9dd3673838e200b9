/*
 * Exercises the platform's file functions against the real file system, each test in a temporary
 * folder of its own. The fixture creates the folder, fixes the process umask and undoes both
 * afterwards, so expected mode bits and directory listings depend on the test alone. The write
 * tests check content, mode and the names left in the folder together, because a replaced file
 * with a stray temporary beside it counts as a failure. Links, pipes, folders and missing parents
 * are built on disk, and the returned outcome is compared.
 */
#include "platform/platform.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace desk::platform {
namespace {

namespace fs = std::filesystem;

class TempFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/desk-files-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
    // With 022 the modes used here, 0600, 0644 and 0700, pass through unmasked, whatever umask the
    // test runner was started with.
    previousMask = umask(022);
  }
  void TearDown() override {
    umask(previousMask);
    // Gives the owner's bits back first, since a folder without them could not be listed or
    // emptied by remove_all.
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
    // stat follows symbolic links, so the mode reported for a link is that of the file it leads
    // to.
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    // Keeps the permission, set-id and sticky bits and drops the file type, which st_mode holds as
    // well.
    return info.st_mode & 07777;
  }
  std::string root;
  // The umask belongs to the whole process, so it has to be put back for the tests that run
  // afterwards.
  mode_t previousMask = 0;
};

TEST_F(TempFolder, MakeDirectoriesCreatesMissingParentsPrivately) {
  const std::string deep = root + "/a/b/c";
  EXPECT_TRUE(makeDirectories(deep, 0700));
  // The intermediate folder must get the requested mode too, not just the last one.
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
  // The second content is shorter than the first: writing over the old bytes without truncating
  // would leave "[]2,3,4" and so on.
  ASSERT_TRUE(writeFileAtomically(target, "[]", 0600));
  EXPECT_EQ(contentOf(target), "[]");
  ASSERT_TRUE(writeFileAtomically(root + "/entry.desktop", "x", 0644));
  EXPECT_EQ(modeOf(root + "/entry.desktop"), 0644u);

  std::vector<std::string> names;
  for (const auto& item : fs::directory_iterator(root)) names.push_back(item.path().filename());
  // Directory iteration has no defined order, so the names are sorted before the comparison.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"entry.desktop", "list.json"}));
}

TEST_F(TempFolder, AtomicWriteGoesThroughLinksToTheirTarget) {
  fs::create_directories(root + "/dotfiles/deep");
  std::ofstream(root + "/dotfiles/deep/list.json") << "old";
  fs::permissions(root + "/dotfiles/deep/list.json", fs::perms(0640));
  // A relative link to a relative link to the file.
  fs::create_symlink("deep/list.json", root + "/dotfiles/middle.json");
  // A relative link counts from the folder that holds it. This one leads to dotfiles/middle.json,
  // whose "deep/list.json" then means dotfiles/deep/list.json; resolved from the root folder it
  // would name a path that does not exist.
  fs::create_symlink("dotfiles/middle.json", root + "/list.json");
  ASSERT_TRUE(writeFileAtomically(root + "/list.json", "[]", 0600));
  EXPECT_TRUE(fs::is_symlink(root + "/list.json"));
  EXPECT_TRUE(fs::is_symlink(root + "/dotfiles/middle.json"));
  EXPECT_EQ(contentOf(root + "/dotfiles/deep/list.json"), "[]");
  // The 0600 passed to the write applies to new files; here the 0640 set beforehand has to survive
  // the replacement.
  EXPECT_EQ(modeOf(root + "/dotfiles/deep/list.json"), 0640u) << "an existing file keeps its bits";
  // A dangling absolute link creates the file it names.
  fs::create_symlink(root + "/dotfiles/new.json", root + "/new.json");
  ASSERT_TRUE(writeFileAtomically(root + "/new.json", "[1]", 0600));
  EXPECT_TRUE(fs::is_symlink(root + "/new.json"));
  EXPECT_EQ(contentOf(root + "/dotfiles/new.json"), "[1]");
  EXPECT_EQ(modeOf(root + "/dotfiles/new.json"), 0600u);
  // A loop of links is refused without writing anything.
  fs::create_symlink("loop-b", root + "/loop-a");
  fs::create_symlink("loop-a", root + "/loop-b");
  EXPECT_FALSE(writeFileAtomically(root + "/loop-a", "x", 0600));
  EXPECT_TRUE(fs::is_symlink(root + "/loop-a"));
}

TEST_F(TempFolder, ConcurrentAtomicWritesNeverShareATemporaryFile) {
  const std::string target = root + "/Koncert \xE2\x80\x93 jaro.json";
  std::vector<std::thread> writers;
  std::atomic<int> failures{0};
  for (int w = 0; w < 8; ++w) {
    // w is captured by value because the loop changes it while earlier threads are still running;
    // the rest is shared by reference, and failures is atomic for that reason.
    writers.emplace_back([&, w] {
      // Each writer repeats a single letter of its own, so a mixture of two writers' bytes cannot
      // pass the comparison with content.front() below.
      const std::string content(4096, static_cast<char>('a' + w));
      for (int i = 0; i < 25; ++i) {
        if (!writeFileAtomically(target, content, 0600)) ++failures;
      }
    });
  }
  for (auto& writer : writers) writer.join();
  EXPECT_EQ(failures.load(), 0);
  const std::string content = contentOf(target);
  ASSERT_EQ(content.size(), 4096u);
  EXPECT_EQ(content, std::string(4096, content.front())) << "one writer's content, whole";
  EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 1) << "no temporary file left";
}

TEST_F(TempFolder, ReadingTellsMissingFromFailed) {
  const std::string czech = root + "/\xC5\x98\xC3\xAD\xC4\x8Dn\xC3\xAD \xE2\x80\x93 \xC5\xBEluv.html";
  std::ofstream(czech) << "<p>\xC5\xBEluv</p>";
  fs::create_directory(root + "/folder");
  std::ofstream(root + "/plain") << "x";
  // Opening a pipe for reading normally blocks until a writer appears, so a plain blocking open
  // would hang this test instead of failing it.
  ASSERT_EQ(mkfifo((root + "/pipe").c_str(), 0600), 0);
  fs::create_symlink("plain", root + "/link");
  fs::create_symlink("nowhere", root + "/dangling");
  struct Case {
    std::string path;
    ReadOutcome outcome;
    bool regular;
  };
  // "missing" also covers a link whose target does not exist and a path that runs through a plain
  // file. Something that exists but is no regular file counts as "failed".
  const Case cases[] = {
      {czech, ReadOutcome::read, true},
      {root + "/link", ReadOutcome::read, true},
      {root + "/missing.json", ReadOutcome::missing, false},
      {root + "/dangling", ReadOutcome::missing, false},
      {root + "/plain/below", ReadOutcome::missing, false},
      {root + "/folder", ReadOutcome::failed, false},
      {root + "/pipe", ReadOutcome::failed, false},  // and it does not wait for a writer
  };
  for (const auto& c : cases) {
    EXPECT_EQ(readWholeFile(c.path).outcome, c.outcome) << c.path;
    EXPECT_EQ(isRegularFile(c.path), c.regular) << c.path;
  }
  EXPECT_EQ(readWholeFile(czech).bytes, "<p>\xC5\xBEluv</p>");
  EXPECT_EQ(readWholeFile(root + "/link").bytes, "x");
}

TEST_F(TempFolder, LeftoverTemporariesOfTheFileGoAndNothingElse) {
  fs::create_directory(root + "/real");
  // The temporaries lie beside the link's target in real/, so the clean-up has to resolve the link
  // before it looks for them.
  fs::create_symlink("real/list.json", root + "/list.json");
  const std::vector<std::string> leftovers{".list.json.0a1b2c3d", ".list.json.ffffffff"};
  // Near misses of the form dot, file name, dot, eight lower-case hex digits: the file itself,
  // seven digits, nine digits, upper case, another file's name and no leading dot.
  const std::vector<std::string> others{"list.json",           ".list.json.0a1b2c3",   ".list.json.0a1b2c3dd",
                                        ".list.json.0A1B2C3D", ".other.json.0a1b2c3d", "list.json.0a1b2c3d"};
  for (const auto& name : leftovers) std::ofstream(root + "/real/" + name) << "half";
  for (const auto& name : others) std::ofstream(root + "/real/" + name) << "keep";
  // What a write killed at the wrong moment leaves has exactly this form.
  removeLeftoverTemporaries(root + "/list.json");
  std::vector<std::string> names;
  for (const auto& item : fs::directory_iterator(root + "/real")) names.push_back(item.path().filename());
  std::sort(names.begin(), names.end());
  auto expected = others;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
}

TEST_F(TempFolder, MovingAsideReplacesAnOlderCopy) {
  std::ofstream(root + "/list.json") << "{broken";
  std::ofstream(root + "/list.json.invalid") << "older";
  ASSERT_TRUE(moveAside(root + "/list.json", root + "/list.json.invalid"));
  EXPECT_EQ(contentOf(root + "/list.json.invalid"), "{broken");
  EXPECT_FALSE(fs::exists(root + "/list.json"));
  // The first move took the source away, so a second one has nothing to move and must report
  // failure.
  EXPECT_FALSE(moveAside(root + "/list.json", root + "/list.json.invalid"));
}

TEST_F(TempFolder, AtomicWriteFailsCleanlyWhereItCannotWrite) {
  // A missing parent folder is not created by the write; that is left to makeDirectories.
  EXPECT_FALSE(writeFileAtomically(root + "/missing/list.json", "[]", 0600));
  // The target is a folder: the rename fails and the temporary file goes.
  fs::create_directory(root + "/taken");
  EXPECT_FALSE(writeFileAtomically(root + "/taken", "[]", 0600));
  // The one remaining entry is the folder "taken" itself, so the failed attempt left no temporary.
  EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace desk::platform
