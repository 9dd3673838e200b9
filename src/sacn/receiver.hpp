#pragma once
// The desk's sACN receiver for the monitor: UDP 5568 joined to the groups of
// the watched universes, shared with other sACN programs on the computer
// (address reuse), read on a thread of its own. Groups are spread over as
// many sockets as the system's per-socket limit needs, each hearing only its
// own groups.

#include "net/ipv4.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <thread>
#include <vector>

namespace desk::sacn {

// At most this many universes are heard at once: the page's 99.
inline constexpr std::size_t maxWatched = 99;

struct Arrival {
  std::span<const std::uint8_t> packet;
  net::Ipv4 sender{};
};

// What a watch came to: the universes heard on at least one card, and those
// whose group no card could join.
struct Watching {
  std::vector<std::uint16_t> joined;
  std::vector<std::uint16_t> refused;
};

class Receiver {
 public:
  using Listener = std::function<void(const Arrival&)>;

  // `listener` runs on the receiver's thread for every datagram.
  explicit Receiver(Listener listener);
  ~Receiver();
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;

  // Hears the groups of `universes` (1 to 63999; the first `maxWatched` valid
  // ones) on the card that carries `card`, or on every multicast card when
  // none is given, and leaves every other group. Sockets left without a
  // group are closed, so nothing holds the port while nothing is watched.
  Watching watch(std::vector<std::uint16_t> universes, const std::optional<net::Ipv4>& card);

  // Datagrams read, and sockets open, for tests and benchmarks.
  std::uint64_t received() const { return received_; }
  std::size_t sockets() const;

 private:
  struct Member;
  struct Membership {
    std::uint16_t universe;
    net::Ipv4 card;
    bool operator==(const Membership&) const = default;
  };

  Watching apply(std::vector<std::uint16_t> universes, const std::optional<net::Ipv4>& card);
  bool join(const Membership& membership);
  void closeEmpty();
  Member* openMember();
  void read(Member& member);

  Listener listener_;
  boost::asio::io_context io_;
  std::vector<std::unique_ptr<Member>> members_;  // only touched on the receiver's thread
  std::atomic<std::uint64_t> received_{0};
  std::atomic<std::size_t> open_{0};
  std::thread thread_;  // declared last: it starts once the rest exists
};

}  // namespace desk::sacn
