#include "platform/platform.hpp"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace desk::platform {
namespace {

Ipv4Bytes bytesOf(const sockaddr* address) {
  Ipv4Bytes bytes{};
  const auto* in = reinterpret_cast<const sockaddr_in*>(address);
  std::memcpy(bytes.data(), &in->sin_addr.s_addr, 4);
  return bytes;
}

// An address with a label ("eth0:1") is listed under the label, which the
// kernel does not know as a card; the card is the part before the colon.
unsigned cardIndex(const std::string& name) {
  if (const unsigned index = if_nametoindex(name.c_str())) return index;
  const auto colon = name.find(':');
  if (colon == std::string::npos) return 0;
  return if_nametoindex(name.substr(0, colon).c_str());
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
      fresh.index = cardIndex(entry->ifa_name);
      fresh.up = (entry->ifa_flags & IFF_UP) != 0;
      fresh.loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
      fresh.broadcast = (entry->ifa_flags & IFF_BROADCAST) != 0;
      fresh.multicast = (entry->ifa_flags & IFF_MULTICAST) != 0;
      cards.push_back(std::move(fresh));
      card = &cards.back();
    }
    if (entry->ifa_addr != nullptr && entry->ifa_addr->sa_family == AF_INET && entry->ifa_netmask != nullptr) {
      card->addresses.push_back({bytesOf(entry->ifa_addr), bytesOf(entry->ifa_netmask)});
    }
  }
  freeifaddrs(list);
  return {};
}

// The main IPv4 table as the kernel prints it in /proc/net/route: one row per
// line after the header, addresses as the hex of their in-memory 32-bit
// value (so copying that value back gives the bytes in network order).
boost::system::error_code readRouteRows(std::vector<RouteRow>& rows) {
  rows.clear();
  std::ifstream table("/proc/net/route");
  if (!table) return {errno != 0 ? errno : ENOENT, boost::system::system_category()};
  std::string line;
  std::getline(table, line);  // header
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string name;
    std::uint32_t destination = 0, gateway = 0, mask = 0;
    unsigned flags = 0, use = 0;
    long long references = 0, metric = 0;  // printed signed: a metric of 2^32 - 1 reads -1
    fields >> name >> std::hex >> destination >> gateway >> flags >> std::dec >> references >> use >> metric >>
        std::hex >> mask;
    if (!fields) continue;
    RouteRow row;
    std::memcpy(row.destination.data(), &destination, 4);
    std::memcpy(row.nextHop.data(), &gateway, 4);
    std::memcpy(row.mask.data(), &mask, 4);
    row.interfaceIndex = if_nametoindex(name.c_str());
    row.metric = static_cast<std::uint32_t>(metric);
    rows.push_back(row);
  }
  return {};
}

}  // namespace desk::platform
