#include "sacn/receiver.hpp"

#include "net/endpoints.hpp"
#include "platform/platform.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/multicast.hpp>
#include <boost/asio/post.hpp>

#include <algorithm>
#include <array>
#include <future>

namespace desk::sacn {
namespace {

namespace asio = boost::asio;
using udp = asio::ip::udp;

// 13,000 datagrams a second may arrive; a pause of the reading thread must
// not cost any of them.
constexpr int receiveBufferBytes = 1 << 20;
// Larger than any sACN packet, so that an oversized datagram still reads as one.
constexpr std::size_t datagramRoom = 2048;

asio::ip::address_v4 groupOf(std::uint16_t universe) {
  return asio::ip::address_v4(
      {239, 255, static_cast<std::uint8_t>(universe >> 8), static_cast<std::uint8_t>(universe & 0xff)});
}

// The cards to hear on: the one asked for, else every card that is up and
// can multicast, else loopback (a computer with no network), else whichever
// card the system picks (the wildcard address).
std::vector<net::Ipv4> cardsFor(const std::optional<net::Ipv4>& card) {
  if (card) return {*card};
  std::vector<platform::NetworkCard> cards;
  std::vector<net::Ipv4> network;
  std::vector<net::Ipv4> loopback;
  if (!platform::listCards(cards)) {
    for (const auto& c : cards) {
      if (!c.up || c.addresses.empty()) continue;
      if (c.loopback)
        loopback.push_back(c.addresses.front().ip);
      else if (c.multicast)
        network.push_back(c.addresses.front().ip);
    }
  }
  if (!network.empty()) return network;
  if (!loopback.empty()) return loopback;
  return {net::Ipv4{}};
}

}  // namespace

struct Receiver::Member {
  explicit Member(asio::io_context& io) : socket(io) {}
  udp::socket socket;
  std::vector<Membership> groups;
  std::size_t room = platform::groupsPerSocket();  // groups it may hold
  std::array<std::uint8_t, datagramRoom> buffer{};
};

Receiver::Receiver(Listener listener)
    : listener_(std::move(listener)), thread_([this] {
        auto guard = asio::make_work_guard(io_);
        io_.run();
      }) {}

Receiver::~Receiver() {
  io_.stop();
  thread_.join();
}

std::size_t Receiver::sockets() const {
  return open_;
}

Watching Receiver::watch(std::vector<std::uint16_t> universes, const std::optional<net::Ipv4>& card) {
  std::packaged_task<Watching()> task([&] { return apply(std::move(universes), card); });
  auto done = task.get_future();
  asio::post(io_, [&task] { task(); });
  return done.get();
}

Watching Receiver::apply(std::vector<std::uint16_t> universes, const std::optional<net::Ipv4>& card) {
  std::vector<std::uint16_t> wanted;
  for (const auto u : universes) {
    if (u < 1 || u > 63999 || std::find(wanted.begin(), wanted.end(), u) != wanted.end()) continue;
    if (wanted.size() == maxWatched) break;
    wanted.push_back(u);
  }
  std::vector<Membership> memberships;
  for (const auto& address : cardsFor(card))
    for (const auto u : wanted) memberships.push_back({u, address});

  // Leave first, so that the room it frees serves the new groups.
  for (auto& member : members_) {
    std::erase_if(member->groups, [&](const Membership& m) {
      if (std::find(memberships.begin(), memberships.end(), m) != memberships.end()) return false;
      boost::system::error_code ignored;
      member->socket.set_option(asio::ip::multicast::leave_group(groupOf(m.universe), asio::ip::address_v4(m.card)),
                                ignored);
      return true;
    });
  }
  closeEmpty();

  Watching outcome;
  for (const auto u : wanted) {
    bool heard = false;
    for (const auto& m : memberships) {
      if (m.universe != u) continue;
      const bool held = std::any_of(members_.begin(), members_.end(), [&](const auto& member) {
        return std::find(member->groups.begin(), member->groups.end(), m) != member->groups.end();
      });
      if (held || join(m)) heard = true;
    }
    (heard ? outcome.joined : outcome.refused).push_back(u);
  }
  // A socket opened for a join the system then refused holds no group.
  closeEmpty();
  return outcome;
}

void Receiver::closeEmpty() {
  std::erase_if(members_, [this](const std::unique_ptr<Member>& member) {
    if (!member->groups.empty()) return false;
    boost::system::error_code ignored;
    member->socket.close(ignored);
    --open_;
    return true;
  });
}

// Joins on a socket with room for the group, opening one when none has; a
// socket that refuses below the limit read is taken as full.
bool Receiver::join(const Membership& membership) {
  const auto option =
      asio::ip::multicast::join_group(groupOf(membership.universe), asio::ip::address_v4(membership.card));
  for (int attempt = 0; attempt < 2; ++attempt) {
    Member* member = nullptr;
    for (auto& m : members_)
      if (m->groups.size() < m->room) member = m.get();
    if (!member) member = openMember();
    if (!member) return false;
    boost::system::error_code error;
    member->socket.set_option(option, error);
    if (!error) {
      member->groups.push_back(membership);
      return true;
    }
    // ENOBUFS: this socket is full after all. Any other refusal is the card's.
    if (error != asio::error::no_buffer_space || member->groups.empty()) return false;
    member->room = member->groups.size();
  }
  return false;
}

Receiver::Member* Receiver::openMember() {
  auto member = std::make_unique<Member>(io_);
  auto& socket = member->socket;
  boost::system::error_code error;
  socket.open(udp::v4(), error);
  if (!error) socket.set_option(asio::socket_base::reuse_address(true), error);
  if (!error) error = platform::hearOwnGroupsOnly(socket);
  if (!error) socket.bind(udp::endpoint(asio::ip::address_v4::any(), net::sacnPort), error);
  if (!error) socket.non_blocking(true, error);
  if (error) return nullptr;
  boost::system::error_code ignored;
  socket.set_option(asio::socket_base::receive_buffer_size(receiveBufferBytes), ignored);
  ++open_;
  members_.push_back(std::move(member));
  read(*members_.back());
  return members_.back().get();
}

void Receiver::read(Member& member) {
  member.socket.async_wait(udp::socket::wait_read, [this, &member](const boost::system::error_code& error) {
    if (error) return;
    udp::endpoint from;
    for (;;) {
      boost::system::error_code failed;
      const auto got = member.socket.receive_from(asio::buffer(member.buffer), from, 0, failed);
      if (failed) break;
      ++received_;
      if (!from.address().is_v4()) continue;
      listener_({std::span<const std::uint8_t>(member.buffer.data(), got), from.address().to_v4().to_bytes()});
    }
    read(member);
  });
}

}  // namespace desk::sacn
