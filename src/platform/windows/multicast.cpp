// Multicast listening on Windows: a socket hears only the groups it joined,
// and Winsock sets no small limit of its own; the common one of 20 keeps both
// systems spreading groups the same way.

#include "platform/platform.hpp"

namespace desk::platform {

std::size_t groupsPerSocket() {
  return 20;
}

boost::system::error_code hearOwnGroupsOnly(boost::asio::ip::udp::socket&) {
  return {};
}

}  // namespace desk::platform
