// The output socket's frame reader, and the protocol check that follows it for
// every packet it yields: every length is checked before it is read.
#include "wire/frame_message.hpp"
#include "relay/policy.hpp"
#include "wire/packet_kind.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto result = desk::wire::readFrameMessage(std::span(data, size));
  if (const auto* frame = std::get_if<desk::wire::FrameMessage>(&result)) {
    for (const auto& packet : frame->packets) {
      (void)desk::wire::packetKind(packet.bytes);
      for (const auto& ip : packet.destinations) (void)desk::relay::allowedDestination(ip, packet.multicast);
    }
  }
  return 0;
}
