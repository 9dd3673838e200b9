#include "discovery_bytes.hpp"
#include "dmx_bytes.hpp"
#include "wire/packet_kind.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>

#include <optional>
#include <utility>
#include <vector>

namespace desk::wire {
namespace {

TEST(PacketKind, DiscoveryAndExtendedByTheirFields) {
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
      // The length alone makes no DMX packet.
      {"zeros of ArtDmx length", fx::zeros(530), std::nullopt},
      {"zeros of E1.31 data length", fx::zeros(638), std::nullopt},
      {"529 bytes", fx::zeros(529), std::nullopt},
      {"universe discovery", fx::sacnDiscovery({1, 2}), PacketKind::universeDiscovery},
      {"universe discovery, empty list", fx::sacnDiscovery({}), PacketKind::universeDiscovery},
      {"zeros of a discovery packet's length", fx::zeros(124), std::nullopt},
      {"discovery length, data vector", dataVector, std::nullopt},
      {"universe 0 listed", fx::sacnDiscovery({1, 0}), std::nullopt},
      {"universe discovery of E1.31 data length", discovery638, PacketKind::universeDiscovery},
      {"universe discovery of ArtDmx length", discovery530, PacketKind::universeDiscovery},
      {"extended, E1.31 data length, list not rising", discovery638Falling, std::nullopt},
      // A data root vector over a discovery packet's other layers is no data packet.
      {"E1.31 data vector, 638 bytes of discovery", data638, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(packetKind(c.packet), c.kind) << c.what;
}

using fixtures::artDmx;
using fixtures::Bytes;
using fixtures::e131Data;

Bytes with(Bytes packet, std::size_t at, std::initializer_list<std::uint8_t> bytes) {
  fixtures::put(packet, at, bytes);
  return packet;
}

// DMX is what its fields say it is; any one of them wrong, and the packet is
// refused whatever its length.
TEST(PacketKind, DmxByItsFields) {
  struct Case {
    const char* what;
    Bytes packet;
    std::optional<PacketKind> kind;
  };
  auto longer = artDmx();
  longer.push_back(0);
  auto cut = e131Data(1);
  cut.resize(530);
  const Case cases[] = {
      {"ArtDmx", artDmx(), PacketKind::artDmx},
      {"ArtDmx, protocol version 15", with(artDmx(), 10, {0x00, 0x0f}), PacketKind::artDmx},
      {"ArtDmx, protocol version 0x100", with(artDmx(), 10, {0x01, 0x00}), PacketKind::artDmx},
      {"ArtDmx, protocol version 13", with(artDmx(), 10, {0x00, 0x0d}), std::nullopt},
      {"ArtDmx, OpCode high byte first", with(artDmx(), 8, {0x50, 0x00}), std::nullopt},
      {"ArtPoll's OpCode", with(artDmx(), 8, {0x00, 0x20}), std::nullopt},
      {"ID without its zero", with(artDmx(), 7, {'!'}), std::nullopt},
      {"ID in lower case", with(artDmx(), 0, {'a'}), std::nullopt},
      {"ArtDmx of 531 bytes", longer, std::nullopt},
      {"E1.31 data, universe 1", e131Data(1), PacketKind::e131Data},
      {"E1.31 data, universe 63999", e131Data(63999), PacketKind::e131Data},
      {"E1.31 data, universe 0", e131Data(0), std::nullopt},
      {"E1.31 data, universe 64000", e131Data(64000), std::nullopt},
      {"E1.31 data, universe 65535", e131Data(65535), std::nullopt},
      {"preamble size 0", with(e131Data(1), 1, {0x00}), std::nullopt},
      {"packet identifier changed", with(e131Data(1), 8, {'X'}), std::nullopt},
      {"root vector extended", with(e131Data(1), 21, {0x08}), std::nullopt},
      {"framing vector 1", with(e131Data(1), 43, {0x01}), std::nullopt},
      {"DMP vector 1", with(e131Data(1), 117, {0x01}), std::nullopt},
      {"E1.31 data cut to Art-Net's length", cut, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(packetKind(c.packet), c.kind) << c.what;
  EXPECT_EQ(e131Universe(e131Data(0x1234)), 0x1234);
}

}  // namespace
}  // namespace desk::wire
