#include "json/read_json.hpp"
#include "json/value.hpp"

#include <gtest/gtest.h>

namespace desk::json {
namespace {

struct QuoteCase {
  const char* name;
  std::string input;
  std::string expected;
};

TEST(JsonEncode, QuotesStringsHtmlSafe) {
  const QuoteCase cases[] = {
      {"plain", "abc", R"("abc")"},
      {"html", "<a href=\"x\">&</a>", R"("\u003ca href=\"x\"\u003e\u0026\u003c/a\u003e")"},
      {"czech stays utf8", "Ukončení je odeslání.", "\"Ukončení je odeslání.\""},
      {"short escapes", "\n\r\t\b\f\\", R"("\n\r\t\b\f\\")"},
      {"other controls", std::string("\x01\x1f\x00", 3), R"("\u0001\u001f\u0000")"},
      {"del is plain", "\x7f", "\"\x7f\""},
      {"line separators", "a\u2028b\u2029c", R"("a\u2028b\u2029c")"},
      {"stray continuation byte", "a\x80z", "\"a\uFFFDz\""},
      {"truncated sequence", "\xC4", "\"\uFFFD\""},
      {"overlong slash", "\xC0\xAF", "\"\uFFFD\uFFFD\""},
      {"surrogate", "\xED\xA0\x80", "\"\uFFFD\uFFFD\uFFFD\""},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", "\"\uFFFD\uFFFD\uFFFD\uFFFD\""},
      {"four-byte emoji", "\xF0\x9F\x92\xA1", "\"\xF0\x9F\x92\xA1\""},
  };
  for (const auto& c : cases) {
    std::string out;
    appendQuoted(out, c.input);
    EXPECT_EQ(out, c.expected) << c.name;
  }
}

TEST(JsonEncode, MapsSortKeysRecordsKeepOrder) {
  const Value reply = Map{{"sent", true}, {"port", 5568}, {"length", 638}, {"destination", "239.255.0.1"}};
  EXPECT_EQ(encode(reply), R"({"destination":"239.255.0.1","length":638,"port":5568,"sent":true})");

  const Value record = Record{{"name", "eth0"}, {"ip", "10.0.0.2"}, {"mask", ""}};
  EXPECT_EQ(encode(record), R"({"name":"eth0","ip":"10.0.0.2","mask":""})");

  const Value nested = Map{{"b", Array{1, nullptr, false}}, {"a", Map{}}, {"c", Array{}}};
  EXPECT_EQ(encode(nested), R"({"a":{},"b":[1,null,false],"c":[]})");
}

TEST(JsonEncode, KeysSortByBytes) {
  const Value reply = Map{{"é", 1}, {"Z", 2}, {"a", 3}};
  EXPECT_EQ(encode(reply), "{\"Z\":2,\"a\":3,\"é\":1}");
}

TEST(ReadJson, FirstValueOnly) {
  struct Case {
    const char* body;
    bool cut;
    bool readable;
  };
  const Case cases[] = {
      {R"({"a":1})", false, true},
      {R"({"a":1} trailing garbage {)", false, true},
      {R"({"a":1}{"b":2})", false, true},
      {"  \n{}", false, true},
      {"", false, false},
      {"   ", false, false},
      {R"({"a":)", false, false},
      {R"({"a":1)", true, false},
      {"{'a':1}", false, false},
      {"null", false, true},
      {"12", false, true},
      {"12", true, false},  // more digits could have followed the cut
  };
  for (const auto& c : cases) {
    EXPECT_EQ(firstValue(c.body, c.cut).has_value(), c.readable) << c.body;
  }
}

TEST(ReadJson, FieldTypes) {
  const auto value = firstValue(
      R"({"text":"x","num":5568,"frac":5568.0,"exp":1e3,"neg":-7,"huge":18446744073709551615,
          "flag":true,"list":["a",null],"mixed":["a",1],"nul":null,"str":"5568"})",
      false);
  ASSERT_TRUE(value);
  const auto members = recordMembers(*value);
  ASSERT_TRUE(members);

  std::int64_t number = 0;
  EXPECT_TRUE(readInteger(*members, "num", number));
  EXPECT_EQ(number, 5568);
  EXPECT_TRUE(readInteger(*members, "neg", number));
  EXPECT_EQ(number, -7);
  for (const char* bad : {"frac", "exp", "huge", "str", "flag"})
    EXPECT_FALSE(readInteger(*members, bad, number)) << bad;
  number = 42;
  EXPECT_TRUE(readInteger(*members, "missing", number));
  EXPECT_TRUE(readInteger(*members, "nul", number));
  EXPECT_EQ(number, 42);

  std::string text;
  EXPECT_TRUE(readText(*members, "text", text));
  EXPECT_EQ(text, "x");
  EXPECT_FALSE(readText(*members, "num", text));

  std::string_view view;
  EXPECT_TRUE(readText(*members, "text", view));
  EXPECT_EQ(view, "x");
  EXPECT_FALSE(readText(*members, "num", view));

  std::vector<std::string_view> texts;
  EXPECT_TRUE(readTexts(*members, "list", texts));
  EXPECT_EQ(texts, (std::vector<std::string_view>{"a", ""}));
  EXPECT_FALSE(readTexts(*members, "mixed", texts));
  EXPECT_FALSE(readTexts(*members, "text", texts));

  bool flag = false;
  EXPECT_TRUE(readFlag(*members, "flag", flag));
  EXPECT_TRUE(flag);
  EXPECT_FALSE(readFlag(*members, "num", flag));
}

