#include "app/handlers.hpp"
#include "discovery_bytes.hpp"
#include "wire/frame_message.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace desk::wire {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Two records: unicast Art-Net with a source to two nodes, multicast sACN.
// Packet bytes are three and two long here: the reader does not judge them.
const Bytes fixture = {
    0x01,                    // version 1
    0x00,                    // flags
    0x01, 0x02, 0x03, 0x04,  // frame 0x01020304
    0x00, 0x02,              // two packets
    // record 0
    0x01,                    // Art-Net
    0x02,                    // source given, unicast
    0x0a, 0x00, 0x00, 0x02,  // source 10.0.0.2
    0x19, 0x36,              // port 6454
    0x02,                    // two destinations
    0x0a, 0x00, 0x00, 0x05,  // 10.0.0.5
    0x0a, 0x00, 0x00, 0x06,  // 10.0.0.6
    0x00, 0x03,              // three bytes
    0xaa, 0xbb, 0xcc,        // the packet
    // record 1
    0x02,                    // sACN
    0x01,                    // multicast, no source
    0x00, 0x00, 0x00, 0x00,  // no source
    0x15, 0xc0,              // port 5568
    0x01,                    // one destination
    0xef, 0xff, 0x00, 0x07,  // 239.255.0.7
    0x00, 0x02,              // two bytes
    0xdd, 0xee,              // the packet
};

std::variant<FrameMessage, FrameMessageError> read(const Bytes& bytes) {
  return readFrameMessage(bytes);
}

std::string reasonOf(const Bytes& bytes) {
  const auto result = read(bytes);
  const auto* error = std::get_if<FrameMessageError>(&result);
  return error ? std::string(error->reason) : "read";
}

Bytes with(Bytes bytes, std::size_t at, std::uint8_t value) {
  bytes.at(at) = value;
  return bytes;
}

TEST(FrameMessage, ReadsEveryField) {
  const auto result = read(fixture);
  ASSERT_TRUE(std::holds_alternative<FrameMessage>(result)) << reasonOf(fixture);
  const auto& frame = std::get<FrameMessage>(result);
  EXPECT_EQ(frame.frame, 0x01020304u);
  ASSERT_EQ(frame.packets.size(), 2u);

  const auto& art = frame.packets[0];
  EXPECT_EQ(art.protocol, Protocol::artNet);
  EXPECT_FALSE(art.multicast);
  EXPECT_EQ(art.source, (net::Ipv4{10, 0, 0, 2}));
  EXPECT_EQ(art.port, 6454);
  EXPECT_EQ(art.destinations, (std::vector<net::Ipv4>{{10, 0, 0, 5}, {10, 0, 0, 6}}));
  EXPECT_EQ(Bytes(art.bytes.begin(), art.bytes.end()), (Bytes{0xaa, 0xbb, 0xcc}));
  EXPECT_EQ(art.bytes.data(), fixture.data() + 27);  // no copy

  const auto& sacn = frame.packets[1];
  EXPECT_EQ(sacn.protocol, Protocol::sacn);
  EXPECT_TRUE(sacn.multicast);
  EXPECT_FALSE(sacn.source);
  EXPECT_EQ(sacn.port, 5568);
  EXPECT_EQ(sacn.destinations, (std::vector<net::Ipv4>{{239, 255, 0, 7}}));
  EXPECT_EQ(Bytes(sacn.bytes.begin(), sacn.bytes.end()), (Bytes{0xdd, 0xee}));
}

// Every cut of the fixture is refused, each where the missing field lies.
TEST(FrameMessage, EveryTruncationIsRefusedAtItsField) {
  // Each reason with the count of cut lengths that end inside its field.
  const std::pair<const char*, std::size_t> cuts[] = {
      {"empty message", 1},
      {"message cut before its flags", 1},
      {"message cut in its frame number", 4},
      {"message cut in its packet count", 2},
      // record 0
      {"packet record cut before its protocol", 1},
      {"packet record cut before its flags", 1},
      {"packet record cut in its source", 4},
      {"packet record cut in its port", 2},
      {"packet record cut before its destination count", 1},
      {"packet record cut in its destinations", 8},
      {"packet record cut in its length", 2},
      {"packet bytes cut", 3},
      // record 1
      {"packet record cut before its protocol", 1},
      {"packet record cut before its flags", 1},
      {"packet record cut in its source", 4},
      {"packet record cut in its port", 2},
      {"packet record cut before its destination count", 1},
      {"packet record cut in its destinations", 4},
      {"packet record cut in its length", 2},
      {"packet bytes cut", 2},
  };
  std::vector<std::string> cut;
  for (const auto& [reason, count] : cuts) cut.insert(cut.end(), count, reason);
  ASSERT_EQ(cut.size(), fixture.size());
  for (std::size_t length = 0; length < fixture.size(); ++length)
    EXPECT_EQ(reasonOf(Bytes(fixture.begin(), fixture.begin() + length)), cut[length]) << "cut at " << length;
}

