#include "relay/udp_senders.hpp"

#include "net/cards.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/multicast.hpp>
#include <boost/asio/ip/udp.hpp>

namespace desk::relay {
namespace {

namespace asio = boost::asio;
using udp = asio::ip::udp;

constexpr int multicastTtl = 20;

// Sockets need an I/O context to belong to; nothing ever runs it, since every
// operation here is synchronous.
asio::io_context& context() {
  static asio::io_context io;
  return io;
}

asio::ip::address_v4 addressOf(const net::Ipv4& ip) { return asio::ip::address_v4(ip); }

}  // namespace

boost::system::error_code writeUnicast(const std::optional<net::Ipv4>& source, const net::Ipv4& ip,
                                       std::uint16_t port, std::string_view packet) {
  boost::system::error_code error;
  udp::socket socket(context());
  socket.open(udp::v4(), error);
  if (error) return error;
  // Loopback destinations go out unbound, whatever the source.
  if (source && ip[0] != 127) socket.bind(udp::endpoint(addressOf(*source), 0), error);
  if (!error) socket.connect(udp::endpoint(addressOf(ip), port), error);
  if (!error) socket.send(asio::buffer(packet.data(), packet.size()), 0, error);
  boost::system::error_code ignored;
  socket.close(ignored);
  return error;
}

boost::system::error_code writeMulticast(const std::optional<net::Ipv4>& source, const net::Ipv4& group,
                                         std::uint16_t port, std::string_view packet) {
  boost::system::error_code error;
  udp::socket socket(context());
  socket.open(udp::v4(), error);
  if (error) return error;
  const auto local = source ? addressOf(*source) : asio::ip::address_v4::any();
  socket.bind(udp::endpoint(local, 0), error);
  if (!error && source) {
    platform::NetworkCard card;
    error = net::interfaceByIP(*source, card);
    // The card was found by this very address, so naming the address picks it.
    if (!error) socket.set_option(asio::ip::multicast::outbound_interface(local), error);
  }
  if (!error) socket.set_option(asio::ip::multicast::enable_loopback(true), error);
  if (!error) socket.set_option(asio::ip::multicast::hops(multicastTtl), error);
  if (!error) socket.send_to(asio::buffer(packet.data(), packet.size()), udp::endpoint(addressOf(group), port), 0, error);
  boost::system::error_code ignored;
  socket.close(ignored);
  return error;
}

}  // namespace desk::relay
