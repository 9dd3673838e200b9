#pragma once
// One discovery run: an ArtPoll broadcast, then 800 ms of listening for
// ArtPollReply on the Art-Net port and E1.31 universe discovery on the sACN port.

#include "artnet/port.hpp"
#include "discovery/interfaces.hpp"
#include "discovery/node.hpp"
#include "net/ipv4.hpp"

#include <optional>
#include <string>
#include <vector>

namespace desk::discovery {

struct RunResult {
  std::vector<DiscoveredNode> nodes;  // in the order they were accepted
  std::string note;                   // one line for the user
};

// Runs once over the service's Art-Net port (which already listens when the
// poll goes out), tied to the card that carries `source` when one is given.
RunResult discoverNodes(artnet::Port& port, const std::optional<net::Ipv4>& source);

// Where the ArtPoll goes: the limited broadcast without a source; with one,
// the directed broadcast of the first listed address equal to it, when its
// mask reads as an address.
net::Ipv4 pollBroadcast(const std::optional<net::Ipv4>& source, const std::vector<HostInterface>& cards);
net::Ipv4 pollBroadcast(const std::optional<net::Ipv4>& source);

// The user's note for what a run saw: `notes` so far, then the counts.
std::string runNote(std::vector<std::string> notes, const std::vector<DiscoveredNode>& nodes);

}  // namespace desk::discovery
