#include "discovery_bytes.hpp"
#include "relay/policy.hpp"
#include "wire/packet_kind.hpp"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace desk::relay {
namespace {

TEST(AllowedDestination, Table) {
  struct Case {
    const char* ip;
    bool multicast;
    const char* refusal;  // nullptr: allowed
  };
  const Case cases[] = {
      {"", false, "Cílová IP není IPv4."},
      {"::1", true, "Cílová IP není IPv4."},
      {"255.255.255.255", true, "Broadcast se neposílá."},
      {"255.255.255.255", false, "Broadcast se neposílá."},
      {"224.0.0.1", true, "sACN multicast je adresa 239.255."},
      {"239.254.0.1", true, "sACN multicast je adresa 239.255."},
      {"10.0.0.1", true, "sACN multicast je adresa 239.255."},
      {"239.255.0.1", true, nullptr},
      {"::ffff:239.255.1.2", true, nullptr},
      {"239.255.0.1", false, "Multicast patří jen sACN."},
      {"10.0.0.255", false, nullptr},
      {"224.0.0.1", false, nullptr},
      {"127.0.0.1", false, nullptr},
      {"0.0.0.0", false, nullptr},
  };
  for (const auto& c : cases) {
    const auto refusal = allowedDestination(net::ipv4Form(c.ip), c.multicast);
    if (c.refusal == nullptr)
      EXPECT_FALSE(refusal) << c.ip;
    else
      EXPECT_EQ(refusal.value_or("allowed"), c.refusal) << c.ip << (c.multicast ? " multicast" : " unicast");
  }
}

TEST(PacketKind, DiscoveryAndExtendedByTheirFieldsDmxByLength) {
  namespace fx = discovery::fixtures;
  using wire::PacketKind;
  struct Case {
    const char* what;
    fx::Bytes packet;
    std::optional<PacketKind> kind;
  };
  auto dataVector = fx::sacnDiscovery({1});
  dataVector[fx::sacnRootVectorAt + 3] = 0x04;
  // Lists of 205 and 259 universes make packets of 530 and 638 bytes.
  const auto firstUniverses = [](std::uint16_t count) {
    std::vector<std::uint16_t> list(count);
    for (std::uint16_t i = 0; i < count; ++i) list[i] = static_cast<std::uint16_t>(i + 1);
    return list;
  };
  const auto discovery638 = fx::sacnDiscovery(firstUniverses(259));
  const auto discovery530 = fx::sacnDiscovery(firstUniverses(205));
  auto discovery638Falling = discovery638;
  std::swap(discovery638Falling[637], discovery638Falling[635]);
  auto data638 = discovery638;
  data638[fx::sacnRootVectorAt + 3] = 0x04;
  const Case cases[] = {
      {"ArtDmx length", fx::zeros(530), PacketKind::artDmx},
      {"E1.31 data length", fx::zeros(638), PacketKind::e131Data},
      {"529 bytes", fx::zeros(529), std::nullopt},
      {"universe discovery", fx::sacnDiscovery({1, 2}), PacketKind::universeDiscovery},
      {"universe discovery, empty list", fx::sacnDiscovery({}), PacketKind::universeDiscovery},
      {"zeros of a discovery packet's length", fx::zeros(124), std::nullopt},
      {"discovery length, data vector", dataVector, std::nullopt},
      {"universe 0 listed", fx::sacnDiscovery({1, 0}), std::nullopt},
      {"universe discovery of E1.31 data length", discovery638, PacketKind::universeDiscovery},
      {"universe discovery of ArtDmx length", discovery530, PacketKind::universeDiscovery},
      {"extended, E1.31 data length, list not rising", discovery638Falling, std::nullopt},
      {"E1.31 data vector, 638 bytes", data638, PacketKind::e131Data},
  };
  for (const auto& c : cases) EXPECT_EQ(wire::packetKind(c.packet), c.kind) << c.what;
}

TEST(AllowedAnnouncement, OnlyItsGroupAndPortByMulticast) {
  constexpr std::string_view refusal = "sACN Universe Discovery jde jen na 239.255.250.214, port 5568.";
  struct Case {
    const char* ip;
    bool multicast;
    std::int64_t port;
    bool allowed;
  };
  const Case cases[] = {
      {"239.255.250.214", true, 5568, true},
      {"::ffff:239.255.250.214", true, 5568, true},
      {"239.255.250.214", false, 5568, false},
      {"239.255.0.1", true, 5568, false},
      {"239.255.250.214", true, 6454, false},
      {"10.0.0.7", false, 5568, false},
      {"", true, 5568, false},
  };
  for (const auto& c : cases) {
    const auto answer = allowedAnnouncement(net::ipv4Form(c.ip), c.multicast, c.port);
    if (c.allowed)
      EXPECT_FALSE(answer) << c.ip << " " << c.port;
    else
      EXPECT_EQ(answer.value_or("allowed"), refusal) << c.ip << (c.multicast ? " multicast " : " unicast ") << c.port;
  }
}

}  // namespace
}  // namespace desk::relay
