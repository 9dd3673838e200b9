#include "wire/universe_discovery.hpp"

#include <algorithm>
#include <cstdio>

namespace desk::wire {
namespace {

// Fields by byte offset; vectors and 16-bit numbers are high byte first.
constexpr std::size_t preambleAt = 0;
constexpr std::size_t postambleAt = 2;
constexpr std::size_t packetIdAt = 4;
constexpr std::size_t rootLengthAt = 16;
constexpr std::array<std::uint8_t, 12> packetId = {'A', 'S', 'C', '-', 'E', '1', '.', '1', '7', 0, 0, 0};
constexpr std::size_t rootVectorAt = 18;
constexpr std::uint32_t rootExtended = 8;
constexpr std::size_t cidAt = 22;
constexpr std::size_t framingLengthAt = 38;
constexpr std::size_t framingVectorAt = 40;
constexpr std::uint32_t framingDiscovery = 2;
constexpr std::size_t sourceNameAt = 44;
constexpr std::size_t sourceNameWidth = 64;
constexpr std::size_t reservedAt = 108;
constexpr std::size_t discoveryLengthAt = 112;
constexpr std::size_t discoveryVectorAt = 114;
constexpr std::uint32_t universeList = 1;
constexpr std::size_t pageAt = 118;
constexpr std::size_t lastPageAt = 119;
constexpr std::size_t listAt = 120;  // also the length of a packet with an empty list
constexpr std::size_t universesPerPage = 512;
constexpr std::uint16_t highestDataUniverse = 63999;
constexpr std::uint16_t preambleSize = 0x0010;
constexpr std::uint16_t flags = 0x7000;  // above every PDU's 12-bit length

std::uint32_t vectorAt(std::span<const std::uint8_t> packet, std::size_t at) {
  return (std::uint32_t{packet[at]} << 24) | (std::uint32_t{packet[at + 1]} << 16) |
         (std::uint32_t{packet[at + 2]} << 8) | packet[at + 3];
}

std::uint16_t numberAt(std::span<const std::uint8_t> packet, std::size_t at) {
  return static_cast<std::uint16_t>((packet[at] << 8) | packet[at + 1]);
}

// A PDU's flags and length: the length counts from the field to the end.
bool lengthFits(std::span<const std::uint8_t> packet, std::size_t at) {
  return numberAt(packet, at) == (flags | (packet.size() - at));
}

}  // namespace

std::optional<DiscoveryPage> readUniverseDiscovery(std::span<const std::uint8_t> packet) {
  if (packet.size() < listAt) return std::nullopt;
  if (!std::equal(packetId.begin(), packetId.end(), packet.begin() + packetIdAt)) return std::nullopt;
  if (vectorAt(packet, rootVectorAt) != rootExtended || vectorAt(packet, framingVectorAt) != framingDiscovery ||
      vectorAt(packet, discoveryVectorAt) != universeList)
    return std::nullopt;

  DiscoveryPage page;
  std::copy_n(packet.begin() + cidAt, page.cid.size(), page.cid.begin());
  const auto name = packet.subspan(sourceNameAt, sourceNameWidth);
  page.sourceName.assign(name.begin(), std::find(name.begin(), name.end(), 0));
  page.page = packet[pageAt];
  page.lastPage = packet[lastPageAt];
  // A zero ends the list early; an odd last byte is not a number.
  for (std::size_t at = listAt; at + 2 <= packet.size(); at += 2) {
    const auto universe = numberAt(packet, at);
    if (universe == 0) break;
    page.universes.push_back(universe);
  }
  return page;
}

bool isSendableUniverseDiscovery(std::span<const std::uint8_t> packet) {
  const auto page = readUniverseDiscovery(packet);
  if (!page || packet.size() % 2 != 0 || packet.size() > listAt + 2 * universesPerPage) return false;
  if (numberAt(packet, preambleAt) != preambleSize || numberAt(packet, postambleAt) != 0) return false;
  if (!lengthFits(packet, rootLengthAt) || !lengthFits(packet, framingLengthAt) ||
      !lengthFits(packet, discoveryLengthAt))
    return false;
  if (vectorAt(packet, reservedAt) != 0 || page->page > page->lastPage) return false;
  // Every two bytes of the list are a universe: the reader stops at a zero.
  if (page->universes.size() != (packet.size() - listAt) / 2) return false;
  std::uint16_t previous = 0;
  for (const auto universe : page->universes) {
    if (universe <= previous || universe > highestDataUniverse) return false;
    previous = universe;
  }
  return true;
}

bool isE131Extended(std::span<const std::uint8_t> packet) {
  if (packet.size() < rootVectorAt + 4) return false;
  return std::equal(packetId.begin(), packetId.end(), packet.begin() + packetIdAt) &&
         vectorAt(packet, rootVectorAt) == rootExtended;
}

std::string cidText(const Cid& cid) {
  std::string text;
  for (std::size_t i = 0; i < cid.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned>(cid[i]));
    text += digits;
  }
  return text;
}

}  // namespace desk::wire
