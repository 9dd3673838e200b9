#include "discovery/artpoll.hpp"
#include "discovery_bytes.hpp"

#include <gtest/gtest.h>

namespace desk::discovery {
namespace {

namespace fx = fixtures;
using boost::asio::ip::make_address;

const Sender fromNode = make_address("192.168.1.50");

std::optional<DiscoveredNode> read(const fx::Bytes& packet, const Sender& sender = fromNode) {
  return parseArtPollReply(packet, sender);
}

TEST(ArtPollPacket, FourteenBytesOfOpPoll) {
  const std::array<std::uint8_t, 14> expected = {
      'A',  'r',  't', '-', 'N', 'e', 't', 0,  // ID
      0x00, 0x20,                              // OpPoll, low byte first
      0,    14,                                // protocol version 14
      0,                                       // Flags
      0,                                       // DiagPriority
  };
  EXPECT_EQ(artPollPacket(), expected);
}

TEST(ArtPollReply, FullReplyGivesTheWholeRecord) {
  const auto node = read(fx::artPollReply());
  ASSERT_TRUE(node);
  DiscoveredNode expected;
  expected.protocol = "Art-Net";
  expected.device = "Stage L";
  expected.ip = "192.168.1.50";  // the sender, not the packet's 10.0.0.7
  expected.manufacturer = "Artistic Licence";
  expected.ports = "2";
  expected.universes = "291, 292";
  expected.status = "odpověděl";
  expected.detail =
      "Protocol: Art-Net\nIP: 192.168.1.50\nMAC: 00:1a:2b:3c:4d:5e\nShort name: Stage L\n"
      "Long name: Stage left truss\nOEM: 0x1234\nESTA: 0x414C\nPorts: 2\n"
      "port 1 universe 291\nport 2 universe 292";
  expected.live = std::vector<int>{291};
  EXPECT_EQ(*node, expected);
}

TEST(ArtPollReply, LengthAndHeaderDecideAcceptance) {
  const auto full = fx::artPollReply();
  const fx::Bytes first207(full.begin(), full.begin() + 207);
  const fx::Bytes first206(full.begin(), full.begin() + 206);
  EXPECT_FALSE(read(first206));
  ASSERT_TRUE(read(first207));
  EXPECT_EQ(*read(first207), *read(full)) << "bytes from 207 on must play no part";

  // The MAC of a 207-byte reply comes from its last six bytes.
  auto shortest = first207;
  shortest[206] = 0xFF;
  EXPECT_NE(read(shortest)->detail.find("MAC: 00:1a:2b:3c:4d:ff\n"), std::string::npos);

  struct Case {
    const char* what;
    std::size_t at;
    std::uint8_t value;
  };
  const Case declined[] = {
      {"ID with a non-zero eighth byte", 7, '!'},
      {"ID misspelt", 0, 'a'},
      {"OpPoll, such as the run's own poll", fx::opCodeAt + 1, 0x20},
      {"OpCode bytes swapped", fx::opCodeAt, 0x21},
  };
  for (const auto& c : declined) {
    auto packet = full;
    packet[c.at] = c.value;
    EXPECT_FALSE(read(packet)) << c.what;
  }
  EXPECT_FALSE(read({}));
}

TEST(ArtPollReply, NumPortsIsClampedToFour) {
  struct Case {
    std::uint8_t high, low;
    const char* ports;
    const char* universes;
  };
  const Case cases[] = {
      {0x00, 0x00, "0", ""},
      {0x00, 0x01, "1", "291"},
      {0x00, 0x04, "4", "291, 292, 288, 288"},
      {0x00, 0x06, "4", "291, 292, 288, 288"},
      {0x01, 0x04, "4", "291, 292, 288, 288"},  // 260 ports
      {0x01, 0x00, "4", "291, 292, 288, 288"},  // 256: the high byte alone counts
  };
  for (const auto& c : cases) {
    auto packet = fx::artPollReply();
    packet[fx::numPortsAt] = c.high;
    packet[fx::numPortsAt + 1] = c.low;
    const auto node = read(packet);
    ASSERT_TRUE(node);
    EXPECT_EQ(node->ports, c.ports) << int(c.high) << "," << int(c.low);
    EXPECT_EQ(node->universes, c.universes) << int(c.high) << "," << int(c.low);
  }

  auto none = fx::artPollReply();
  none[fx::numPortsAt + 1] = 0;
  const auto node = read(none);
  EXPECT_EQ(node->live, std::vector<int>{}) << "no ports is an empty list, not null";
  EXPECT_TRUE(node->detail.ends_with("\nPorts: 0\n")) << node->detail;
}

TEST(ArtPollReply, PortAddressUsesOnlyItsBits) {
  auto packet = fx::artPollReply();
  packet[fx::netSwitchAt] = 0x81;  // top bit is not part of the Net
  packet[fx::subSwitchAt] = 0x12;  // high half is not part of the Sub-Net
  packet[fx::swOutAt] = 0x34;      // high half is not part of the universe
  packet[fx::swOutAt + 1] = 0xFF;
  const auto node = read(packet);
  EXPECT_EQ(node->universes, "292, 303");
  EXPECT_EQ(node->live, std::vector<int>{292});
  EXPECT_NE(node->detail.find("\nport 1 universe 292\nport 2 universe 303"), std::string::npos);

  auto top = fx::artPollReply();
  top[fx::netSwitchAt] = 0x7F;
  top[fx::subSwitchAt] = 0x0F;
  top[fx::swOutAt] = 0x0F;
  EXPECT_EQ(read(top)->live, std::vector<int>{32767});
}

TEST(ArtPollReply, RepeatedPortAddressesAreKept) {
  auto packet = fx::artPollReply();
  packet[fx::netSwitchAt] = 0;
  packet[fx::subSwitchAt] = 0;
  packet[fx::swOutAt] = 5;
  packet[fx::swOutAt + 1] = 5;
  packet[fx::goodOutputAt] = 0x80;
  packet[fx::goodOutputAt + 1] = 0xC0;  // bit 7 with other bits
  const auto node = read(packet);
  EXPECT_EQ(node->universes, "5, 5");
  EXPECT_EQ(node->live, (std::vector<int>{5, 5}));

  packet[fx::goodOutputAt] = 0x7F;  // everything but bit 7
  packet[fx::goodOutputAt + 1] = 0x00;
  EXPECT_EQ(read(packet)->live, std::vector<int>{});
}

TEST(ArtPollReply, NamesAndDevice) {
  struct Case {
    const char* what;
    fx::Bytes shortName;  // 18 bytes
    fx::Bytes longName;   // 64 bytes
    const char* device;
    const char* shortLine;
  };
  const Case cases[] = {
      {"short name of spaces", fx::text("      ", 18), fx::text("Node 1", 64), "Node 1", "Short name: \n"},
      {"both names empty", fx::zeros(18), fx::zeros(64), "192.168.1.50", "Short name: \n"},
      {"short name fills the field", fx::text("ABCDEFGHIJKLMNOPQR", 18), fx::zeros(64), "ABCDEFGHIJKLMNOPQR",
       "Short name: ABCDEFGHIJKLMNOPQR\n"},
      {"unterminated and padded with spaces", fx::text("  Dimmer rack     ", 18), fx::zeros(64), "Dimmer rack",
       "Short name: Dimmer rack\n"},
      {"bytes after the zero are not read", fx::text(std::string_view("AB\0CD", 5), 18), fx::zeros(64), "AB",
       "Short name: AB\n"},
      {"tab, line feed, no-break and ideographic space", fx::text("\t\n\xC2\xA0Hub\xE3\x80\x80\r", 18), fx::zeros(64),
       "Hub", "Short name: Hub\n"},
      {"a lone 0x85 byte is no white space", fx::text("\x85X\x85", 18), fx::zeros(64), "\x85X\x85",
       "Short name: \x85X\x85\n"},
  };
  for (const auto& c : cases) {
    auto packet = fx::artPollReply();
    std::copy(c.shortName.begin(), c.shortName.end(), packet.begin() + fx::shortNameAt);
    std::copy(c.longName.begin(), c.longName.end(), packet.begin() + fx::longNameAt);
    const auto node = read(packet);
    ASSERT_TRUE(node) << c.what;
    EXPECT_EQ(node->device, c.device) << c.what;
    EXPECT_NE(node->detail.find(c.shortLine), std::string::npos) << c.what << ": " << node->detail;
  }

  // A long name that fills all 64 bytes is used whole.
  auto packet = fx::artPollReply();
  std::fill_n(packet.begin() + fx::shortNameAt, 18, 0);
  std::fill_n(packet.begin() + fx::longNameAt, 64, 'L');
  EXPECT_EQ(read(packet)->device, std::string(64, 'L'));
}

TEST(ArtPollReply, IpComesFromTheSenderElseThePacket) {
  struct Case {
    const char* what;
    Sender sender;
    const char* ip;
  };
  const Case cases[] = {
      {"IPv4 sender", make_address("10.1.2.3"), "10.1.2.3"},
      {"IPv4-mapped sender", make_address("::ffff:10.1.2.4"), "10.1.2.4"},
      {"no sender", std::nullopt, "10.0.0.7"},
      {"IPv6 sender", make_address("fe80::1"), "10.0.0.7"},
  };
  for (const auto& c : cases) {
    auto packet = fx::artPollReply();
    std::fill_n(packet.begin() + fx::shortNameAt, 18 + 64, 0);  // so that the device shows the ip too
    const auto node = read(packet, c.sender);
    EXPECT_EQ(node->ip, c.ip) << c.what;
    EXPECT_EQ(node->device, c.ip) << c.what;
    EXPECT_NE(node->detail.find(std::string("\nIP: ") + c.ip + "\n"), std::string::npos) << c.what;
  }
}

TEST(ArtPollReply, ManufacturerAndCodes) {
  struct Case {
    std::uint8_t oem[2];   // bytes 20-21, high first
    std::uint8_t esta[2];  // bytes 24-25, low first
    const char* manufacturer;
    const char* codeLines;
  };
  const Case cases[] = {
      {{0x12, 0x34}, {0x4C, 0x41}, "Artistic Licence", "OEM: 0x1234\nESTA: 0x414C\n"},
      {{0x41, 0x4C}, {0x00, 0x00}, "Artistic Licence", "OEM: 0x414C\nESTA: 0x0000\n"},
      {{0x00, 0x00}, {0x00, 0x00}, "OEM 0x0000", "OEM: 0x0000\nESTA: 0x0000\n"},
      {{0x00, 0x11}, {0x34, 0x12}, "OEM 0x0011", "OEM: 0x0011\nESTA: 0x1234\n"},
      {{0x00, 0xFF}, {0x00, 0x00}, "OEM 0x00FF", "OEM: 0x00FF\nESTA: 0x0000\n"},
      {{0xAB, 0xCD}, {0x41, 0x4C}, "OEM 0xABCD", "OEM: 0xABCD\nESTA: 0x4C41\n"},  // bytes the wrong way round
  };
  for (const auto& c : cases) {
    auto packet = fx::artPollReply();
    packet[fx::oemAt] = c.oem[0];
    packet[fx::oemAt + 1] = c.oem[1];
    packet[fx::estaAt] = c.esta[0];
    packet[fx::estaAt + 1] = c.esta[1];
    const auto node = read(packet);
    EXPECT_EQ(node->manufacturer, c.manufacturer) << c.codeLines;
    EXPECT_NE(node->detail.find(c.codeLines), std::string::npos) << node->detail;
  }
  EXPECT_EQ(manufacturerName(0, 0x414C), "Artistic Licence");
  EXPECT_EQ(manufacturerName(0xFFFF, 0x414C), "Artistic Licence");
  EXPECT_EQ(manufacturerName(0x0001, 0x0002), "OEM 0x0001");
}

}  // namespace
}  // namespace desk::discovery
