// Any datagram on the sACN port goes through the reader of heard E1.31. What
// it takes lies inside the datagram and inside the ranges the reader
// promises, bytes past the packet change nothing, and a whole data packet is
// one the relay's check takes as E1.31 data too.
#include "wire/e131_reader.hpp"
#include "wire/packet_kind.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

using namespace desk::wire;

namespace {

bool isUniverse(std::uint16_t number) {
  return number >= 1 && number <= 63999;
}

bool sameData(const E131DataPacket& a, const E131DataPacket& b) {
  return a.cid == b.cid && a.sourceName == b.sourceName && a.priority == b.priority && a.syncAddress == b.syncAddress &&
         a.sequence == b.sequence && a.options == b.options && a.universe == b.universe && a.startCode == b.startCode &&
         a.slots.size() == b.slots.size() && std::equal(a.slots.begin(), a.slots.end(), b.slots.begin());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> datagram(data, size);
  const auto read = readE131(datagram);
  if (const auto* refusal = std::get_if<E131Refusal>(&read)) {
    if (refusalName(*refusal).empty()) __builtin_trap();
    return 0;
  }

  std::vector<std::uint8_t> padded(data, data + size);
  padded.resize(size + 7, 0xA5);
  const auto again = readE131(padded);
  if (again.index() != read.index()) __builtin_trap();

  if (const auto* sync = std::get_if<E131SyncPacket>(&read)) {
    if (size < 49 || !isUniverse(sync->syncAddress) || std::get<E131SyncPacket>(again) != *sync) __builtin_trap();
    return 0;
  }
  const auto& packet = std::get<E131DataPacket>(read);
  if (packet.slots.data() != data + 126 || packet.slots.size() > 512 || 126 + packet.slots.size() > size)
    __builtin_trap();
  const auto* name = reinterpret_cast<const char*>(data + 44);
  if (packet.sourceName.data() != name || packet.sourceName.size() > 64 ||
      packet.sourceName.find('\0') != std::string_view::npos)
    __builtin_trap();
  if (!isUniverse(packet.universe) || (packet.syncAddress != 0 && !isUniverse(packet.syncAddress)) ||
      packet.priority > 200)
    __builtin_trap();
  (void)packet.meaning();
  if (!sameData(std::get<E131DataPacket>(again), packet)) __builtin_trap();
  if (size == 638 && packet.slots.size() == 512 && packetKind(datagram) != PacketKind::e131Data) __builtin_trap();
  return 0;
}
