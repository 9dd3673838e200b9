#pragma once
// The desk's one Art-Net receiver: UDP 6454 on every card, opened once for
// the life of the service and shared with other Art-Net programs on the same
// computer (address reuse), read on a thread of its own from the start, so
// that no reply arrives before anyone listens. Each datagram goes to whoever
// listens for its OpCode (discovery for ArtPollReply, RDM for its packets).

#include "net/ipv4.hpp"
#include "platform/platform.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

namespace desk::artnet {

// Room for 250 nodes answering one poll at once (an ArtPollReply is 239
// bytes; the system counts its own bookkeeping per datagram too).
inline constexpr int receiveBufferBytes = 1 << 20;

// One datagram as a listener gets it.
struct Arrival {
  std::span<const std::uint8_t> packet;
  std::optional<net::Ipv4> sender;  // IPv4 sender, when the system said
  unsigned card = 0;                // arrival card index, 0 when unknown
  net::Ipv4 destination{};          // the address it was sent to, when the system said
};

class Port {
 public:
  using Listener = std::function<void(const Arrival&)>;

  Port() = default;
  ~Port();
  Port(const Port&) = delete;
  Port& operator=(const Port&) = delete;

  // Opens the port and starts reading; again after a failure, nothing while
  // open. The error says why the port cannot be had.
  boost::system::error_code open();
  bool isOpen() const;

  // Hands every datagram of `opCode` to `listener` (on the reading thread)
  // until the returned subscription is destroyed.
  class Subscription {
   public:
    Subscription() = default;
    Subscription(Subscription&& other) noexcept;
    Subscription& operator=(Subscription&& other) noexcept;
    ~Subscription();

   private:
    friend class Port;
    Subscription(Port* port, std::list<std::pair<std::uint16_t, Listener>>::iterator entry);
    void release();
    Port* port_ = nullptr;
    std::list<std::pair<std::uint16_t, Listener>>::iterator entry_;
  };
  Subscription listen(std::uint16_t opCode, Listener listener);

  // Sends one datagram to `to` on port 6454; with `source`, as from that
  // address (and so from its card).
  boost::system::error_code send(std::span<const std::uint8_t> packet, const net::Ipv4& to,
                                 const std::optional<net::Ipv4>& source = std::nullopt);

  // Datagrams read since open, for tests and benchmarks.
  std::size_t received() const;

 private:
  void readLoop();
  void deliver(std::span<const std::uint8_t> packet, const platform::ReceivedDatagram& datagram);

  mutable std::mutex openMu_;  // opening and sending
  boost::asio::io_context io_;
  boost::asio::ip::udp::socket socket_{io_};
  std::thread reader_;
  mutable std::mutex listenersMu_;
  std::list<std::pair<std::uint16_t, Listener>> listeners_;
  std::size_t received_ = 0;
};

}  // namespace desk::artnet
