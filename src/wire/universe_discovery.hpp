#pragma once
// Reader of E1.31 universe-discovery packets: which universes an sACN source
// says it transmits, one page of its list per packet.

#include "wire/e131.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace desk::wire {

// What one universe-discovery packet says.
struct DiscoveryPage {
  Cid cid{};
  std::string sourceName;  // cut at its first zero byte, otherwise as sent
  std::uint8_t page = 0;
  std::uint8_t lastPage = 0;
  std::vector<std::uint16_t> universes;  // in packet order; a zero ends the list

  bool operator==(const DiscoveryPage&) const = default;
};

// The page, or nothing for any other datagram, E1.31 data and sync included.
std::optional<DiscoveryPage> readUniverseDiscovery(std::span<const std::uint8_t> packet);

// Whether `packet` is a whole universe-discovery packet as E1.31 has a
// source send one: every length field agrees with the size, reserved bytes
// are zero, the page is at most the last page, and the list holds at most 512
// data universes (1 to 63999) in rising order. Narrower than the reader,
// which takes what receivers must tolerate.
bool isSendableUniverseDiscovery(std::span<const std::uint8_t> packet);

// Whether `packet` starts with an E1.31 root layer whose vector says
// extended (universe discovery or sync) rather than data.
bool isE131Extended(std::span<const std::uint8_t> packet);

// The CID in the usual text form, lower case: 8-4-4-4-12 hex digits.
std::string cidText(const Cid& cid);

}  // namespace desk::wire
