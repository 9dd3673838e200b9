// Any datagram on the Art-Net port goes through the ArtRdm reader, the RDM
// frame reader and the readers of the parameters the desk asks for.
#include "wire/artnet_rdm.hpp"
#include "wire/rdm.hpp"

#include <cstddef>
#include <cstdint>

using namespace desk::wire;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> packet(data, size);
  const auto carried = readArtRdm(packet);
  if (!carried) return 0;
  if (carried->portAddress < 0 || carried->portAddress > 0x7FFF) __builtin_trap();
  const auto read = readRdmFrame(carried->frame);
  if (read.fault != RdmFault::none) return 0;
  const auto& message = read.message;
  if (message.data.size() > maxParameterData) __builtin_trap();
  // A frame that was read is written back byte for byte.
  const auto again = rdmFrame(message);
  if (again.size() > carried->frame.size() || !std::equal(again.begin(), again.end(), carried->frame.begin()))
    __builtin_trap();
  (void)readDeviceInfo(message.data);
  (void)readPersonality(message.data);
  (void)readWord(message.data);
  if (const auto description = readPersonalityDescription(message.data))
    if (description->description.size() > maxLabel) __builtin_trap();
  if (readLabel(message.data).size() > maxLabel) __builtin_trap();
  (void)uidText(message.source);
  return 0;
}
