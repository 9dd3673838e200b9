#include "wire/artdmx.hpp"

#include <algorithm>

namespace desk::wire {
namespace {

constexpr std::array<std::uint8_t, 8> artNetId = {'A', 'r', 't', '-', 'N', 'e', 't', 0};
constexpr std::uint16_t opDmx = 0x5000;
constexpr std::uint8_t protocolVersion = 14;

}  // namespace

ArtDmx artDmx(std::uint32_t portAddress, const Slots& slots, std::uint8_t sequence) {
  ArtDmx packet{};
  std::ranges::copy(artNetId, packet.begin() + artDmxAt::id);
  packet[artDmxAt::opcode] = opDmx & 0xff;
  packet[artDmxAt::opcode + 1] = opDmx >> 8;
  packet[artDmxAt::versionHi] = 0;
  packet[artDmxAt::versionLo] = protocolVersion;
  packet[artDmxAt::sequence] = sequence;
  packet[artDmxAt::physical] = 0;
  const auto address = portAddress & 0x7fff;
  packet[artDmxAt::subUni] = address & 0xff;
  packet[artDmxAt::net] = static_cast<std::uint8_t>(address >> 8);
  packet[artDmxAt::lengthHi] = dmxSlotCount >> 8;
  packet[artDmxAt::lengthLo] = dmxSlotCount & 0xff;
  std::ranges::copy(slots, packet.begin() + artDmxAt::data);
  return packet;
}

}  // namespace desk::wire
