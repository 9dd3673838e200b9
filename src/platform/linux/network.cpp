#include "platform/platform.hpp"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstring>

namespace desk::platform {
namespace {

Ipv4Bytes bytesOf(const sockaddr* address) {
  Ipv4Bytes bytes{};
  const auto* in = reinterpret_cast<const sockaddr_in*>(address);
  std::memcpy(bytes.data(), &in->sin_addr.s_addr, 4);
  return bytes;
}

}  // namespace

boost::system::error_code listCards(std::vector<NetworkCard>& cards) {
  cards.clear();
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return {errno, boost::system::system_category()};
  // getifaddrs gives one entry per address; cards keep the order of their
  // first entry.
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    NetworkCard* card = nullptr;
    for (auto& known : cards) {
      if (known.name == entry->ifa_name) card = &known;
    }
    if (card == nullptr) {
      NetworkCard fresh;
      fresh.name = entry->ifa_name;
      fresh.index = if_nametoindex(entry->ifa_name);
      fresh.up = (entry->ifa_flags & IFF_UP) != 0;
      fresh.loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
      fresh.broadcast = (entry->ifa_flags & IFF_BROADCAST) != 0;
      fresh.multicast = (entry->ifa_flags & IFF_MULTICAST) != 0;
      cards.push_back(std::move(fresh));
      card = &cards.back();
    }
    if (entry->ifa_addr != nullptr && entry->ifa_addr->sa_family == AF_INET &&
        entry->ifa_netmask != nullptr) {
      card->addresses.push_back({bytesOf(entry->ifa_addr), bytesOf(entry->ifa_netmask)});
    }
  }
  freeifaddrs(list);
  return {};
}

// Route rows land with the network inventory work.
boost::system::error_code readRouteRows(std::vector<RouteRow>& rows) {
  rows.clear();
  return {};
}

}  // namespace desk::platform
