#include "discovery/findings.hpp"

#include "discovery/describe.hpp"

namespace desk::discovery {

void Findings::addReply(const wire::PollReply& reply, const Sender& sender) {
  const std::string key = "artnet:" + replyIP(reply, sender);
  if (!byKey_.try_emplace(key, heard_.size()).second) return;
  heard_.emplace_back(describeNode(reply, sender));
}

void Findings::addPage(const wire::DiscoveryPage& page, const Sender& sender) {
  const std::string key = "sacn:" + senderIPv4(sender) + ":" + wire::cidText(page.cid) + ":" + page.sourceName;
  const auto [known, added] = byKey_.try_emplace(key, heard_.size());
  if (added) heard_.emplace_back(HeardSource{{}, sender});
  std::get<HeardSource>(heard_[known->second]).source.add(page);
}

std::vector<DiscoveredNode> Findings::nodes() const {
  std::vector<DiscoveredNode> list;
  list.reserve(heard_.size());
  for (const auto& entry : heard_) {
    if (const auto* node = std::get_if<DiscoveredNode>(&entry)) {
      list.push_back(*node);
    } else {
      const auto& heard = std::get<HeardSource>(entry);
      list.push_back(describeSource(heard.source, heard.sender));
    }
  }
  return list;
}

}  // namespace desk::discovery
