// Any datagram on the Art-Net port goes through the readers of heard ArtDmx,
// ArtSync and ArtPoll. At most one takes it, by its OpCode; what it takes
// lies inside the datagram and inside 15-bit Port-Addresses; and a whole
// ArtDmx is one the relay's check takes as ArtDmx too.
#include "wire/artnet_reader.hpp"
#include "wire/artnet_header.hpp"
#include "wire/packet_kind.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

using namespace desk::wire;

namespace {

template <typename Packet>
const Packet* taken(const ArtNetRead<Packet>& read) {
  if (const auto* refusal = std::get_if<ArtNetRefusal>(&read)) {
    if (refusalName(*refusal).empty()) __builtin_trap();
    return nullptr;
  }
  return &std::get<Packet>(read);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> datagram(data, size);
  const auto dmxRead = readArtDmx(datagram);
  const auto syncRead = readArtSync(datagram);
  const auto pollRead = readArtPoll(datagram);
  const auto* dmx = taken(dmxRead);
  const auto* sync = taken(syncRead);
  const auto* poll = taken(pollRead);
  if ((dmx != nullptr) + (sync != nullptr) + (poll != nullptr) > 1) __builtin_trap();
  const auto opCode = artNetOpCode(datagram);

  if (dmx) {
    if (opCode != opDmx || dmx->portAddress > 0x7FFF || dmx->slots.size() < 2 || dmx->slots.size() > 512 ||
        dmx->slots.data() != data + 18 || 18 + dmx->slots.size() > size)
      __builtin_trap();
    // Bytes past the slots change nothing.
    std::vector<std::uint8_t> padded(data, data + size);
    padded.resize(size + 7, 0xA5);
    const auto again = readArtDmx(padded);
    const auto* same = std::get_if<ArtDmxPacket>(&again);
    if (!same || same->portAddress != dmx->portAddress || same->sequence != dmx->sequence ||
        !std::equal(same->slots.begin(), same->slots.end(), dmx->slots.begin(), dmx->slots.end()))
      __builtin_trap();
    if (size == 530 && dmx->slots.size() == 512 && packetKind(datagram) != PacketKind::artDmx) __builtin_trap();
  }
  if (sync && (opCode != opSync || size < 14)) __builtin_trap();
  if (poll) {
    if (opCode != opPoll || size < 14) __builtin_trap();
    if (poll->target &&
        ((poll->flags & targetedMode) == 0 || size < 18 || poll->target->top > 0x7FFF || poll->target->bottom > 0x7FFF))
      __builtin_trap();
  }
  return 0;
}
