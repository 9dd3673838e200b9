#include "discovery/describe.hpp"
#include "discovery_bytes.hpp"
#include "wire/artpoll.hpp"

#include <gtest/gtest.h>

namespace desk::discovery {
namespace {

namespace fx = fixtures;
using namespace wire;
using boost::asio::ip::make_address;

const Sender fromNode = make_address("192.168.1.50");

// The reader and the description together, as a discovery run uses them.
std::optional<DiscoveredNode> read(const fx::Bytes& packet, const Sender& sender = fromNode) {
  const auto reply = readArtPollReply(packet);
  if (!reply) return std::nullopt;
  return describeNode(*reply, sender);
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

TEST(ArtPollReply, FullReplyGivesTheTypedRecord) {
  const auto reply = readArtPollReply(fx::artPollReply());
  ASSERT_TRUE(reply);
  PollReply expected;
  expected.ip = {10, 0, 0, 7};
  expected.netSwitch = 1;
  expected.subSwitch = 2;
  expected.oem = 0x1234;
  expected.esta = 0x414C;
  expected.status1 = 0xE0;
  expected.shortName = "Stage L";
  expected.longName = "Stage left truss";
  expected.declaredPorts = 2;
  // type, GoodInput, GoodOutput, input and output Port-Address
  expected.ports = {{0x80, 0x00, 0x80, 288, 291}, {0x80, 0x00, 0x00, 288, 292}};
  expected.mac = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
  EXPECT_EQ(*reply, expected);
}

TEST(ArtPollReply, PortFieldsAndStatusBits) {
  auto packet = fx::artPollReply();
  packet[fx::numPortsAt + 1] = 4;
  const std::uint8_t types[] = {0xC0, 0x80, 0x40, 0x05};
  const std::uint8_t goodInput[] = {0x80, 0x00, 0x08, 0x04};
  const std::uint8_t goodOutput[] = {0x88, 0x08, 0x80, 0x77};
  const std::uint8_t swIn[] = {0x01, 0xF2, 0x03, 0x04};
  std::copy(std::begin(types), std::end(types), packet.begin() + fx::portTypesAt);
  std::copy(std::begin(goodInput), std::end(goodInput), packet.begin() + fx::goodInputAt);
  std::copy(std::begin(goodOutput), std::end(goodOutput), packet.begin() + fx::goodOutputAt);
  std::copy(std::begin(swIn), std::end(swIn), packet.begin() + fx::swInAt);
  const auto reply = readArtPollReply(packet);
  ASSERT_TRUE(reply);
  ASSERT_EQ(reply->ports.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    const auto& port = reply->ports[i];
    EXPECT_EQ(port.type, types[i]) << i;
    EXPECT_EQ(port.goodInput, goodInput[i]) << i;
    EXPECT_EQ(port.goodOutput, goodOutput[i]) << i;
    EXPECT_EQ(port.inputAddress, 288 + (swIn[i] & 0x0F)) << i;
  }
  EXPECT_EQ((std::vector<bool>{reply->ports[0].merging(), reply->ports[1].merging(), reply->ports[2].merging(),
                               reply->ports[3].merging()}),
            (std::vector<bool>{true, true, false, false}));

  // The description lists the merging outputs beside the live ones.
  const auto node = describeNode(*reply, fromNode);
  EXPECT_EQ(node.live, (std::vector<int>{291, 288}));
  EXPECT_EQ(node.merging, (std::vector<int>{291, 292}));

  // Names are cut at their first zero and otherwise left as sent.
  std::copy_n("  Hub\0junk", 10, packet.begin() + fx::shortNameAt);
  EXPECT_EQ(readArtPollReply(packet)->shortName, "  Hub");
  EXPECT_EQ(describeNode(*readArtPollReply(packet), fromNode).device, "Hub");
  EXPECT_EQ(readArtPollReply(packet)->declaredPorts, 4);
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
  expected.merging = std::vector<int>{};
  EXPECT_EQ(*node, expected);
}

// The page reads the record as JSON: the earlier keys keep their bytes and
// places, `cid` and `merging` come after them.
TEST(NodeJson, NewFieldsComeLast) {
  auto packet = fx::artPollReply();
  packet[fx::goodOutputAt + 1] = 0x08;  // port 2 merging
  std::fill_n(packet.begin() + fx::longNameAt, 64, 0);
  EXPECT_EQ(json::encode(toJson(*read(packet))),
            R"({"protocol":"Art-Net","device":"Stage L","ip":"192.168.1.50","manufacturer":"Artistic Licence",)"
            R"("ports":"2","universes":"291, 292","status":"odpověděl","detail":"Protocol: Art-Net\nIP: )"
            R"(192.168.1.50\nMAC: 00:1a:2b:3c:4d:5e\nShort name: Stage L\nLong name: \nOEM: 0x1234\nESTA: )"
            R"(0x414C\nPorts: 2\nport 1 universe 291\nport 2 universe 292","live":[291],"cid":"","merging":[292]})");

  DiscoveredNode source;
  source.protocol = "sACN";
  source.cid = "5a1e4d3c-2b1a-4908-9786-756453423120";
  EXPECT_EQ(json::encode(toJson(source)),
            R"({"protocol":"sACN","device":"","ip":"","manufacturer":"","ports":"","universes":"","status":"",)"
            R"("detail":"","live":null,"cid":"5a1e4d3c-2b1a-4908-9786-756453423120","merging":null})");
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
