/*
 * Checks the rules of a short list of recent files: how a file is put at its head, how files that
 * are gone drop out, how it is written as JSON text and read back, and how blanks are trimmed from
 * a path. The table tests build a stored list, run one function on it and compare the paths in
 * order, while names are checked apart. keepExisting takes its file check and its naming as
 * lambdas, so the tests need no files on disk.
 */
#include "recent/recent_list.hpp"

#include <gtest/gtest.h>

#include <set>

namespace desk::recent {
namespace {

// Keeps the order and drops the names, so a mismatch is about which path stands where.
std::vector<std::string> pathsOf(const RecentList& list) {
  std::vector<std::string> paths;
  for (const auto& entry : list) paths.push_back(entry.path);
  return paths;
}

// Fills the list by push_back instead of withRemembered, so it can hold seven entries although
// remembering cuts a list to five.
RecentList listOf(std::initializer_list<const char*> paths) {
  RecentList list;
  for (const char* path : paths) list.push_back({path, std::string("n-") + path});
  return list;
}

TEST(RecentList, RememberingPutsTheFileFirstWithoutDuplicates) {
  struct Case {
    const char* name;
    RecentList stored;
    const char* path;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"empty list", {}, "/a.html", {"/a.html"}},
      {"new file goes first", listOf({"/a", "/b"}), "/c", {"/c", "/a", "/b"}},
      {"listed file moves to the head", listOf({"/a", "/b", "/c"}), "/c", {"/c", "/a", "/b"}},
      {"head stays head", listOf({"/a", "/b"}), "/a", {"/a", "/b"}},
      {"sixth file drops the oldest", listOf({"/5", "/4", "/3", "/2", "/1"}), "/6", {"/6", "/5", "/4", "/3", "/2"}},
      {"moving within a full list keeps five",
       listOf({"/5", "/4", "/3", "/2", "/1"}),
       "/1",
       {"/1", "/5", "/4", "/3", "/2"}},
      {"letter case makes another entry", listOf({"/x/A.html"}), "/x/a.html", {"/x/a.html", "/x/A.html"}},
      {"a longer hand-written list is cut to five",
       listOf({"/1", "/2", "/3", "/4", "/5", "/6", "/7"}),
       "/0",
       {"/0", "/1", "/2", "/3", "/4"}},
  };
  for (const auto& c : cases) {
    // The path goes to the head, its earlier entry goes away, and the rest keep their order up to
    // five. With /1 to /7 stored, adding /0 leaves /0 to /4; moving /1 within a full list of five
    // loses nothing.
    EXPECT_EQ(pathsOf(withRemembered(c.stored, c.path, "name")), c.expected) << c.name;
  }
}

TEST(RecentList, RememberedEntriesKeepTheirStoredNames) {
  const auto list = withRemembered({{"/b/x.html", "hand written"}}, "/a/y.html", "y.html");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].name, "y.html");
  EXPECT_EQ(list[1].name, "hand written");
}

TEST(RecentList, ListingKeepsExistingFilesNamedAfresh) {
  // Of the seven stored paths, /k/2.html is absent here. Six exist but five are expected, so the
  // limit counts the survivors: /k/6.html is kept and /k/7.html falls out.
  const std::set<std::string> present{"/k/1.html", "/k/3.html", "/k/4.html", "/k/5.html", "/k/6.html", "/k/7.html"};
  const auto isFile = [&present](const std::string& path) { return present.count(path) > 0; };
  // Without a slash rfind gives npos, and adding 1 wraps it to 0, so the whole path becomes the
  // name.
  const auto nameOf = [](const std::string& path) { return path.substr(path.rfind('/') + 1); };
  const RecentList stored{{"/k/1.html", "stale"}, {"/k/2.html", "gone"}, {"/k/3.html", ""}, {"/k/4.html", "4.html"},
                          {"/k/5.html", "x"},     {"/k/6.html", "y"},    {"/k/7.html", "z"}};
  const auto kept = keepExisting(stored, isFile, nameOf);
  EXPECT_EQ(pathsOf(kept), (std::vector<std::string>{"/k/1.html", "/k/3.html", "/k/4.html", "/k/5.html", "/k/6.html"}));
  EXPECT_EQ(kept[0].name, "1.html");
  EXPECT_EQ(kept[1].name, "3.html");
}

TEST(RecentList, FileTextDecodesOnlyAsAListOfEntries) {
  struct Case {
    const char* text;
    // A refused text gives nullopt, which is not the same as the empty list read from []. A wrong
    // type refuses the text, while a null path reads as empty and an unknown key is passed over.
    std::optional<std::vector<std::string>> paths;
  };
  const Case cases[] = {
      {R"([])", std::vector<std::string>{}},
      {R"([{"path":"/a","name":"a"},{"path":"/b"}])", std::vector<std::string>{"/a", "/b"}},
      {R"( [{"name":"a","path":"/a","extra":1}] )", std::vector<std::string>{"/a"}},
      {R"([{"path":null}])", std::vector<std::string>{""}},
      {R"({"path":"/a"})", std::nullopt},
      {R"([{"path":1}])", std::nullopt},
      {R"([{"path":"/a","name":false}])", std::nullopt},
      {R"(["/a"])", std::nullopt},
      {R"([null])", std::nullopt},
      {R"(null)", std::nullopt},
      {R"([{"path":"/a"}] x)", std::nullopt},
      {R"([{"path":"/a"})", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto list = decodeRecentList(c.text);
    // Stops the test on a mismatch, so both optionals hold a value when they are dereferenced
    // below.
    ASSERT_EQ(list.has_value(), c.paths.has_value()) << c.text;
    if (list) {
      EXPECT_EQ(pathsOf(*list), *c.paths) << c.text;
    }
  }
}

TEST(RecentList, FileTextIsCompactWithPathBeforeName) {
  EXPECT_EQ(encodeRecentList({}), "[]");
  EXPECT_EQ(
      encodeRecentList({{"/z/b.html", "b.html"}, {"/a<&>.html", "a<&>.html"}}),
      R"([{"path":"/z/b.html","name":"b.html"},{"path":"/a\u003c\u0026\u003e.html","name":"a\u003c\u0026\u003e.html"}])");
  // What is written reads back as it was.
  const RecentList list{{"/škola/Přehled \"1\".html", "Přehled \"1\".html"}};
  const auto back = decodeRecentList(encodeRecentList(list));
  ASSERT_TRUE(back);
  ASSERT_EQ(back->size(), 1u);
  EXPECT_EQ((*back)[0].path, list[0].path);
  EXPECT_EQ((*back)[0].name, list[0].name);
}

// Blank here means space, tab, carriage return and line feed. Vertical tab and form feed stay,
// although std::isspace counts them too, so it could not replace this rule.
TEST(RecentList, TrimmingTakesOnlyBlankEnds) {
  const std::pair<const char*, const char*> cases[] = {
      {"/a/b.html\n", "/a/b.html"},
      {"\r\n\t /a b.html \t\r\n", "/a b.html"},
      {"", ""},
      {" \n\t\r", ""},
      {"/a\nb.html", "/a\nb.html"},
      {"\v/a\f", "\v/a\f"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(trimSpace(in), out) << in;
}

}  // namespace
}  // namespace desk::recent
