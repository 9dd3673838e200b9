#pragma once
// The node record that discovery hands to the page: one Art-Net node or one
// sACN source, and the small text helpers of its description.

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
  std::optional<std::vector<int>> live;     // Port-Addresses being output; none for sACN
  std::string cid;                          // sACN: the source's CID, lower-case UUID text; empty for Art-Net
  std::optional<std::vector<int>> merging;  // Art-Net: Port-Addresses of output ports that merge; none for sACN

  bool operator==(const DiscoveredNode&) const = default;
};

// The record with its fields in declared order; `live` and `merging` are
// null when absent. `cid` and `merging` came last, so that every earlier
// field keeps its place:
//   "cid": "5a1e4d3c-2b1a-4908-9786-756453423120" for an sACN source, "" for
//          an Art-Net node; tells one source from another whatever its name,
//          the desk's own announcements included.
//   "merging": [291] for an Art-Net node whose output port at Port-Address 291
//          reports merging (GoodOutput bit 3, 0x08), [] when none does, null
//          for an sACN source.
json::Value toJson(const DiscoveredNode& node);

// Where a datagram came from, when the socket said.
using Sender = std::optional<boost::asio::ip::address>;

// The dotted IPv4 text of a sender: an IPv4 address, or an IPv4-mapped IPv6
// one. Empty for everything else, an absent sender included.
std::string senderIPv4(const Sender& sender);

// A name with white space (Unicode's, in UTF-8) removed at both ends.
std::string trimmedName(std::string_view name);

// Joins numbers in decimal, by default with ", ".
template <typename Numbers>
std::string joinNumbers(const Numbers& numbers, std::string_view separator = ", ") {
  std::string text;
  bool first = true;
  for (const auto number : numbers) {
    if (!first) text += separator;
    first = false;
    text += std::to_string(number);
  }
  return text;
}

}  // namespace desk::discovery
