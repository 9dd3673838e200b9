#include "discovery/describe.hpp"
#include "discovery/findings.hpp"
#include "discovery/sacn_source.hpp"
#include "discovery_bytes.hpp"
#include "wire/universe_discovery.hpp"

#include <gtest/gtest.h>

#include <numeric>

namespace desk::discovery {
namespace {

namespace fx = fixtures;
using namespace wire;
using boost::asio::ip::make_address;

const Sender fromSource = make_address("10.0.0.9");

// The reader and the description of a source heard with this one page.
std::optional<DiscoveredNode> read(const fx::Bytes& packet, const Sender& sender = fromSource) {
  const auto page = readUniverseDiscovery(packet);
  if (!page) return std::nullopt;
  SacnSource source;
  source.add(*page);
  return describeSource(source, sender);
}

TEST(SacnDiscovery, PacketGivesTheTypedRecord) {
  const auto page = readUniverseDiscovery(fx::sacnDiscovery({1, 2, 512}, 1, 3));
  ASSERT_TRUE(page);
  DiscoveryPage expected;
  expected.cid = {0x5A, 0x1E, 0x4D, 0x3C, 0x2B, 0x1A, 0x49, 0x08, 0x97, 0x86, 0x75, 0x64, 0x53, 0x42, 0x31, 0x20};
  expected.sourceName = "Console A";
  expected.page = 1;
  expected.lastPage = 3;
  expected.universes = {1, 2, 512};
  EXPECT_EQ(*page, expected);
  EXPECT_EQ(cidText(page->cid), fx::sacnCidText);
  EXPECT_EQ(cidText(Cid{}), "00000000-0000-0000-0000-000000000000");

  auto padded = fx::sacnDiscovery({});
  std::copy_n(" Desk\0x", 7, padded.begin() + fx::sacnSourceNameAt);
  EXPECT_EQ(readUniverseDiscovery(padded)->sourceName, " Desk") << "cut at the zero, not trimmed";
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
  expected.cid = fx::sacnCidText;
  EXPECT_EQ(*node, expected);
  EXPECT_FALSE(node->live) << "sACN records carry no live list";
  EXPECT_FALSE(node->merging);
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

std::vector<std::uint16_t> numbers(std::uint16_t first, std::uint16_t last) {
  std::vector<std::uint16_t> list(last - first + 1);
  std::iota(list.begin(), list.end(), first);
  return list;
}

// A source of 600 universes sends them on two pages: 1 to 512, 513 to 600.
TEST(Findings, PagesOfOneSourceMergeInPageOrder) {
  const auto first = fx::sacnDiscovery(numbers(1, 512), 0, 1);
  const auto second = fx::sacnDiscovery(numbers(513, 600), 1, 1);
  ASSERT_EQ(first.size(), 1144u);
  const auto all = joinNumbers(numbers(1, 600));
  for (const bool reversed : {false, true}) {
    Findings found;
    for (const auto* packet : reversed ? std::vector{&second, &first} : std::vector{&first, &second})
      found.addPage(*readUniverseDiscovery(*packet), fromSource);
    found.addPage(*readUniverseDiscovery(first), fromSource);  // a page heard again changes nothing
    const auto nodes = found.nodes();
    ASSERT_EQ(nodes.size(), 1u) << (reversed ? "second page first" : "first page first");
    EXPECT_EQ(nodes[0].universes, all);
    EXPECT_NE(nodes[0].detail.find("\nUniverses: " + all + "\n"), std::string::npos);
  }
}

TEST(Findings, SourcesAreToldApartByAddressCidAndName) {
  const auto page = *readUniverseDiscovery(fx::sacnDiscovery({1}));
  auto otherCid = page;
  otherCid.cid[15] ^= 1;
  otherCid.universes = {2};
  auto otherName = page;
  otherName.sourceName = "Console B";
  otherName.universes = {3};

  Findings found;
  found.addPage(page, fromSource);
  found.addPage(otherCid, fromSource);
  found.addPage(page, make_address("10.0.0.10"));  // a second desk with the same CID
  found.addPage(otherName, fromSource);
  found.addPage(page, fromSource);
  const auto nodes = found.nodes();
  ASSERT_EQ(nodes.size(), 4u);
  EXPECT_EQ(nodes[0].universes, "1");
  EXPECT_EQ(nodes[1].universes, "2");
  EXPECT_EQ(nodes[1].cid, "5a1e4d3c-2b1a-4908-9786-756453423121");
  EXPECT_EQ(nodes[2].ip, "10.0.0.10");
  EXPECT_EQ(nodes[3].device, "Console B");
}

TEST(Findings, ArtNetNodesKeepTheirFirstReplyAndPlace) {
  auto reply = *readArtPollReply(fx::artPollReply());
  auto later = reply;
  later.shortName = "Later";
  Findings found;
  found.addReply(reply, make_address("10.0.0.20"));
  found.addPage(*readUniverseDiscovery(fx::sacnDiscovery({5})), fromSource);
  found.addReply(later, make_address("10.0.0.20"));
  found.addReply(later, std::nullopt);  // known by the packet's own address, 10.0.0.7
  const auto nodes = found.nodes();
  ASSERT_EQ(nodes.size(), 3u);
  EXPECT_EQ(nodes[0].device, "Stage L");
  EXPECT_EQ(nodes[1].protocol, "sACN");
  EXPECT_EQ(nodes[2].ip, "10.0.0.7");
}

TEST(SacnDiscovery, SendableOnlyWhenEveryFieldAgrees) {
  const auto good = fx::sacnDiscovery({1, 2, 63999}, 0, 1);
  EXPECT_TRUE(isSendableUniverseDiscovery(good));
  EXPECT_TRUE(isSendableUniverseDiscovery(fx::sacnDiscovery({})));
  EXPECT_TRUE(isSendableUniverseDiscovery(fx::sacnDiscovery(numbers(1, 512))));

  struct Case {
    const char* what;
    fx::Bytes packet;
  };
  const auto changed = [&](std::size_t at, std::uint8_t value) {
    auto packet = good;
    packet[at] = value;
    return packet;
  };
  auto odd = good;
  odd.push_back(0);
  auto longer = good;
  longer.insert(longer.end(), {0x00, 0x05});  // lengths no longer fit
  const Case refused[] = {
      {"E1.31 data vector", changed(fx::sacnRootVectorAt + 3, 0x04)},
      {"preamble size", changed(1, 0x11)},
      {"post-amble size", changed(3, 0x01)},
      {"root length", changed(17, good[17] + 1)},
      {"framing length", changed(39, good[39] - 1)},
      {"discovery length", changed(113, good[113] + 2)},
      {"root flags", changed(16, good[16] & 0x0F)},
      {"reserved bytes", changed(fx::sacnReservedAt + 2, 0x01)},
      {"page after the last page", changed(118, 2)},
      {"odd length", odd},
      {"list longer than its lengths say", longer},
      {"universe 0 inside the list", fx::sacnDiscovery({1, 0, 5})},
      {"universe 64000", fx::sacnDiscovery({64000})},
      {"universe 64214", fx::sacnDiscovery({64214})},
      {"falling order", fx::sacnDiscovery({2, 1})},
      {"a universe twice", fx::sacnDiscovery({3, 3})},
      {"513 universes on one page", fx::sacnDiscovery(numbers(1, 513))},
      {"too short", fx::Bytes(good.begin(), good.begin() + 119)},
  };
  for (const auto& c : refused) EXPECT_FALSE(isSendableUniverseDiscovery(c.packet)) << c.what;
}

}  // namespace
}  // namespace desk::discovery
