/*
 * Checks how an executable's path becomes the command line of a desktop entry and how whole
 * entries are written. Escaping has two layers that must run in this order: quoteExecArgument
 * quotes for the Exec syntax, then escapeStringValue escapes that result as a string value.
 * execValue has to equal both layers plus the trailing argument. Entries are compared as full
 * texts, so a changed key, order or newline fails.
 */
#include "platform/linux/desktop_entry.hpp"

#include <gtest/gtest.h>

namespace desk::platform::linux_impl {
namespace {

TEST(DesktopEntry, ExecArgumentQuoting) {
  struct Case {
    const char* path;
    const char* quoted;  // Exec quoting alone
    const char* value;   // as written in the file, string escapes on top
  };
  // A backslash shows both layers: one in the path becomes two by quoting and four in the file. A
  // newline passes quoting unchanged and becomes a backslash and n in the second layer.
  const Case cases[] = {
      {"/usr/bin/orvanteel-desk", R"("/usr/bin/orvanteel-desk")", R"("/usr/bin/orvanteel-desk")"},
      {"/opt/my apps/desk", R"("/opt/my apps/desk")", R"("/opt/my apps/desk")"},
      {"/a\"b", R"("/a\"b")", R"("/a\\"b")"},
      {"/a`b`", R"("/a\`b\`")", R"("/a\\`b\\`")"},
      {"/a$HOME", R"("/a\$HOME")", R"("/a\\$HOME")"},
      {"/a\\b", R"("/a\\b")", R"("/a\\\\b")"},
      {"/100%/d%u", R"("/100%%/d%%u")", R"("/100%%/d%%u")"},
      {"/a\nb\tc", "\"/a\nb\tc\"", R"("/a\nb\tc")"},
      {"/it's;a&b|c<d>(e)*?#~=", R"("/it's;a&b|c<d>(e)*?#~=")", R"("/it's;a&b|c<d>(e)*?#~=")"},
      {"/škola/pult", R"("/škola/pult")", R"("/škola/pult")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(quoteExecArgument(c.path), c.quoted) << c.path;
    EXPECT_EQ(escapeStringValue(quoteExecArgument(c.path)), c.value) << c.path;
    EXPECT_EQ(execValue(c.path, "%u"), std::string(c.value) + " %u") << c.path;
  }
}

TEST(DesktopEntry, EntriesNameTheExecutableAndTheirRole) {
  EXPECT_EQ(linkHandlerEntry("/opt/o d/$desk"),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Orvanteel\n"
            "Exec=\"/opt/o d/\\\\$desk\" %u\n"
            "MimeType=x-scheme-handler/orvanteel;\n"
            "NoDisplay=true\n"
            "Terminal=false\n");
  EXPECT_EQ(loginEntry("/opt/o d/desk"),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Orvanteel\n"
            "Exec=\"/opt/o d/desk\" --background\n"
            "Terminal=false\n");
}

}  // namespace
}  // namespace desk::platform::linux_impl
