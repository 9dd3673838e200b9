/*
 * Sends 150 small datagrams over loopback in one sendDatagrams call and checks the result from
 * both ends. Each payload is its own index in two bytes, so the receiving side can tell which
 * datagrams came and in what order. The error list, matched by index, must show failures just
 * where the destination port was 0, and the arrivals must be the remaining 144.
 */
#include "platform/platform.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace desk::platform {
namespace {

namespace asio = boost::asio;
using udp = asio::ip::udp;

// A batch longer than one system call takes, with failures first, on both
// sides of a call's edge and last (port 0 is refused before routing): each
// datagram gets its own outcome, and every one that left arrives once, in
// order.
TEST(SendDatagrams, EachGetsItsOwnOutcome) {
  asio::io_context io;
  udp::socket receiver(io, udp::endpoint(asio::ip::address_v4::loopback(), 0));
  udp::socket sender(io, udp::v4());
  const std::vector<std::size_t> failing{0, 1, 63, 64, 100, 149};
  constexpr std::size_t count = 150;

  std::vector<std::array<std::uint8_t, 2>> payloads(count);
  std::vector<OutgoingDatagram> datagrams;
  for (std::size_t i = 0; i < count; ++i) {
    payloads[i] = {static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)};
    const bool fails = std::find(failing.begin(), failing.end(), i) != failing.end();
    const udp::endpoint to(asio::ip::address_v4::loopback(), fails ? 0 : receiver.local_endpoint().port());
    datagrams.push_back({to, payloads[i]});
  }
  // Every entry starts as an error, so a success has to be written by the call; one it left
  // untouched would show up as a failure.
  std::vector<boost::system::error_code> errors(count, asio::error::fault);
  sendDatagrams(sender, datagrams, errors);

  std::vector<std::size_t> expected;
  for (std::size_t i = 0; i < count; ++i) {
    const bool fails = std::find(failing.begin(), failing.end(), i) != failing.end();
    EXPECT_EQ(errors[i].failed(), fails) << "datagram " << i << ": " << errors[i].message();
    if (!fails) expected.push_back(i);
  }

  receiver.non_blocking(true);
  std::vector<std::size_t> arrived;
  // UDP promises no delivery, so a lost datagram must end in a failed comparison after five
  // seconds, not in an endless wait.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (arrived.size() < expected.size() && std::chrono::steady_clock::now() < until) {
    std::array<std::uint8_t, 16> bytes{};
    boost::system::error_code error;
    const std::size_t got = receiver.receive(asio::buffer(bytes), 0, error);
    // Nothing has arrived yet; this is the only error that means trying again.
    if (error == asio::error::would_block) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    ASSERT_FALSE(error) << error.message();
    ASSERT_EQ(got, 2u);
    arrived.push_back(std::size_t{bytes[0]} << 8 | bytes[1]);
  }
  EXPECT_EQ(arrived, expected);
}

}  // namespace
}  // namespace desk::platform
