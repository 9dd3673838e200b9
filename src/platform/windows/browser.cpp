#include "platform/platform.hpp"
#include "platform/process.hpp"

#include <winsock2.h>

namespace desk::platform {

void openBrowser(const std::string& url) {
  process::startDetached({"rundll32", "url.dll,FileProtocolHandler", url});
}

boost::system::error_code bindExclusive(boost::asio::ip::tcp::acceptor& acceptor,
                                        const boost::asio::ip::tcp::endpoint& endpoint) {
  boost::system::error_code error;
  acceptor.open(endpoint.protocol(), error);
  if (error) return error;
  // Without it Windows lets a second process bind the same port.
  const int exclusive = 1;
  if (setsockopt(acceptor.native_handle(), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
                 sizeof exclusive) != 0) {
    return {WSAGetLastError(), boost::system::system_category()};
  }
  acceptor.bind(endpoint, error);
  if (error) return error;
  acceptor.listen(boost::asio::socket_base::max_listen_connections, error);
  return error;
}

}  // namespace desk::platform
