// Datagram batches: Windows has no call that sends several, so one at a time.

#include "platform/platform.hpp"

namespace desk::platform {

void sendDatagrams(boost::asio::ip::udp::socket& socket, std::span<const OutgoingDatagram> datagrams,
                   std::span<boost::system::error_code> errors) {
  for (std::size_t i = 0; i < datagrams.size(); ++i) {
    const auto& datagram = datagrams[i];
    socket.send_to(boost::asio::buffer(datagram.bytes.data(), datagram.bytes.size()), datagram.to, 0, errors[i]);
  }
}

}  // namespace desk::platform
