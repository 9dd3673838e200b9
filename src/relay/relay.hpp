#pragma once
// The relay: one packet at a time, its datagrams planned (kind, policy,
// destinations) and then sent. The outcome is plain, so that /send,
// /send-frame and the output socket each answer in their own form.

#include "net/ipv4.hpp"
#include "wire/frame_message.hpp"
#include "wire/packet_kind.hpp"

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
  std::optional<net::Ipv4> source;
  std::int64_t port = 0;
  bool multicast = false;
  std::vector<std::optional<net::Ipv4>> ips;  // with multicast, the group alone
};

// The datagrams the policy lets through: every address in `to` gets one.
struct Datagrams {
  std::optional<net::Ipv4> source;
  std::uint16_t port = 0;
  bool multicast = false;
  std::vector<net::Ipv4> to;  // with multicast, the group alone
};

// The datagrams for a packet of `kind` (of `universe` when it is E1.31 data),
// or the user's text saying why none may go. Unicast texts that are no IPv4
// address are left out; any other refusal refuses the whole packet.
std::variant<Datagrams, std::string_view> planDatagrams(wire::PacketKind kind, std::uint16_t universe,
                                                        const Destinations& asked);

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

// A packet and its planned datagrams.
struct PlannedPacket {
  const Datagrams* plan;
  std::string_view bytes;
};

// Sends the datagrams of every packet at once, in as few system calls as the
// system allows, then tells each packet's outcome by its index.
void sendPackets(std::span<const PlannedPacket> packets,
                 const std::function<void(std::size_t index, RelayOutcome outcome)>& settled);

// A packet of /send, /send-frame or an output frame, checked and planned.
// Its datagrams wait to leave together with those of every other packet the
// same thread queued: a loop turn's requests, or a frame's packets, then cost
// one system call instead of one per datagram.
struct QueuedPacket {
  std::string bytes;
  Datagrams plan;
  RelayOutcome outcome;  // final once nothing waits
  bool waiting = false;  // its datagrams have not left yet
};

// Queues one packet of /send or /send-frame; a refused one comes back settled.
std::shared_ptr<QueuedPacket> queueRequest(const SendRequest& request);

// The same for one packet of an output-socket frame, whose protocol byte must
// name its kind.
std::shared_ptr<QueuedPacket> queueFramePacket(const wire::FramePacket& packet);

// The packet's outcome: if its datagrams still wait, everything this thread
// queued is sent first. On the thread that queued the packet.
const RelayOutcome& settle(QueuedPacket& packet);

}  // namespace desk::relay
