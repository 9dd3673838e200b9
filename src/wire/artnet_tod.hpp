#pragma once
// Art-Net 4 tables of devices: the ArtTodRequest and ArtTodControl the desk
// sends to a node, and the reader of the ArtTodData it answers with.

#include "wire/rdm.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace desk::wire {

inline constexpr std::size_t artTodRequestLength = 56;
inline constexpr std::size_t artTodControlLength = 24;
inline constexpr std::size_t todRequestAddresses = 32;  // room in one ArtTodRequest

// A request for the tables of up to 32 Port-Addresses of one Net (the high
// seven bits); `addresses` are their low bytes. More than 32 are cut.
std::array<std::uint8_t, artTodRequestLength> artTodRequest(std::uint8_t net, std::span<const std::uint8_t> addresses);

// AtcFlush for one Port-Address: the node forgets its table and discovers again.
std::array<std::uint8_t, artTodControlLength> artTodFlush(int portAddress);

inline constexpr std::uint8_t todFull = 0x00;
inline constexpr std::uint8_t todNak = 0xFF;

// One block of a node's table of devices for one Port-Address.
struct TodBlock {
  std::uint8_t port = 0;       // physical port, 1 to 4
  std::uint8_t bindIndex = 0;  // which of the node's replies the port belongs to
  int portAddress = 0;         // Net and Address together, 15 bits
  std::uint8_t response = todFull;
  std::uint16_t uidTotal = 0;     // UIDs in the whole table
  std::uint8_t blockCount = 0;    // number of this block, 0 for the first
  std::uint8_t declaredUids = 0;  // UidCount as sent
  std::vector<Uid> uids;          // those of them the packet holds

  bool operator==(const TodBlock&) const = default;
};

// The block, or nothing for any other datagram.
std::optional<TodBlock> readArtTodData(std::span<const std::uint8_t> packet);

// A whole ArtTodData, for tests and fake nodes: `uids` after the fixed fields.
std::vector<std::uint8_t> artTodData(const TodBlock& block);

}  // namespace desk::wire
