#pragma once
// What one discovery run has heard, as node records in the order first heard:
// one per Art-Net node (its first reply) and one per sACN source, its pages
// merged.

#include "discovery/node.hpp"
#include "discovery/sacn_source.hpp"
#include "wire/artpoll.hpp"
#include "wire/universe_discovery.hpp"

#include <map>
#include <string>
#include <variant>
#include <vector>

namespace desk::discovery {

class Findings {
 public:
  // A node is known by its address; later replies from it are dropped.
  void addReply(const wire::PollReply& reply, const Sender& sender);
  // A source is known by its address, CID and name together, so that two
  // sources that share a CID by mistake still show as two.
  void addPage(const wire::DiscoveryPage& page, const Sender& sender);

  std::vector<DiscoveredNode> nodes() const;

 private:
  struct HeardSource {
    SacnSource source;
    Sender sender;
  };
  std::vector<std::variant<DiscoveredNode, HeardSource>> heard_;
  std::map<std::string, std::size_t> byKey_;  // key -> place in heard_
};

}  // namespace desk::discovery
