/*
 * Checks path cleaning and the lookup of per-user directories on Linux. The path tests are plain
 * text in, text out, with no file system behind them. The directory tests steer the lookup through
 * environment variables, which a small guard class sets for one scope and restores at its end. The
 * last test asks the running process for its own path.
 */
#include "platform/linux/xdg.hpp"
#include "platform/platform.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>

namespace desk::platform {
namespace {

TEST(LinuxPaths, CleanFormIsLexical) {
  // A ".." removes the name before it, is dropped at the root and is kept once a relative path has
  // no name left: in "a/../../b" the first cancels "a" and the second stays, giving "../b".
  const std::pair<const char*, const char*> cases[] = {
      {"", "."},
      {".", "."},
      {"/", "/"},
      {"//", "/"},
      {"/a/b.html", "/a/b.html"},
      {"/a//b///c.html", "/a/b/c.html"},
      {"/a/./b/.", "/a/b"},
      {"/a/b/", "/a/b"},
      {"/a/b/../c.html", "/a/c.html"},
      {"/a/../../c", "/c"},
      {"/..", "/"},
      {"a/..", "."},
      {"../a", "../a"},
      {"a/../../b", "../b"},
      {"../../x/..", "../.."},
      {"./a", "a"},
      {"C:\\x\\y", "C:\\x\\y"},  // a backslash is an ordinary character here
      {"/a/.../b", "/a/.../b"},
      {"/a/ b /", "/a/ b "},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(cleanPath(in), out) << '"' << in << '"';
}

TEST(LinuxPaths, LastElementFollowsTheFinalSlash) {
  // Trailing slashes are ignored before the last name is taken, a path of slashes alone gives "/",
  // and an empty one gives ".".
  const std::pair<const char*, const char*> cases[] = {
      {"/home/eva/show.html", "show.html"},
      {"show.html", "show.html"},
      {"/a/b/", "b"},
      {"/a/b///", "b"},
      {"/", "/"},
      {"///", "/"},
      {"", "."},
      {"/a/x\\y.html", "x\\y.html"},
      {"/a/ .html", " .html"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(lastPathElement(in), out) << '"' << in << '"';
}

// Sets or clears environment variables for one test and restores them after.
class Environment {
 public:
  void set(const char* name, const char* value) {
    // Saves a name's value just at its first change; a later set of the same name must not replace
    // the original with a test value.
    if (saved_.find(name) == saved_.end()) {
      const char* old = std::getenv(name);
      // nullopt records that the variable was unset, which differs from being set to an empty
      // string and is restored differently.
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~Environment() {
    for (const auto& [name, value] : saved_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST(LinuxPaths, ConfigurationDirectoryFallsBackStepByStep) {
  struct Case {
    const char* name;
    const char* xdg;
    const char* home;
    const char* tmpdir;
    const char* expected;
  };
  const Case cases[] = {
      {"XDG value", "/x/conf", "/home/u", "/t", "/x/conf"},
      {"home when XDG is unset", nullptr, "/home/u", "/t", "/home/u/.config"},
      {"home when XDG is empty", "", "/home/u/", "/t", "/home/u/.config"},
      {"relative XDG is ignored", "conf", "/home/u", "/t", "/home/u/.config"},
      {"temporary folder without either", nullptr, nullptr, "/t", "/t"},
      {"relative home counts as none", nullptr, "home", "/t", "/t"},
      {"/tmp without TMPDIR", nullptr, nullptr, nullptr, "/tmp"},
  };
  for (const auto& c : cases) {
    // Built inside the loop, so the destructor restores the environment after every case and each
    // starts from the same state.
    Environment env;
    env.set("XDG_CONFIG_HOME", c.xdg);
    env.set("HOME", c.home);
    env.set("TMPDIR", c.tmpdir);
    EXPECT_EQ(configDirectory(), c.expected) << c.name;
  }
}

TEST(LinuxPaths, UserDirectoryNeedsAnAbsoluteBase) {
  Environment env;
  env.set("XDG_DATA_HOME", nullptr);
  env.set("HOME", nullptr);
  EXPECT_EQ(linux_impl::userDirectory("XDG_DATA_HOME", ".local/share"), std::nullopt);
  env.set("HOME", "/home/u");
  EXPECT_EQ(linux_impl::userDirectory("XDG_DATA_HOME", ".local/share"), "/home/u/.local/share");
  env.set("XDG_DATA_HOME", "/d");
  EXPECT_EQ(linux_impl::userDirectory("XDG_DATA_HOME", ".local/share"), "/d");
}

TEST(LinuxPaths, ExecutablePathIsTheRunningTestBinary) {
  const auto path = executablePath();
  ASSERT_TRUE(path);
  EXPECT_EQ(path->front(), '/');
  // Ties the test to the name of the binary: renaming the test executable breaks it.
  EXPECT_EQ(lastPathElement(*path), "unit_tests");
}

}  // namespace
}  // namespace desk::platform
