#include "wire/artnet_reader.hpp"

#include "wire/artdmx.hpp"
#include "wire/artnet_header.hpp"
#include "wire/bytes.hpp"

#include <algorithm>

namespace desk::wire {
namespace {

constexpr std::size_t shortestArtPoll = artPollAt::diagPriority + 1;
constexpr std::size_t targetEnd = artPollAt::targetBottom + 2;

// The checks every packet makes after its own least length: ID, OpCode and
// a protocol version of 14 or more.
std::optional<ArtNetRefusal> headerRefusal(std::span<const std::uint8_t> datagram, std::uint16_t opCode) {
  if (!std::equal(artNetId.begin(), artNetId.end(), datagram.begin())) return ArtNetRefusal::notArtNet;
  if (artNetOpCode(datagram) != opCode) return ArtNetRefusal::opcode;
  if (bigEndian16(datagram, protocolVersionAt) < artNetProtocolVersion) return ArtNetRefusal::version;
  return std::nullopt;
}

}  // namespace

std::string_view refusalName(ArtNetRefusal refusal) {
  switch (refusal) {
    case ArtNetRefusal::tooShort: return "tooShort";
    case ArtNetRefusal::notArtNet: return "notArtNet";
    case ArtNetRefusal::opcode: return "opcode";
    case ArtNetRefusal::version: return "version";
    case ArtNetRefusal::length: return "length";
    case ArtNetRefusal::cutShort: return "cutShort";
  }
  return "unknown";
}

ArtNetRead<ArtDmxPacket> readArtDmx(std::span<const std::uint8_t> datagram) {
  if (datagram.size() < artDmxAt::data) return ArtNetRefusal::tooShort;
  if (const auto refusal = headerRefusal(datagram, opDmx)) return *refusal;
  const std::size_t length = bigEndian16(datagram, artDmxAt::lengthHi);
  if (length < 2 || length > dmxSlotCount) return ArtNetRefusal::length;
  if (artDmxAt::data + length > datagram.size()) return ArtNetRefusal::cutShort;

  ArtDmxPacket dmx;
  dmx.sequence = datagram[artDmxAt::sequence];
  dmx.physical = datagram[artDmxAt::physical];
  // Net's top bit is outside the 15-bit Port-Address.
  dmx.portAddress = static_cast<std::uint16_t>((datagram[artDmxAt::net] & 0x7f) << 8 | datagram[artDmxAt::subUni]);
  dmx.slots = datagram.subspan(artDmxAt::data, length);
  return dmx;
}

ArtNetRead<ArtSyncPacket> readArtSync(std::span<const std::uint8_t> datagram) {
  if (datagram.size() < artSyncLength) return ArtNetRefusal::tooShort;
  if (const auto refusal = headerRefusal(datagram, opSync)) return *refusal;
  return ArtSyncPacket{};
}

ArtNetRead<ArtPollPacket> readArtPoll(std::span<const std::uint8_t> datagram) {
  if (datagram.size() < shortestArtPoll) return ArtNetRefusal::tooShort;
  if (const auto refusal = headerRefusal(datagram, opPoll)) return *refusal;

  ArtPollPacket poll;
  poll.flags = datagram[artPollAt::flags];
  poll.diagPriority = datagram[artPollAt::diagPriority];
  if ((poll.flags & targetedMode) != 0 && datagram.size() >= targetEnd) {
    const auto portAddress = [&](std::size_t at) {
      return static_cast<std::uint16_t>(bigEndian16(datagram, at) & 0x7fff);
    };
    poll.target = PortAddressRange{portAddress(artPollAt::targetBottom), portAddress(artPollAt::targetTop)};
  }
  return poll;
}

}  // namespace desk::wire
