#include "wire/artdmx.hpp"

#include "wire/artnet_header.hpp"

#include <algorithm>

namespace desk::wire {

ArtDmx artDmx(std::uint32_t portAddress, const Slots& slots, std::uint8_t sequence) {
  auto packet = artNetPacket<artDmxLength>(opDmx);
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