TEST(FrameMessage, LayoutBreaks) {
  Bytes leftover = fixture;
  leftover.push_back(0x00);
  Bytes tooMany = with(with(fixture, 6, 0x04), 7, 0x01);  // 1025 packets
  Bytes oversized(frameMessageMax + 1, 0);
  struct Case {
    const char* name;
    Bytes bytes;
    const char* reason;
  };
  const Case cases[] = {
      {"one byte left over", leftover, "bytes left after the last packet"},
      {"version 0", with(fixture, 0, 0x00), "unknown version"},
      {"version 2", with(fixture, 0, 0x02), "unknown version"},
      {"message flags", with(fixture, 1, 0x80), "reserved message flags set"},
      {"no packets", with(fixture, 7, 0x00), "packet count not 1 to 1024"},
      {"1025 packets", tooMany, "packet count not 1 to 1024"},
      {"count one short", with(fixture, 7, 0x01), "bytes left after the last packet"},
      {"count one over", with(fixture, 7, 0x03), "packet record cut before its protocol"},
      {"protocol 0", with(fixture, 8, 0x00), "unknown protocol"},
      {"protocol 3", with(fixture, 8, 0x03), "unknown protocol"},
      {"record flag bit 2", with(fixture, 9, 0x06), "reserved packet flags set"},
      {"source without its flag", with(fixture, 9, 0x00), "source address without its flag"},
      {"multicast to two", with(fixture, 9, 0x03), "multicast without exactly one destination"},
      {"multicast to none", with(fixture, 38, 0x00), "multicast without exactly one destination"},
      {"length one past the end", with(fixture, 44, 0x03), "packet bytes cut"},
      {"length 65535", with(with(fixture, 43, 0xff), 44, 0xff), "packet bytes cut"},
      {"over 1 MiB", oversized, "message over 1 MiB"},
  };
  for (const auto& c : cases) EXPECT_EQ(reasonOf(c.bytes), c.reason) << c.name;
}

TEST(FrameMessage, EdgesThatAreValid) {
  // Unicast to no destination at all: the relay answers it as /send would.
  const Bytes none = {0x01, 0x00, 0x00, 0x00, 0x00, 0x09, 0x00, 0x01,  // version, flags, frame 9, one packet
                      0x01, 0x00, 0x00, 0x00, 0x00, 0x00,              // Art-Net, unicast, no source
                      0x00, 0x00,                                      // port 0: refused later, per packet
                      0x00,                                            // no destinations
                      0x00, 0x00};                                     // empty packet
  const auto result = read(none);
  ASSERT_TRUE(std::holds_alternative<FrameMessage>(result)) << reasonOf(none);
  EXPECT_EQ(std::get<FrameMessage>(result).frame, 9u);
  EXPECT_TRUE(std::get<FrameMessage>(result).packets[0].destinations.empty());
}

std::string_view text(const Bytes& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

TEST(RelayFrame, RefusalsNeedNoSocketAndKeepTheirIndex) {
  // Packets that no check lets through, so nothing reaches a socket.
  Bytes message = {0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x05};  // frame 256, five packets
  const auto add = [&message](std::uint8_t protocol, std::uint8_t flags, std::uint16_t port, net::Ipv4 to,
                              const Bytes& packet) {
    const std::size_t length = packet.size();
    message.insert(message.end(), {protocol, flags, 0, 0, 0, 0, std::uint8_t(port >> 8), std::uint8_t(port), 1});
    message.insert(message.end(), to.begin(), to.end());
    message.insert(message.end(), {std::uint8_t(length >> 8), std::uint8_t(length)});
    message.insert(message.end(), packet.begin(), packet.end());
  };
  const Bytes filler(638, 0x55);
  // Universe discovery listing 1 to 259 is as long as E1.31 data, 1 to 205 as ArtDmx.
  const auto discoveryOf = [](std::uint16_t count) {
    std::vector<std::uint16_t> universes(count);
    for (std::uint16_t i = 0; i < count; ++i) universes[i] = static_cast<std::uint16_t>(i + 1);
    return discovery::fixtures::sacnDiscovery(universes);
  };
  add(1, 0, 6454, {10, 0, 0, 1}, filler);               // Art-Net carrying 638 bytes
  add(2, 1, 5568, {224, 0, 0, 1}, filler);              // sACN to a group outside 239.255
  add(2, 1, 0, {239, 255, 0, 1}, filler);               // port 0
  add(2, 1, 5568, {239, 255, 0, 1}, discoveryOf(259));  // discovery to a data group
  add(1, 0, 6454, {10, 0, 0, 1}, discoveryOf(205));     // discovery as Art-Net
  const auto reply = app::outputFrame(text(message));
  EXPECT_EQ(reply.closeReason, "");
  EXPECT_EQ(reply.text,
            "{\"errors\":["
            "{\"error\":\"Packet musí mít 530 bajtů Art-Net nebo 638 bajtů sACN.\",\"packet\":0},"
            "{\"error\":\"sACN multicast je adresa 239.255.\",\"packet\":1},"
            "{\"error\":\"Port je 1 až 65535.\",\"packet\":2},"
            "{\"error\":\"sACN Universe Discovery jde jen na 239.255.250.214, port 5568.\",\"packet\":3},"
            "{\"error\":\"Packet musí mít 530 bajtů Art-Net nebo 638 bajtů sACN.\",\"packet\":4}"
            "],\"frame\":256,\"sent\":0}");
}

TEST(RelayFrame, ABrokenMessageGivesACloseReasonAndNoText) {
  const auto reply = app::outputFrame(text(Bytes(fixture.begin(), fixture.end() - 1)));
  EXPECT_EQ(reply.closeReason, "packet bytes cut");
  EXPECT_EQ(reply.text, "");
}

}  // namespace
}  // namespace desk::wire
