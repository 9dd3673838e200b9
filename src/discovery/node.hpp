#pragma once
// The node record that discovery hands to the page: one Art-Net node or one
// sACN source, and the small helpers both packet readers share.

#include "json/value.hpp"

#include <boost/asio/ip/address.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace desk::discovery {

// Texts are the bytes the packet held; the JSON writer replaces what is not
// UTF-8.
struct DiscoveredNode {
  std::string protocol;
  std::string device;
  std::string ip;
  std::string manufacturer;
  std::string ports;
  std::string universes;
  std::string status;
  std::string detail;
  std::optional<std::vector<int>> live;  // Port-Addresses being output; none for sACN

  bool operator==(const DiscoveredNode&) const = default;
};

// The record with its fields in declared order; `live` is null when absent.
json::Value toJson(const DiscoveredNode& node);

// Where a datagram came from, when the socket said.
using Sender = std::optional<boost::asio::ip::address>;

// The dotted IPv4 text of a sender: an IPv4 address, or an IPv4-mapped IPv6
// one. Empty for everything else, an absent sender included.
std::string senderIPv4(const Sender& sender);

// The name held in a fixed-width field: cut at its first zero byte (the whole
// field without one), white space (Unicode's, in UTF-8) removed at both ends.
std::string cString(std::string_view raw);

// Joins numbers in decimal with ", ".
template <typename Numbers>
std::string joinNumbers(const Numbers& numbers) {
  std::string text;
  for (const auto number : numbers) {
    if (!text.empty()) text += ", ";
    text += std::to_string(number);
  }
  return text;
}

}  // namespace desk::discovery
