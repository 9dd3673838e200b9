#include "artnet/port.hpp"

#include "net/endpoints.hpp"
#include "wire/artnet_header.hpp"

#include <boost/asio/ip/address_v4.hpp>

#include <array>

namespace desk::artnet {
namespace {

namespace asio = boost::asio;
using udp = asio::ip::udp;

// Larger than any Art-Net packet the desk reads (ArtTodData of 200 UIDs is 1228).
constexpr std::size_t datagramRoom = 2048;

}  // namespace

Port::~Port() {
  io_.stop();
  if (reader_.joinable()) reader_.join();
}

boost::system::error_code Port::open() {
  const std::lock_guard lock(openMu_);
  if (socket_.is_open()) return {};
  boost::system::error_code error;
  socket_.open(udp::v4(), error);
  // Other Art-Net programs on this computer bind the same port: each of
  // them hears broadcasts, and none is locked out.
  if (!error) socket_.set_option(asio::socket_base::reuse_address(true), error);
  if (!error) socket_.bind(udp::endpoint(asio::ip::address_v4::any(), net::artNetPort), error);
  if (!error) error = platform::reportArrivalCard(socket_);
  if (error) {
    boost::system::error_code ignored;
    socket_.close(ignored);
    return error;
  }
  // A smaller buffer than asked for still works, just with less room.
  boost::system::error_code ignored;
  socket_.set_option(asio::socket_base::receive_buffer_size(receiveBufferBytes), ignored);
  socket_.set_option(asio::socket_base::broadcast(true), ignored);
  if (reader_.joinable()) {
    io_.stop();
    reader_.join();
  }
  io_.restart();
  reader_ = std::thread([this] { readLoop(); });
  return {};
}

bool Port::isOpen() const {
  const std::lock_guard lock(openMu_);
  return socket_.is_open();
}

void Port::readLoop() {
  std::array<std::uint8_t, datagramRoom> buffer;
  std::function<void()> wait = [&] {
    socket_.async_wait(udp::socket::wait_read, [&](const boost::system::error_code& error) {
      if (error) return;
      platform::ReceivedDatagram datagram;
      while (!platform::receiveWaiting(socket_, buffer, datagram))
        deliver(std::span<const std::uint8_t>(buffer.data(), std::min(datagram.length, buffer.size())), datagram);
      wait();
    });
  };
  wait();
  io_.run();
}

void Port::deliver(std::span<const std::uint8_t> packet, const platform::ReceivedDatagram& datagram) {
  const auto opCode = wire::artNetOpCode(packet);
  const std::lock_guard lock(listenersMu_);
  ++received_;
  if (!opCode) return;
  Arrival arrival{packet, std::nullopt, datagram.card, datagram.destination};
  if (datagram.sender && datagram.sender->address().is_v4())
    arrival.sender = datagram.sender->address().to_v4().to_bytes();
  for (const auto& [wanted, listener] : listeners_)
    if (wanted == *opCode) listener(arrival);
}

Port::Subscription Port::listen(std::uint16_t opCode, Listener listener) {
  const std::lock_guard lock(listenersMu_);
  listeners_.emplace_back(opCode, std::move(listener));
  return Subscription(this, std::prev(listeners_.end()));
}

boost::system::error_code Port::send(std::span<const std::uint8_t> packet, const net::Ipv4& to,
                                     const std::optional<net::Ipv4>& source) {
  const std::lock_guard lock(openMu_);
  if (!socket_.is_open()) return asio::error::not_connected;
  const udp::endpoint target(asio::ip::address_v4(to), net::artNetPort);
  if (source) return platform::sendFromAddress(socket_, packet, target, *source);
  boost::system::error_code error;
  socket_.send_to(asio::buffer(packet.data(), packet.size()), target, 0, error);
  return error;
}

std::size_t Port::received() const {
  const std::lock_guard lock(listenersMu_);
  return received_;
}

Port::Subscription::Subscription(Port* port, std::list<std::pair<std::uint16_t, Listener>>::iterator entry)
    : port_(port), entry_(entry) {}

Port::Subscription::Subscription(Subscription&& other) noexcept : port_(other.port_), entry_(other.entry_) {
  other.port_ = nullptr;
}

Port::Subscription& Port::Subscription::operator=(Subscription&& other) noexcept {
  if (this != &other) {
    release();
    port_ = other.port_;
    entry_ = other.entry_;
    other.port_ = nullptr;
  }
  return *this;
}

Port::Subscription::~Subscription() {
  release();
}

void Port::Subscription::release() {
  if (port_ == nullptr) return;
  // Waits for a delivery in progress: a listener never runs after this.
  const std::lock_guard lock(port_->listenersMu_);
  port_->listeners_.erase(entry_);
  port_ = nullptr;
}

}  // namespace desk::artnet
