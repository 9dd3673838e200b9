#include "wire/artnet_tod.hpp"

#include "wire/artnet_header.hpp"
#include "wire/bytes.hpp"

#include <algorithm>

namespace desk::wire {
namespace {

// ArtTodRequest and ArtTodControl fields, by byte offset.
constexpr std::size_t requestNetAt = 21;
constexpr std::size_t requestCommandAt = 22;  // 0x00 TodFull
constexpr std::size_t addressCountAt = 23;
constexpr std::size_t addressesAt = 24;
constexpr std::size_t controlNetAt = 21;
constexpr std::size_t controlCommandAt = 22;
constexpr std::size_t controlAddressAt = 23;
constexpr std::uint8_t atcFlush = 0x01;

// ArtTodData fields.
constexpr std::size_t rdmVersionAt = 12;
constexpr std::size_t portAt = 13;
constexpr std::size_t bindIndexAt = 20;
constexpr std::size_t netAt = 21;
constexpr std::size_t commandResponseAt = 22;
constexpr std::size_t addressAt = 23;
constexpr std::size_t uidTotalAt = 24;  // high byte first
constexpr std::size_t blockCountAt = 26;
constexpr std::size_t uidCountAt = 27;
constexpr std::size_t todAt = 28;
constexpr std::uint8_t rdmVersion = 0x01;  // E1.20

}  // namespace

std::array<std::uint8_t, artTodRequestLength> artTodRequest(std::uint8_t net, std::span<const std::uint8_t> addresses) {
  auto packet = artNetPacket<artTodRequestLength>(opTodRequest);
  const auto count = std::min(addresses.size(), todRequestAddresses);
  packet[requestNetAt] = net & 0x7F;
  packet[requestCommandAt] = 0x00;
  packet[addressCountAt] = static_cast<std::uint8_t>(count);
  std::copy_n(addresses.begin(), count, packet.begin() + addressesAt);
  return packet;
}

std::array<std::uint8_t, artTodControlLength> artTodFlush(int portAddress) {
  auto packet = artNetPacket<artTodControlLength>(opTodControl);
  packet[controlNetAt] = static_cast<std::uint8_t>((portAddress >> 8) & 0x7F);
  packet[controlCommandAt] = atcFlush;
  packet[controlAddressAt] = static_cast<std::uint8_t>(portAddress & 0xFF);
  return packet;
}

std::optional<TodBlock> readArtTodData(std::span<const std::uint8_t> packet) {
  if (packet.size() < todAt || artNetOpCode(packet) != opTodData) return std::nullopt;
  TodBlock block;
  block.port = packet[portAt];
  block.bindIndex = packet[bindIndexAt];
  block.portAddress = ((packet[netAt] & 0x7F) << 8) | packet[addressAt];
  block.response = packet[commandResponseAt];
  block.uidTotal = bigEndian16(packet, uidTotalAt);
  block.blockCount = packet[blockCountAt];
  block.declaredUids = packet[uidCountAt];
  const std::size_t held = std::min<std::size_t>(block.declaredUids, (packet.size() - todAt) / uidLength);
  block.uids.reserve(held);
  for (std::size_t i = 0; i < held; ++i) block.uids.push_back(readUid(packet.subspan(todAt + i * uidLength)));
  return block;
}

std::vector<std::uint8_t> artTodData(const TodBlock& block) {
  const auto head = artNetPacket<todAt>(opTodData);
  std::vector<std::uint8_t> packet(todAt);
  std::copy(head.begin(), head.end(), packet.begin());
  packet.reserve(todAt + block.uids.size() * uidLength);
  packet[rdmVersionAt] = rdmVersion;
  packet[portAt] = block.port;
  packet[bindIndexAt] = block.bindIndex;
  packet[netAt] = static_cast<std::uint8_t>((block.portAddress >> 8) & 0x7F);
  packet[commandResponseAt] = block.response;
  packet[addressAt] = static_cast<std::uint8_t>(block.portAddress & 0xFF);
  packet[uidTotalAt] = static_cast<std::uint8_t>(block.uidTotal >> 8);
  packet[uidTotalAt + 1] = static_cast<std::uint8_t>(block.uidTotal & 0xFF);
  packet[blockCountAt] = block.blockCount;
  packet[uidCountAt] = static_cast<std::uint8_t>(block.uids.size());
  for (const auto& uid : block.uids) writeUid(packet, uid);
  return packet;
}

}  // namespace desk::wire
