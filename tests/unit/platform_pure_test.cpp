/*
 * Covers platform code that works on bytes and strings alone: the Windows forwarding table,
 * Windows path cleaning and the output of the file dialog. The forwarding tests assemble a table
 * as raw bytes with row and table and compare the parsed fields. The path and dialog tests run
 * lists of input and expected output. The dialog tests separate an empty answer, which decodes to
 * an empty path, from bytes that are no UTF-8, which give no result.
 */
#include "platform/dialog_output.hpp"
#include "platform/forward_table.hpp"
#include "platform/windows_paths.hpp"

#include <gtest/gtest.h>

namespace desk::platform {
namespace {

// One MIB_IPFORWARDROW: only destination, mask, next hop, interface index and
// first metric carry meaning here; the other bytes are filled with 0xEE so
// that reading a wrong offset shows.
std::vector<std::uint8_t> row(Ipv4Bytes destination, Ipv4Bytes mask, Ipv4Bytes nextHop, std::uint32_t index,
                              std::uint32_t metric) {
  std::vector<std::uint8_t> bytes(forwardRowSize, 0xEE);
  const auto put = [&](std::size_t at, std::uint32_t value) {
    // Writes the low byte first: 0x01020304 is stored as 04 03 02 01.
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
  };
  std::copy(destination.begin(), destination.end(), bytes.begin() + 0);  // dwForwardDest
  std::copy(mask.begin(), mask.end(), bytes.begin() + 4);                // dwForwardMask
  std::copy(nextHop.begin(), nextHop.end(), bytes.begin() + 12);         // dwForwardNextHop
  put(16, index);                                                        // dwForwardIfIndex
  put(36, metric);                                                       // dwForwardMetric1
  return bytes;
}

// count goes into the four-byte header as given and is not derived from rows, so a test can make
// the header disagree with the data that follows.
std::vector<std::uint8_t> table(std::uint32_t count, std::initializer_list<std::vector<std::uint8_t>> rows) {
  std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(count), static_cast<std::uint8_t>(count >> 8),
                                  static_cast<std::uint8_t>(count >> 16), static_cast<std::uint8_t>(count >> 24)};
  for (const auto& r : rows) bytes.insert(bytes.end(), r.begin(), r.end());
  return bytes;
}

TEST(ForwardTable, ReadsTheFieldsAtTheirOffsets) {
  // The values are chosen to expose misreads: a metric with all 32 bits set shows a signed or
  // narrowed read, and an index of four different bytes shows a swapped byte order.
  const auto bytes = table(2, {row({0, 0, 0, 0}, {0, 0, 0, 0}, {192, 168, 1, 1}, 7, 4294967295u),
                               row({10, 0, 0, 0}, {255, 0, 0, 0}, {0, 0, 0, 0}, 0x01020304, 25)});
  const auto rows = parseForwardTable(bytes);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].nextHop, (Ipv4Bytes{192, 168, 1, 1}));
  EXPECT_EQ(rows[0].interfaceIndex, 7u);
  EXPECT_EQ(rows[0].metric, 4294967295u);
  EXPECT_EQ(rows[1].destination, (Ipv4Bytes{10, 0, 0, 0}));
  EXPECT_EQ(rows[1].mask, (Ipv4Bytes{255, 0, 0, 0}));
  EXPECT_EQ(rows[1].interfaceIndex, 0x01020304u);
  EXPECT_EQ(rows[1].metric, 25u);
}

TEST(ForwardTable, CountPromisingMoreThanFitsYieldsTheRowsThatFit) {
  // The header promises five rows while two follow, so the parser has to go by the length of the
  // data as well as by the count.
  auto bytes = table(5, {row({0, 0, 0, 0}, {}, {10, 0, 0, 1}, 1, 1), row({0, 0, 0, 0}, {}, {10, 0, 0, 2}, 2, 1)});
  bytes.resize(bytes.size() - 1);  // the second row is one byte short
  EXPECT_EQ(parseForwardTable(bytes).size(), 1u);
  // Three bytes are too few even for the four-byte count.
  EXPECT_TRUE(parseForwardTable(std::vector<std::uint8_t>{1, 0, 0}).empty());
  // The reverse case: a count of zero wins although a complete row follows.
  EXPECT_TRUE(parseForwardTable(table(0, {row({}, {}, {}, 1, 1)})).empty());
}

