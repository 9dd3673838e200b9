#include "discovery_bytes.hpp"
#include "wire/packet_kind.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

namespace desk::wire {
namespace {

TEST(PacketKind, DiscoveryAndExtendedByTheirFieldsDmxByLength) {
  namespace fx = discovery::fixtures;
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
  for (const auto& c : cases) EXPECT_EQ(packetKind(c.packet), c.kind) << c.what;
}

}  // namespace
}  // namespace desk::wire
