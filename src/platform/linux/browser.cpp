#include "platform/platform.hpp"
#include "platform/process.hpp"

#include <sys/socket.h>

namespace desk::platform {

void openBrowser(const std::string& url) {
  process::startDetached({"xdg-open", url});
}

boost::system::error_code bindExclusive(boost::asio::ip::tcp::acceptor& acceptor,
                                        const boost::asio::ip::tcp::endpoint& endpoint) {
  boost::system::error_code error;
  acceptor.open(endpoint.protocol(), error);
  if (error) return error;
  // Linux refuses a second listener on the address even with SO_REUSEADDR;
  // the option only lets a restart bind while old connections sit in
  // TIME_WAIT. SO_REUSEPORT would share the port and is never set.
  acceptor.set_option(boost::asio::socket_base::reuse_address(true), error);
  if (error) return error;
  acceptor.bind(endpoint, error);
  if (error) return error;
  acceptor.listen(boost::asio::socket_base::max_listen_connections, error);
  return error;
}

}  // namespace desk::platform
