// A search in progress takes whatever arrives on the Art-Net port from its
// node: tables, answers, and anything else, in any order.
#include "rdm/session.hpp"

#include <cstddef>
#include <cstdint>

using namespace desk;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const net::Ipv4 node{10, 0, 0, 2};
  auto now = rdm::Clock::time_point{} + std::chrono::hours(1);
  rdm::Limits limits;
  limits.maxDevices = 64;
  rdm::Session session({0x7FF0, 1}, limits, now);
  session.findDevices({{node, {0, 1}}}, false, now);
  (void)session.due(now);
  // Datagrams are split at each byte pair 0xFF 0xFE; the clock moves between them.
  const std::span<const std::uint8_t> input(data, size);
  std::size_t from = 0;
  while (from <= size) {
    std::size_t end = from;
    while (end + 1 < size && !(input[end] == 0xFF && input[end + 1] == 0xFE)) ++end;
    if (end + 1 >= size) end = size;
    session.receive(node, input.subspan(from, end - from), now);
    now += std::chrono::milliseconds(50);
    (void)session.due(now);
    from = end + 2;
  }
  if (session.devices().size() > limits.maxDevices) __builtin_trap();
  return 0;
}