TEST(WindowsPaths, Clean) {
  // The drive or the server and share act as the root that ".." cannot climb over, so "C:\..\x"
  // gives "C:\x". "C:" alone means the current folder of that drive, not its root, hence "C:.".
  const std::pair<const char*, const char*> cases[] = {
      {"", "."},
      {"C:/Shows/rig.html", "C:\\Shows\\rig.html"},
      {"C:\\Shows\\\\.\\old\\..\\rig.html", "C:\\Shows\\rig.html"},
      {"C:\\Shows\\", "C:\\Shows"},
      {"C:\\", "C:\\"},
      {"C:", "C:."},
      {"C:\\..\\x", "C:\\x"},
      {"..\\a\\..\\..\\b", "..\\..\\b"},
      {"a/./b/", "a\\b"},
      {"\\\\server\\share\\dir\\..\\f.html", "\\\\server\\share\\f.html"},
      {"//server/share/f.html", "\\\\server\\share\\f.html"},
      {"\\Users\\Eva\\Desktop\\show plot.html", "\\Users\\Eva\\Desktop\\show plot.html"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(windowsCleanPath(input), expected) << input;
}

TEST(WindowsPaths, LastElement) {
  // For a bare drive root what remains is the separator itself, not the drive letter.
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\Shows\\rig.html", "rig.html"},
      {"C:\\Shows\\", "Shows"},
      {"C:/a/b.html", "b.html"},
      {"rig.html", "rig.html"},
      {"C:\\", "\\"},
      {"", "."},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(windowsLastElement(input), expected) << input;
}

// "C:\Users\Jiří Novák\Koncert – jaro.html" as the dialog's script prints it.
constexpr std::string_view chosenUtf8 = "C:\\Users\\Ji\xC5\x99\xC3\xAD Nov\xC3\xA1k\\Koncert \xE2\x80\x93 jaro.html";

TEST(DialogOutput, ReadsUtf8WithOrWithoutByteOrderMark) {
  // A leading byte order mark and the white space at both ends are removed, while spaces inside
  // the path stay. A mark followed by a line end alone is a valid, empty answer.
  const std::pair<std::string, std::string> cases[] = {
      {std::string(chosenUtf8) + "\r\n", std::string(chosenUtf8)},
      {"\xEF\xBB\xBF" + std::string(chosenUtf8) + "\r\n", std::string(chosenUtf8)},
      // Every Czech letter, in both cases.
      {"D:"
       "\\\xC4\x9B\xC5\xA1\xC4\x8D\xC5\x99\xC5\xBE\xC3\xBD\xC3\xA1\xC3\xAD\xC3\xA9\xC5\xAF\xC3\xBA\xC4\x8F\xC5\xA5\xC5"
       "\x88"
       "\xC4\x9A\xC5\xA0\xC4\x8C\xC5\x98\xC5\xBD\xC3\x9D\xC3\x81\xC3\x8D\xC3\x89\xC5\xAE\xC3\x9A.html\n",
       "D:"
       "\\\xC4\x9B\xC5\xA1\xC4\x8D\xC5\x99\xC5\xBE\xC3\xBD\xC3\xA1\xC3\xAD\xC3\xA9\xC5\xAF\xC3\xBA\xC4\x8F\xC5\xA5\xC5"
       "\x88"
       "\xC4\x9A\xC5\xA0\xC4\x8C\xC5\x98\xC5\xBD\xC3\x9D\xC3\x81\xC3\x8D\xC3\x89\xC5\xAE\xC3\x9A.html"},
      {"  C:\\a b\\c.html \t\r\n", "C:\\a b\\c.html"},
      {"\xEF\xBB\xBF\r\n", ""},
      {"", ""},
  };
  for (const auto& [bytes, path] : cases) {
    const auto decoded = utf8DialogOutput(bytes);
    // Must hold before the dereference below; an empty path still counts as a result here.
    ASSERT_TRUE(decoded) << bytes;
    EXPECT_EQ(*decoded, path);
  }
}

TEST(DialogOutput, RefusesBytesThatAreNoUtf8) {
  // The same path as PowerShell writes it in code page 852 when nothing asks
  // for UTF-8: "ř" 0xFD, "í" 0xA1, "á" 0xA0; the en dash has no place and
  // comes out as "?".
  const std::string_view cp852 = "C:\\Users\\Ji\xFD\xA1 Nov\xA0k\\Koncert ? jaro.html\r\n";
  // 0xFD can never occur in UTF-8, so the check refuses this text instead of passing on a garbled
  // path.
  EXPECT_FALSE(utf8DialogOutput(cp852));
  // The literal is split after the byte order mark because "C" is a hex digit and would otherwise
  // be read as part of the escape before it. The mark alone does not make the rest valid.
  EXPECT_FALSE(
      utf8DialogOutput("\xEF\xBB\xBF"
                       "C:\\\xFD.html"));
}

TEST(DialogOutput, Utf8CheckRefusesEveryMalformedSequence) {
  // The cases sit on the borders of the encoding: F4 8F BF BF is the highest code point and F4 90
  // 80 80 the next one up. In C5 41 the lead byte asks for a continuation byte from 80 to BF, and
  // 41 is not one.
  const std::pair<std::string_view, bool> cases[] = {
      {"plain", true},
      {chosenUtf8, true},
      {"\xF0\x9F\x8E\xAD", true},   // a four-byte letter
      {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
      {"\xC0\xAF", false},          // overlong "/"
      {"\xE0\x80\xAF", false},      // overlong in three bytes
      {"\xED\xA0\x80", false},      // a surrogate
      {"\xF4\x90\x80\x80", false},  // past U+10FFFF
      {"\xF5\x80\x80\x80", false},
      {"\xC5", false},  // cut short
      {"\xE2\x80", false},
      {"\x80", false},      // a lone continuation byte
      {"\xC5\x41", false},  // continuation missing
  };
  // PrintToString escapes the malformed bytes, so the failure message stays readable.
  for (const auto& [bytes, valid] : cases) EXPECT_EQ(isUtf8(bytes), valid) << testing::PrintToString(bytes);
}

}  // namespace
}  // namespace desk::platform
