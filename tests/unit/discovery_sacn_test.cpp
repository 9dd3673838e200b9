#include "discovery/sacn_discovery.hpp"
#include "discovery_bytes.hpp"

#include <gtest/gtest.h>

namespace desk::discovery {
namespace {

namespace fx = fixtures;
using boost::asio::ip::make_address;

const Sender fromSource = make_address("10.0.0.9");

std::optional<DiscoveredNode> read(const fx::Bytes& packet, const Sender& sender = fromSource) {
  return parseSacnDiscovery(packet, sender);
}

TEST(SacnDiscovery, ListedUniversesGiveTheWholeRecord) {
  const auto node = read(fx::sacnDiscovery({1, 2, 512}));
  ASSERT_TRUE(node);
  DiscoveredNode expected;
  expected.protocol = "sACN";
  expected.device = "Console A";
  expected.ip = "10.0.0.9";
  expected.universes = "1, 2, 512";
  expected.status = "discovery";
  expected.detail =
      "Protocol: sACN\nIP: 10.0.0.9\nSource: Console A\nUniverses: 1, 2, 512\n"
      "Poslouchá se jen Universe Discovery, ne SLP.";
  EXPECT_EQ(*node, expected);
  EXPECT_FALSE(node->live) << "sACN records carry no live list";
}

TEST(SacnDiscovery, UniverseList) {
  auto odd = fx::sacnDiscovery({7, 8});
  odd.push_back(0x01);  // a single last byte is no number
  ASSERT_EQ(odd.size(), 125u);
  struct Case {
    const char* what;
    fx::Bytes packet;
    const char* universes;
  };
  const Case cases[] = {
      {"empty list, 120 bytes", fx::sacnDiscovery({}), ""},
      {"one universe, 122 bytes", fx::sacnDiscovery({1}), "1"},
      {"two universes, 124 bytes", fx::sacnDiscovery({1, 2}), "1, 2"},
      {"a zero ends the list", fx::sacnDiscovery({1, 0, 5}), "1"},
      {"odd length", odd, "7, 8"},
      {"highest number", fx::sacnDiscovery({65535, 64214}), "65535, 64214"},
  };
  for (const auto& c : cases) {
    const auto node = read(c.packet);
    ASSERT_TRUE(node) << c.what;
    EXPECT_EQ(node->universes, c.universes) << c.what;
    EXPECT_NE(node->detail.find(std::string("\nUniverses: ") + c.universes + "\nPoslouchá"), std::string::npos)
        << c.what;
  }
}

TEST(SacnDiscovery, OnlyUniverseDiscoveryIsAccepted) {
  const auto good = fx::sacnDiscovery({1});
  auto cut = fx::sacnDiscovery({});
  cut.pop_back();
  EXPECT_FALSE(read(cut)) << "119 bytes";

  struct Case {
    const char* what;
    std::size_t at;
    std::uint8_t value;
  };
  const Case declined[] = {
      {"E1.31 data packet (root vector 4)", fx::sacnRootVectorAt + 3, 0x04},
      {"synchronization packet (framing vector 1)", fx::sacnFramingVectorAt + 3, 0x01},
      {"framing vector with a high byte", fx::sacnFramingVectorAt, 0x01},
      {"identifier not ending in three zeros", 15, 0x20},
      {"identifier misspelt", 4, 'a'},
      {"universe discovery vector 2", fx::sacnDiscoveryVectorAt + 3, 0x02},
  };
  for (const auto& c : declined) {
    auto packet = good;
    packet[c.at] = c.value;
    EXPECT_FALSE(read(packet)) << c.what;
  }
}

TEST(SacnDiscovery, SourceNameAndSender) {
  auto unnamed = fx::sacnDiscovery({3});
  std::fill_n(unnamed.begin() + fx::sacnSourceNameAt, 64, 0);

  auto anonymous = read(unnamed, std::nullopt);
  EXPECT_EQ(anonymous->device, "");
  EXPECT_EQ(anonymous->ip, "");
  EXPECT_EQ(anonymous->detail,
            "Protocol: sACN\nIP: \nSource: \nUniverses: 3\nPoslouchá se jen Universe Discovery, ne SLP.");

  EXPECT_EQ(read(unnamed)->device, "10.0.0.9");
  EXPECT_EQ(read(unnamed, make_address("::ffff:10.0.0.10"))->ip, "10.0.0.10");
  EXPECT_EQ(read(unnamed, make_address("2001:db8::1"))->ip, "");

  auto full = fx::sacnDiscovery({3});
  std::fill_n(full.begin() + fx::sacnSourceNameAt, 64, 'S');
  full[fx::sacnSourceNameAt] = ' ';
  EXPECT_EQ(read(full)->device, std::string(63, 'S')) << "a name filling the field is used whole, trimmed";
}

}  // namespace
}  // namespace desk::discovery
