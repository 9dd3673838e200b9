// The output socket's frame reader, and the protocol check that follows it for
// every packet it yields: every length is checked before it is read.
#include "relay/frame_message.hpp"
#include "relay/policy.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto result = desk::relay::readFrameMessage(std::span(data, size));
  if (const auto* frame = std::get_if<desk::relay::FrameMessage>(&result)) {
    for (const auto& packet : frame->packets) {
      (void)desk::relay::packetKind(packet.bytes);
      for (const auto& ip : packet.destinations) (void)desk::relay::allowedDestination(ip, packet.multicast);
    }
  }
  return 0;
}
