// Datagram batches: sendmmsg takes up to a chunk of datagrams per call.

#include "platform/platform.hpp"

#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace desk::platform {
namespace {

constexpr std::size_t chunk = 64;

}  // namespace

void sendDatagrams(boost::asio::ip::udp::socket& socket, std::span<const OutgoingDatagram> datagrams,
                   std::span<boost::system::error_code> errors) {
  std::array<mmsghdr, chunk> messages;
  std::array<iovec, chunk> parts;
  std::size_t next = 0;
  while (next < datagrams.size()) {
    const std::size_t count = std::min(chunk, datagrams.size() - next);
    for (std::size_t i = 0; i < count; ++i) {
      const auto& datagram = datagrams[next + i];
      parts[i] = {const_cast<std::uint8_t*>(datagram.bytes.data()), datagram.bytes.size()};
      messages[i] = {};
      // sendmmsg only reads the address, though the field is not const.
      messages[i].msg_hdr.msg_name = const_cast<sockaddr*>(datagram.to.data());
      messages[i].msg_hdr.msg_namelen = static_cast<socklen_t>(datagram.to.size());
      messages[i].msg_hdr.msg_iov = &parts[i];
      messages[i].msg_hdr.msg_iovlen = 1;
    }
    int sent;
    do {
      sent = sendmmsg(socket.native_handle(), messages.data(), static_cast<unsigned>(count), 0);
    } while (sent < 0 && errno == EINTR);
    // After a datagram that fails, the call returns the count sent before it
    // and the error is lost; the next call starts there and reports it.
    if (sent > 0) {
      for (int i = 0; i < sent; ++i) errors[next++] = {};
    } else {
      errors[next++] = {sent < 0 ? errno : EIO, boost::system::system_category()};
    }
  }
}

}  // namespace desk::platform
