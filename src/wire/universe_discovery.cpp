#include "wire/universe_discovery.hpp"

#include "wire/bytes.hpp"

#include <algorithm>
#include <cstdio>

namespace desk::wire {
namespace {

constexpr std::uint16_t flags = 0x7000;  // above every PDU's 12-bit length

// A PDU's flags and length: the length counts from the field to the end.
bool lengthFits(std::span<const std::uint8_t> packet, std::size_t at) {
  return bigEndian16(packet, at) == (flags | (packet.size() - at));
}

}  // namespace

std::optional<DiscoveryPage> readUniverseDiscovery(std::span<const std::uint8_t> packet) {
  if (packet.size() < discoveryAt::list) return std::nullopt;
  if (!std::equal(acnPacketId.begin(), acnPacketId.end(), packet.begin() + e131At::acnId)) return std::nullopt;
  if (bigEndian32(packet, e131At::rootVector) != e131Vector::rootExtended ||
      bigEndian32(packet, e131At::framingVector) != e131Vector::framingDiscovery ||
      bigEndian32(packet, discoveryAt::layerVector) != e131Vector::discoveryList)
    return std::nullopt;

  DiscoveryPage page;
  std::copy_n(packet.begin() + e131At::cid, page.cid.size(), page.cid.begin());
  const auto name = packet.subspan(e131At::sourceName, e131SourceNameWidth);
  page.sourceName.assign(name.begin(), std::find(name.begin(), name.end(), 0));
  page.page = packet[discoveryAt::page];
  page.lastPage = packet[discoveryAt::lastPage];
  // A zero ends the list early; an odd last byte is not a number.
  for (std::size_t at = discoveryAt::list; at + 2 <= packet.size(); at += 2) {
    const auto universe = bigEndian16(packet, at);
    if (universe == 0) break;
    page.universes.push_back(universe);
  }
  return page;
}

bool isSendableUniverseDiscovery(std::span<const std::uint8_t> packet) {
  const auto page = readUniverseDiscovery(packet);
  if (!page || packet.size() % 2 != 0 || packet.size() > discoveryAt::list + 2 * discoveryPerPage) return false;
  if (bigEndian16(packet, e131At::preamble) != acnPreambleSize || bigEndian16(packet, e131At::postamble) != 0)
    return false;
  if (!lengthFits(packet, e131At::rootFlags) || !lengthFits(packet, e131At::framingFlags) ||
      !lengthFits(packet, discoveryAt::layerFlags))
    return false;
  if (bigEndian32(packet, discoveryAt::reserved) != 0 || page->page > page->lastPage) return false;
  // Every two bytes of the list are a universe: the reader stops at a zero.
  if (page->universes.size() != (packet.size() - discoveryAt::list) / 2) return false;
  std::uint16_t previous = 0;
  for (const auto universe : page->universes) {
    if (universe <= previous || universe > e131HighestUniverse) return false;
    previous = universe;
  }
  return true;
}

bool isE131Extended(std::span<const std::uint8_t> packet) {
  if (packet.size() < e131At::rootVector + 4) return false;
  return std::equal(acnPacketId.begin(), acnPacketId.end(), packet.begin() + e131At::acnId) &&
         bigEndian32(packet, e131At::rootVector) == e131Vector::rootExtended;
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
