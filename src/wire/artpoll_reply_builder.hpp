#pragma once
// The ArtPollReply packets the desk answers an ArtPoll with. It lists the
// Port-Addresses it listens to as output ports, so that controllers which
// send ArtDmx only to the nodes that ask for a Port-Address send it to the
// desk too.

#include "wire/artpoll.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace desk::wire {

using ArtPollReplyPacket = std::array<std::uint8_t, artPollReplyLength>;

inline constexpr std::size_t mostListenedPorts = 99;

struct DeskAddress {
  std::array<std::uint8_t, 4> ip{};
  std::array<std::uint8_t, 6> mac{};
};

struct ListenedPort {
  std::uint16_t portAddress = 0;  // 0 to 32767; higher ones are left out
  bool hearing = false;           // data arrives for it now (GoodOutputA's "outputting")
};

// Every reply for `ports`: a reply holds up to four Port-Addresses of one Net
// and Sub-Net, so they are sorted and grouped, four at most to a reply, with
// BindIndex 1, 2, 3, … in that order. No ports give one reply without ports.
// Only the first 99 entries are read (the desk never listens to more); a
// Port-Address given twice is listed once, hearing when either entry says so.
// `replyCount` is the NodeReport's counter, shown modulo 10000.
std::vector<ArtPollReplyPacket> deskPollReplies(const DeskAddress& desk, std::span<const ListenedPort> ports,
                                                unsigned replyCount);

// Whether a reply looks like one a desk sends: its short name, OEM and ESTA
// codes. Another desk on the network is a listener like a node; only the
// caller knows whether the address is this computer's.
bool isDeskPollReply(const PollReply& reply);

}  // namespace desk::wire
