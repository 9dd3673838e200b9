#pragma once
// The relay: one packet at a time, its delivery planned (kind, source,
// policy, destinations) and then sent. The outcome is plain, so that /send,
// /send-frame and the service's own output each answer in their own form.

#include "net/ipv4.hpp"

#include <boost/json/value.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace desk::relay {

// One packet as /send and /send-frame ask for it: addresses as text. The
// texts are views into the JSON value it was read from.
struct SendRequest {
  std::string_view ip;
  std::vector<std::string_view> ips;
  std::string_view source;
  std::int64_t port = 0;
  bool multicast = false;
  std::string_view packet;  // base64
};

// Decodes one request record; nothing when a field has the wrong type or the
// value is neither an object nor null. The value must outlive the request.
std::optional<SendRequest> decodeSendRequest(const boost::json::value& value);

// Where one packet is asked to go, its addresses already read.
struct Destinations {
  std::optional<net::Ipv4> source;  // nothing: the system's choice
  bool sourceUnreadable = false;    // a source was named that is no IPv4 address
  std::int64_t port = 0;
  bool multicast = false;
  std::vector<std::optional<net::Ipv4>> ips;  // with multicast, the group alone
};

// Where a packet goes once the policy let it through: every address in `to`
// gets a datagram of it.
struct Delivery {
  std::optional<net::Ipv4> source;
  std::uint16_t port = 0;
  bool multicast = false;
  std::vector<net::Ipv4> to;  // with multicast, the group alone
};

// The relay's policy, the one every packet passes whoever built it: the kind
// read from its bytes (ArtDmx, E1.31 data or universe discovery), a source
// that is one of this computer's addresses, the port, and every destination.
// Returns where it goes, or the user's text saying why it may not. Unicast
// texts that are no IPv4 address are left out; any other refusal refuses the
// whole packet.
std::variant<Delivery, std::string_view> planDelivery(std::span<const std::uint8_t> packet, const Destinations& asked);

enum class RelayResult {
  sent,         // at least one datagram left
  refused,      // the packet or its destinations broke a rule; nothing was tried
  nothingSent,  // every datagram tried failed at the socket
};

struct RelayOutcome {
  RelayResult result = RelayResult::refused;
  std::string_view error;  // the user's text unless sent
  bool multicast = false;
  std::uint16_t port = 0;
  std::size_t length = 0;
  std::vector<net::Ipv4> sentTo;  // addresses whose datagram left, in order
};

// A packet and where the policy lets it go.
struct PlannedPacket {
  const Delivery* delivery;
  std::string_view bytes;
};

// Sends the datagrams of every packet at once, in as few system calls as the
// system allows, then tells each packet's outcome by its index.
void sendPackets(std::span<const PlannedPacket> packets,
                 const std::function<void(std::size_t index, RelayOutcome outcome)>& settled);

// A packet of /send or /send-frame, checked and planned. Its datagrams wait
// to leave together with those of every other packet the same thread queued:
// a loop turn's requests, or a frame's packets, then cost one system call
// instead of one per datagram.
struct QueuedPacket {
  std::string bytes;
  Delivery delivery;
  RelayOutcome outcome;  // final once nothing waits
  bool waiting = false;  // its datagrams have not left yet
};

// Queues one packet of /send or /send-frame; a refused one comes back settled.
std::shared_ptr<QueuedPacket> queueRequest(const SendRequest& request);

// The packet's outcome: if its datagrams still wait, everything this thread
// queued is sent first. On the thread that queued the packet.
const RelayOutcome& settle(QueuedPacket& packet);

}  // namespace desk::relay
