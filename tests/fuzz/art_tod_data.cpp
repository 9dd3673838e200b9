// Any datagram on the Art-Net port goes through the ArtTodData reader.
#include "wire/artnet_tod.hpp"

#include <cstddef>
#include <cstdint>

using namespace desk::wire;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> packet(data, size);
  const auto block = readArtTodData(packet);
  if (!block) return 0;
  // Only whole UIDs that the packet holds, never more than it declares.
  if (block->uids.size() > block->declaredUids || 28 + block->uids.size() * 6 > size) __builtin_trap();
  if (block->portAddress < 0 || block->portAddress > 0x7FFF) __builtin_trap();
  const auto written = artTodData(*block);
  const auto again = readArtTodData(written);
  if (!again || again->uids != block->uids || again->portAddress != block->portAddress) __builtin_trap();
  return 0;
}
