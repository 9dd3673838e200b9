// The desk's own ArtPollReply packets against the annotated reply of
// heard_bytes.hpp, and read back by the reader of other nodes' replies.
#include "heard_bytes.hpp"
#include "wire/artpoll_reply_builder.hpp"

#include <gtest/gtest.h>

#include <string>

namespace desk::wire {
namespace {

namespace fx = heard::fixtures;
using fx::Bytes;

const DeskAddress desk{{192, 168, 1, 20}, {0x02, 0x42, 0xAC, 0x11, 0x00, 0x05}};

// Copies each reply into Bytes, so it can be compared with the fixtures. ByteForByte leaves
// replyCount at 7, so the expected packets have to carry that count.
std::vector<Bytes> repliesFor(const std::vector<ListenedPort>& ports, unsigned replyCount = 7) {
  std::vector<Bytes> replies;
  for (const auto& reply : deskPollReplies(desk, ports, replyCount)) replies.emplace_back(reply.begin(), reply.end());
  return replies;
}

// Where two packets first differ, for a message that names the byte.
std::string difference(const Bytes& got, const Bytes& want) {
  // Comes before the loop because the loop runs over got and indexes want with the same position.
  if (got.size() != want.size()) return std::to_string(got.size()) + " bytes, not " + std::to_string(want.size());
  for (std::size_t i = 0; i < got.size(); ++i)
    if (got[i] != want[i])
      return "byte " + std::to_string(i) + " is " + std::to_string(got[i]) + ", not " + std::to_string(want[i]);
  // An empty text means the packets are equal, which is what the callers compare with.
  return "";
}

TEST(DeskPollReplies, ByteForByte) {
  struct Case {
    const char* what;
    std::vector<ListenedPort> ports;
    std::vector<Bytes> replies;
  };
  // Ports are sorted and grouped by Net and Sub-Net, four to a reply: 0x0231 is Net 2, Sub-Net 3,
  // universe 1. The last number counts replies from 1 and runs on across groups. A port given
  // twice is listed once and marked 0x80 if either entry is true: 0x0011 has true first, 0x0000
  // has it last.
  const Case cases[] = {
      {"no ports: a controller", {}, {fx::deskPollReply(0, 0, {}, {}, fx::styleController, 1)}},
      {"past 15 bits: left out",
       {{0x8000, true}, {0xFFFF, false}},
       {fx::deskPollReply(0, 0, {}, {}, fx::styleController, 1)}},
      {"three of one Sub-Net, given unsorted, one hearing",
       {{0x0102, false}, {0x0101, true}, {0x0103, false}},
       {fx::deskPollReply(1, 0, {1, 2, 3}, {0x80, 0, 0}, fx::styleNode, 1)}},
      {"five of one Sub-Net: four, then one",
       {{0x0231, false}, {0x0232, false}, {0x0233, true}, {0x0234, false}, {0x0235, true}},
       {fx::deskPollReply(2, 3, {1, 2, 3, 4}, {0, 0, 0x80, 0}, fx::styleNode, 1),
        fx::deskPollReply(2, 3, {5}, {0x80}, fx::styleNode, 2)}},
      {"mixed Net and Sub-Net, two given twice",
       {{0x7FFF, false},
        {0x0000, false},
        {0x0011, true},
        {0x0010, false},
        {0x0100, false},
        {0x0011, false},
        {0x0000, true}},
       {fx::deskPollReply(0, 0, {0x0}, {0x80}, fx::styleNode, 1),
        fx::deskPollReply(0, 1, {0x0, 0x1}, {0, 0x80}, fx::styleNode, 2),
        fx::deskPollReply(1, 0, {0x0}, {0}, fx::styleNode, 3),
        fx::deskPollReply(0x7F, 0xF, {0xF}, {0}, fx::styleNode, 4)}},
  };
  for (const auto& c : cases) {
    const auto got = repliesFor(c.ports);
    ASSERT_EQ(got.size(), c.replies.size()) << c.what;
    for (std::size_t i = 0; i < got.size(); ++i)
      EXPECT_EQ(difference(got[i], c.replies[i]), "") << c.what << ", reply " << i + 1;
  }
}

// The count is shown modulo 10000 with leading zeros: 12345 becomes 2345.
TEST(DeskPollReplies, NodeReportCounterRunsToFourDigits) {
  for (const auto& [count, report] :
       {std::pair{0u, "#0001 [0000] OK"}, std::pair{9999u, "#0001 [9999] OK"}, std::pair{12345u, "#0001 [2345] OK"}}) {
    const auto reply = repliesFor({}, count).at(0);
    // The report fills 64 bytes from offset 108, and the whole field is compared, padding
    // included.
    EXPECT_EQ(Bytes(reply.begin() + 108, reply.begin() + 172), fx::text(report, 64)) << count;
  }
}

// The first 99 entries given are listed, whatever their order, and the
// reader of other nodes' replies finds each of them where the builder put it.
TEST(DeskPollReplies, FirstNinetyNineReadBack) {
  std::vector<ListenedPort> given;
  // Gives 120 ports from 119 down to 0, so the first 99 are 119 to 21. If the builder sorted
  // before cutting, it would keep 0 to 98 instead, and the test would fail. Even addresses are the
  // hearing ones.
  for (int address = 119; address >= 0; --address)
    given.push_back({static_cast<std::uint16_t>(address), address % 2 == 0});
  const auto replies = deskPollReplies(desk, given, 7);

  std::vector<int> listed;
  for (std::size_t i = 0; i < replies.size(); ++i) {
    const auto reply = readArtPollReply(replies[i]);
    ASSERT_TRUE(reply) << i;
    EXPECT_EQ(reply->shortName, "Orvanteel desk");
    EXPECT_EQ(reply->mac, desk.mac);
    EXPECT_EQ(replies[i][211], i + 1) << "BindIndex";
    for (const auto& port : reply->ports) {
      // The parity set above must still match after sorting, which shows that each mark moved
      // together with its address.
      EXPECT_EQ(port.outputting(), port.outputAddress % 2 == 0) << port.outputAddress;
      listed.push_back(port.outputAddress);
    }
  }
  std::vector<int> expected;
  // Ascending although the ports were given descending: 119 - 98 is 21, and 21 to 119 makes 99
  // addresses.
  for (int address = 119 - 98; address <= 119; ++address) expected.push_back(address);
  EXPECT_EQ(listed, expected);
  // 21 to 31 take three replies, the five Sub-Nets after four each, 112 to 119 two.
  EXPECT_EQ(replies.size(), 25u);
}

}  // namespace
}  // namespace desk::wire