TEST(ReadJson, RecordMembersOfNullAndOthers) {
  EXPECT_TRUE(recordMembers(*firstValue("null", false)));
  EXPECT_FALSE(recordMembers(*firstValue("[]", false)));
  EXPECT_FALSE(recordMembers(*firstValue("\"x\"", false)));
}

// Deep nesting and bytes that are not UTF-8 make a body undecodable.
TEST(ReadJson, RefusesDeepNestingAndBrokenText) {
  struct Case {
    const char* name;
    std::string body;
    bool readable;
  };
  const Case cases[] = {
      {"64 deep", std::string(64, '[') + std::string(64, ']'), true},
      {"65 deep", std::string(65, '[') + std::string(65, ']'), false},
      {"100000 deep, unclosed", std::string(100000, '['), false},
      {"czech letters", "{\"a\":\"\xC5\xA1\"}", true},
      {"stray continuation byte", "{\"a\":\"\x80\"}", false},
      {"truncated sequence", "{\"a\":\"\xC5\"}", false},
      {"overlong slash", "{\"a\":\"\xC0\xAF\"}", false},
      {"latin-2 byte in a key", "{\"\xE8\":1}", false},
  };
  for (const auto& c : cases) EXPECT_EQ(firstValue(c.body, false).has_value(), c.readable) << c.name;
}

TEST(ValidJson, ExactlyOneValue) {
  struct Case {
    std::string text;
    bool valid;
  };
  const Case cases[] = {
      {"{}", true},
      {"null", true},
      {" [1,2]\n", true},
      {"\"text\"", true},
      {"-0.5e3", true},
      {std::string(64, '[') + std::string(64, ']'), true},
      {std::string(65, '[') + std::string(65, ']'), false},
      {"\"\xC4\x8D\"", true},
      {"\"\xC4\"", false},
      {"\"\xED\xA0\x80\"", false},
      {"", false},
      {" ", false},
      {"{}{}", false},
      {"{} x", false},
      {"1 2", false},
      {"{", false},
      {"{\"a\":1,}", false},
      {"nul", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isValidJson(c.text), c.valid) << c.text.substr(0, 40);
}

}  // namespace
}  // namespace desk::json
