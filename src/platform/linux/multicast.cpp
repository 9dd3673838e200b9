// Multicast listening on Linux: the per-socket group limit from /proc and
// IP_MULTICAST_ALL, which otherwise lets a wildcard socket hear every group
// joined anywhere on the computer.

#include "platform/platform.hpp"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <fstream>

namespace desk::platform {

std::size_t groupsPerSocket() {
  // The kernel's default when the setting cannot be read.
  constexpr std::size_t kernelDefault = 20;
  std::ifstream setting("/proc/sys/net/ipv4/igmp_max_memberships");
  long value = 0;
  if (!(setting >> value) || value <= 0) return kernelDefault;
  return static_cast<std::size_t>(value);
}

boost::system::error_code hearOwnGroupsOnly(boost::asio::ip::udp::socket& socket) {
  const int off = 0;
  if (setsockopt(socket.native_handle(), IPPROTO_IP, IP_MULTICAST_ALL, &off, sizeof off) != 0)
    return {errno, boost::system::system_category()};
  return {};
}

}  // namespace desk::platform
